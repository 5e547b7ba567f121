/*
 * Keeps a bounded list of media servers, each with its uuid, an address and the time it was last
 * seen, and stores it in the user defaults. Each sighting drops expired records, renews or adds
 * its own, and asks for a delayed save, so that sightings close together share one write. A uuid
 * met on two hosts is contested and kept out of the list. Construction loads and trims the stored
 * list; destruction writes what is still unsaved.
 */
#include "access/dlna/KNDLNACache.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/DeviceTable.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace {
const QString kKey = QStringLiteral("KNDLNACacheKey");
const QString kClassName = QStringLiteral("KNDLNACacheServer");
} // namespace

QString KNDLNACacheServer::description() const
{
    return QStringLiteral("<KNDLNACacheServer: %1, %2, %3>").arg(uuid, urlString, date.toString(Qt::ISODate));
}

QStringList KNDLNACacheServer::archiveClassChain() const
{
    return {kClassName, QStringLiteral("NSObject")};
}

void KNDLNACacheServer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(uuid, QStringLiteral("uuid"));
    coder.encodeString(urlString, QStringLiteral("urlString"));
    // An invalid date is left out of the archive. A record without a date does not expire in
    // addServerUUID, but keepWithinBounds drops it before the dated ones of its host.
    if (date.isValid())
        coder.encodeObject(QVariant(date), QStringLiteral("date"));
}

void KNDLNACacheServer::registerArchiveClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(kClassName, [](foundation::KeyedUnarchiver& coder) {
            auto server = std::make_shared<KNDLNACacheServer>();
            server->uuid = coder.decodeString(QStringLiteral("uuid"));
            server->urlString = coder.decodeString(QStringLiteral("urlString"));
            server->date = coder.decodeObject(QStringLiteral("date")).toDateTime();
            return foundation::CodingPtr(server);
        });
    });
}

KNDLNACache::KNDLNACache()
{
    load();
}

KNDLNACache::~KNDLNACache()
{
    if (m_unsaved)
        save();
    // The delayed call holds `this`, so it must not be left waiting once the object is gone.
    if (m_pendingSave)
        m_pendingSave->cancel();
}

void KNDLNACache::addServerUUID(const QString& uuid, const QString& url)
{
    addServerUUID(uuid, url, QDateTime::currentDateTimeUtc());
}

void KNDLNACache::addServerUUID(const QString& uuid, const QString& url, const QDateTime& now)
{
    KNDLNACacheServerPtr match;
    bool elsewhere = false;
    QList<KNDLNACacheServerPtr> kept;
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    const QString host = upnp::DeviceTable::hostOf(QUrl(url));
    for (const KNDLNACacheServerPtr& server : std::as_const(m_servers)) {
        if (server->uuid == uuid) {
            match = server;
            // A uuid recorded at one host and now seen at another does not identify a single
            // server. Only the host is compared, so another port or path is no clash.
            elsewhere = elsewhere || upnp::DeviceTable::hostOf(QUrl(server->urlString)) != host;
            // The uuid's own record is kept however old it is, since this sighting renews it.
            kept.append(server);
        } else if (!server->date.isValid() || nowSeconds - server->date.toSecsSinceEpoch() <= kExpirySeconds) {
            // A record exactly kExpirySeconds old stays, as does one dated after `now`, whose
            // difference is negative.
            kept.append(server);
        }
    }
    m_servers = kept;
    // Comes before the test below, so the very sighting that shows the clash already removes the
    // record.
    if (elsewhere)
        remember(uuid);
    if (m_contested.contains(uuid)) {
        m_servers.removeIf([&](const KNDLNACacheServerPtr& server) { return server->uuid == uuid; });
    } else if (match) {
        // Only the date is renewed; the address first recorded stays.
        match->date = now;
    } else {
        auto server = std::make_shared<KNDLNACacheServer>();
        server->uuid = uuid;
        server->urlString = url;
        server->date = now;
        m_servers.append(server);
        // Trimming is needed only here, as the other branches do not lengthen the list. Passing
        // the uuid spares the new record.
        keepWithinBounds(uuid, host);
    }
    saveLater();
}

void KNDLNACache::remember(const QString& contestedUUID)
{
    // A second entry in the ordered list would let the trimming below take a uuid out of the set
    // while it is still listed.
    if (m_contested.contains(contestedUUID))
        return;
    m_contested.insert(contestedUUID);
    m_contestedInOrder.append(contestedUUID);
    // The uuid contested longest is forgotten first, and may then be recorded again.
    while (m_contestedInOrder.size() > kMaxContestedUUIDs)
        m_contested.remove(m_contestedInOrder.takeFirst());
}

// Cuts each host to its share first, then the whole list, one record at a time from the host
// holding the most. A host with many uuids thus loses its own records before hosts with few.
// Returns whether anything was dropped.
bool KNDLNACache::keepWithinBounds(const QString& recorded, const QString& recordedHost)
{
    if (!recorded.isEmpty() && m_servers.size() <= kMaxServers) {
        // Only the host with the new record can be over its share.
        int onHost = 0;
        for (const KNDLNACacheServerPtr& server : std::as_const(m_servers))
            onHost += upnp::DeviceTable::hostOf(QUrl(server->urlString)) == recordedHost ? 1 : 0;
        if (onHost <= kMaxServersPerHost)
            return false;
    }
    // Each host's records that may go, oldest sighting first (a record
    // without a date before any other; among equal dates, the earlier in the
    // list).
    struct Record {
        qint64 seen;
        qsizetype index;
    };
    struct Host {
        int held = 0;
        std::vector<Record> removable; // oldest last, taken from the back
    };
    QHash<QString, Host> hosts;
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        const KNDLNACacheServer& server = *m_servers.at(i);
        Host& host = hosts[upnp::DeviceTable::hostOf(QUrl(server.urlString))];
        ++host.held;
        // The new record counts towards its host's total but is not offered for removal.
        if (server.uuid != recorded)
            host.removable.push_back({server.date.isValid() ? server.date.toSecsSinceEpoch()
                                                            : std::numeric_limits<qint64>::min(),
                                      i});
    }
    const auto newerFirst = [](const Record& a, const Record& b) {
        return a.seen != b.seen ? a.seen > b.seen : a.index > b.index;
    };
    // Records are only marked at first, so the stored indexes stay valid until the list is rebuilt
    // at the end.
    std::vector<bool> dropped(size_t(m_servers.size()), false);
    qsizetype total = m_servers.size();
    const auto dropOldest = [&](Host& host) {
        dropped[size_t(host.removable.back().index)] = true;
        host.removable.pop_back();
        --host.held;
        --total;
    };
    for (Host& host : hosts) {
        std::sort(host.removable.begin(), host.removable.end(), newerFirst);
        while (host.held > kMaxServersPerHost && !host.removable.empty())
            dropOldest(host);
    }
    // The host holding the most gives up its oldest sighting: the host just
    // seen first among equals, else the one whose oldest sighting is oldest.
    const auto givesFirst = [&](const QString& aName, const Host& a, const QString& bName, const Host& b) {
        if (a.held != b.held)
            return a.held > b.held;
        if ((aName == recordedHost) != (bName == recordedHost))
            return aName == recordedHost;
        // back() needs a record to look at; the heap holds only hosts that still have a removable
        // one.
        const Record& x = a.removable.back();
        const Record& y = b.removable.back();
        return x.seen != y.seen ? x.seen < y.seen : x.index < y.index;
    };
    using Entry = std::pair<QString, Host*>;
    // The standard heap puts the greatest entry on top, so the arguments are swapped: an entry
    // ranks lower when the other should give first.
    const auto heapOrder = [&](const Entry& a, const Entry& b) {
        return givesFirst(b.first, *b.second, a.first, *a.second);
    };
    std::vector<Entry> heap;
    for (auto it = hosts.begin(); it != hosts.end(); ++it)
        if (!it->removable.empty())
            heap.emplace_back(it.key(), &it.value());
    std::make_heap(heap.begin(), heap.end(), heapOrder);
    // With hosts holding 5, 3 and 2 records and two to go, the first gives both, going from 5 to 4
    // to 3.
    while (total > kMaxServers && !heap.empty()) {
        // The host leaves the heap before its count changes, because the heap's order depends on
        // that count, and returns with the new one.
        std::pop_heap(heap.begin(), heap.end(), heapOrder);
        Entry top = heap.back();
        heap.pop_back();
        dropOldest(*top.second);
        if (!top.second->removable.empty()) {
            heap.push_back(top);
            std::push_heap(heap.begin(), heap.end(), heapOrder);
        }
    }
    if (total == m_servers.size())
        return false;
    QList<KNDLNACacheServerPtr> kept;
    kept.reserve(total);
    for (qsizetype i = 0; i < m_servers.size(); ++i)
        if (!dropped[size_t(i)])
            kept.append(m_servers.at(i));
    m_servers = kept;
    return true;
}

void KNDLNACache::saveLater()
{
    m_unsaved = true;
    // The waiting save will write this change too. Its delay is not started anew, so frequent
    // sightings cannot put the write off indefinitely.
    if (m_pendingSave && m_pendingSave->isPending())
        return;
    m_pendingSave = foundation::Dispatch::mainAfter(kSaveDelayMs, [this] {
        if (m_unsaved)
            save();
    });
}

void KNDLNACache::load()
{
    m_servers.clear();
    // The class must be known before the archive is decoded.
    KNDLNACacheServer::registerArchiveClass();
    const QByteArray data = foundation::UserDefaults::standardUserDefaults().dataForKey(kKey);
    if (data.isEmpty())
        return;
    const QVariant root = foundation::KeyedUnarchiver::unarchiveObjectWithData(data);
    if (root.typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant& each : root.toList())
        if (auto server = foundation::archivedObjectCast<KNDLNACacheServer>(each))
            m_servers.append(server);
    // A stored list may exceed the bounds on any host. The empty uuid bypasses the quick exit, so
    // all hosts are checked.
    if (keepWithinBounds(QString(), QString()))
        saveLater();
}

// Contested uuids are not stored, so a new cache starts without them.
void KNDLNACache::save()
{
    // This write covers whatever the waiting one was meant for.
    if (m_pendingSave)
        m_pendingSave->cancel();
    m_unsaved = false;
    QVariantList list;
    for (const KNDLNACacheServerPtr& server : std::as_const(m_servers))
        list.append(QVariant::fromValue(foundation::CodingPtr(server)));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QVariant(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list))), kKey);
    defaults.synchronize();
}
