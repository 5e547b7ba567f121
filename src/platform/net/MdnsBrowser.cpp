/*
 * Browses the local network for instances of one service type over mDNS. Timers send queries at
 * growing intervals and watch lifetimes, while readDatagrams() filters what comes in and passes it
 * to handle(), which merges the records into two tables keyed by lower-case name and sender
 * address. An instance is reported once its pointer, its SRV record and an address of its host are
 * known, and reported removed when it is withdrawn, pushed out or expired. Signals go out after
 * the tables are settled, since a receiver may call stop() or start(). The tables have no lock, so
 * the object belongs to one thread.
 */
#include "platform/net/MdnsBrowser.h"

#include "platform/net/DiscoveryDestination.h"
#include "platform/net/MdnsMessage.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>

namespace net {

namespace {

constexpr int kMaxIntervalMs = 60000;
// What one browse keeps, whatever responders send: instances, the share of
// them that the pointer records of one responder address may bring, and
// addresses for each host name.
constexpr int kMaxInstances = 128;
// Eight addresses with a full share each fill the table of 128; makeRoomFor() then decides who
// gives way.
constexpr int kMaxInstancesPerSender = 16;
constexpr int kMaxAddressesPerName = 8;

// DNS names compare without regard to ASCII case, so names are lowered before they serve as keys
// or are compared.
QString key(const QString& name)
{
    return name.toLower();
}

// Whether `sender` lies in a subnet of the interface the datagram came in on
// (of any interface when the system did not say which).
bool onLink(const QNetworkDatagram& datagram)
{
    const QHostAddress sender = datagram.senderAddress();
    QList<QNetworkInterface> interfaces;
    if (datagram.interfaceIndex() > 0)
        interfaces.append(QNetworkInterface::interfaceFromIndex(int(datagram.interfaceIndex())));
    else
        interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : std::as_const(interfaces)) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != sender.protocol())
                continue;
            if (sender.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
            // A link-local sender is on the link by definition, so any IPv6 entry of the interface
            // is enough, whatever its prefix.
            if (sender.protocol() == QAbstractSocket::IPv6Protocol && sender.isLinkLocal())
                return true;
        }
    }
    return false;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

MdnsBrowser::MdnsBrowser(const QString& serviceType, QObject* parent)
    : QObject(parent), m_serviceType(serviceType)
{
}

MdnsBrowser::~MdnsBrowser()
{
    stop();
}

std::optional<QPair<QHostAddress, quint16>> MdnsBrowser::destination()
{
    const DiscoveryDestination override = discoveryDestination("VANTROC_MDNS_DESTINATION", 0, "mDNS");
    switch (override.state) {
    case DiscoveryDestination::State::Unset:
        return QPair<QHostAddress, quint16>{QHostAddress(QStringLiteral("224.0.0.251")), 5353};
    case DiscoveryDestination::State::Set:
        return QPair<QHostAddress, quint16>{override.address, override.port};
    case DiscoveryDestination::State::Invalid:
        // No destination: start() fails, and the other callers send or read nothing.
        break;
    }
    return std::nullopt;
}

bool MdnsBrowser::start()
{
    // Makes a restart begin with empty tables, and keeps the old socket and timers from staying
    // behind.
    stop();
    const auto target = destination();
    if (!target)
        return false;
    m_socket = new QUdpSocket(this);
    const bool v6 = target->first.protocol() == QAbstractSocket::IPv6Protocol;
    // Port 0 lets the system choose a free port, so the browse does not compete for 5353 with a
    // responder on the same machine. The address family follows the destination's.
    if (!m_socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
        qWarning().noquote() << "[mDNS] cannot open a socket:" << m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    // Set after bind(), since Qt applies the option to an open socket.
    m_socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 255);
    connect(m_socket, &QUdpSocket::readyRead, this, &MdnsBrowser::readDatagrams);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        sendQuery();
        // The waits between queries are 1, 2, 4, 8, 16 and 32 seconds, then 60 each time, as 64 is
        // over the limit. The timer is single-shot because each wait differs from the one before
        // until then.
        m_intervalMs = qMin(m_intervalMs * 2, kMaxIntervalMs);
        m_timer->start(m_intervalMs);
    });
    m_intervalMs = 1000;
    m_expiry = new QTimer(this);
    // An instance outlives its TTL by about a quarter of a second at most while the event loop is
    // running.
    m_expiry->setInterval(250);
    connect(m_expiry, &QTimer::timeout, this, &MdnsBrowser::expire);
    m_expiry->start();
    sendQuery();
    m_timer->start(m_intervalMs);
    return true;
}

void MdnsBrowser::stop()
{
    delete m_timer;
    m_timer = nullptr;
    delete m_expiry;
    m_expiry = nullptr;
    delete m_socket;
    m_socket = nullptr;
    // The tables are emptied without instanceRemoved: whoever stops the browse has to forget its
    // instances itself.
    m_entries.clear();
    m_hostAddresses.clear();
}

// While handle() is still emitting, this may already hold an instance whose instanceAdded has yet
// to come.
QList<MdnsService> MdnsBrowser::instances() const
{
    QList<MdnsService> result;
    for (const Entry& entry : m_entries)
        if (entry.reported)
            result.append(entry.service);
    return result;
}

void MdnsBrowser::sendQuery()
{
    if (!m_socket)
        return;
    const auto target = destination();
    if (!target)
        return;
    m_socket->writeDatagram(mdns::query({{m_serviceType, mdns::PTR}}, true), target->first, target->second);
    // Repeats the questions still open as well, as an earlier query or its answer may have been
    // lost.
    askForMissing();
}

void MdnsBrowser::askForMissing()
{
    if (!m_socket)
        return;
    QList<QPair<QString, quint16>> questions;
    const auto ask = [&](const QString& name, quint16 type) {
        // Two instances on one host lead to a single address question.
        if (!questions.contains(QPair<QString, quint16>(name, type)))
            questions.append({name, type});
    };
    for (const Entry& entry : std::as_const(m_entries)) {
        // A reported instance has all it needs and is not asked about again.
        if (!entry.pointed || entry.reported)
            continue;
        if (!entry.hasSrv) {
            ask(entry.service.instance, mdns::SRV);
            ask(entry.service.instance, mdns::TXT);
        } else if (!m_hostAddresses.contains({key(entry.service.host), entry.service.sender})) {
            // The host's name is known only from the SRV record, so this question has to wait for
            // it. AAAA is not asked for, but handle() takes such records when they come.
            ask(entry.service.host, mdns::A);
        }
    }
    const auto target = destination();
    if (questions.isEmpty() || !target)
        return;
    m_socket->writeDatagram(mdns::query(questions, true), target->first, target->second);
}

void MdnsBrowser::expire()
{
    if (!m_socket)
        return;
    const qint64 time = now();
    QList<Key> removed;
    bool ask = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& entry = it.value();
        if (!entry.pointed || entry.ttlMs <= 0) {
            ++it;
            continue;
        }
        const qint64 age = time - entry.renewedAt;
        if (age >= entry.ttlMs) {
            if (entry.reported)
                removed.append({entry.service.instance, entry.service.sender});
            // erase() returns the next entry, so the loop must not advance again.
            it = m_entries.erase(it);
            continue;
        }
        // Asked again at 80 % and at 90 % of the TTL.
        const int due = age >= entry.ttlMs * 9 / 10 ? 2 : age >= entry.ttlMs * 8 / 10 ? 1 : 0;
        // For a TTL of 120 seconds the query goes out at 96 and at 108 seconds, and the entry is
        // removed at 120. `refreshes` remembers the stage reached, as otherwise each tick from 96
        // seconds on would send one. handle() sets it back to 0 on renewal.
        if (due > entry.refreshes) {
            entry.refreshes = due;
            ask = true;
        }
        ++it;
    }
    const auto target = destination();
    if (ask && target)
        m_socket->writeDatagram(mdns::query({{m_serviceType, mdns::PTR}}, true), target->first, target->second);
    // The signals come last, because a receiver that calls stop() clears the entries walked above.
    for (const auto& [instance, from] : std::as_const(removed))
        emit instanceRemoved(instance, from);
}

void MdnsBrowser::readDatagrams()
{
    const auto target = destination();
    if (!target)
        return;
    const auto [address, port] = *target;
    const bool overridden = !address.isMulticast();
    // The socket is tested each time round because handle() emits signals, and a receiver may have
    // stopped the browse.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(9000);
        // Only responders: the port queries go to, and with a destination of
        // our own only that address.
        if (datagram.senderPort() != port)
            continue;
        if (overridden && !datagram.senderAddress().isEqual(address, QHostAddress::TolerantConversion))
            continue;
        if (!onLink(datagram))
            continue;
        handle(datagram.data(), datagram.senderAddress());
    }
}

// Tells whether `sender` may add one more instance. With a full table this may drop an entry of
// the address holding the most, which is then noted in `removed`.
bool MdnsBrowser::makeRoomFor(const QHostAddress& sender, QList<Key>& removed)
{
    // Counted afresh from the table, so there are no separate counters to keep in step with each
    // insert and erase.
    QHash<QHostAddress, int> shares;
    for (const Entry& entry : std::as_const(m_entries))
        ++shares[entry.service.sender];
    const int own = shares.value(sender);
    if (own >= kMaxInstancesPerSender)
        return false;
    if (m_entries.size() < kMaxInstances)
        return true;
    int most = 0;
    for (const int share : std::as_const(shares))
        most = qMax(most, share);
    // One more here must leave this address holding fewer than the largest
    // share held before: so two addresses never take turns over one place.
    if (own > 0 && most <= own + 1)
        return false;
    // With own 3 and most 4 the newcomer is refused; with most 5 it is admitted, leaving both
    // addresses with 4. An address holding none gets a place even when the largest share is 1. The
    // entry given up is the one admitted last among the largest holders, so instances known for
    // longer stay.
    auto newest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (shares.value(it->service.sender) == most && (newest == m_entries.end() || it->admitted > newest->admitted))
            newest = it;
    drop(newest, removed);
    return true;
}

// Notes the name before the erase, spelled as announced rather than lowered. An entry that was not
// reported goes silently, as no receiver knows of it. The iterator is invalid afterwards.
void MdnsBrowser::drop(QHash<Key, Entry>::iterator entry, QList<Key>& removed)
{
    if (entry->reported)
        removed.append({entry->service.instance, entry->service.sender});
    m_entries.erase(entry);
}

// Goes through the records in separate passes, pointers first, then SRV and TXT, then addresses,
// since each pass needs what the one before it stored. The order of the records across these kinds
// therefore does not matter.
void MdnsBrowser::handle(const QByteArray& packet, const QHostAddress& sender)
{
    const std::optional<mdns::Message> message = mdns::parse(packet);
    if (!message || !message->isResponse)
        return;
    const QString suffix = QLatin1Char('.') + m_serviceType;
    QList<Key> removed;
    for (const mdns::Record& record : message->records) {
        if (record.type == mdns::PTR && key(record.name) == key(m_serviceType)) {
            // For the type "_ipp._tcp.local" the target "Office._ipp._tcp.local" gives the name
            // "Office". A target no longer than the suffix would leave an empty name.
            if (!record.target.endsWith(suffix, Qt::CaseInsensitive) || record.target.size() <= suffix.size())
                continue;
            // Only the sender's own instance of that name: a goodbye from
            // another address leaves the others, an announcement from
            // another address is an instance of its own.
            const Key name {key(record.target), sender};
            auto found = m_entries.find(name);
            if (record.ttl == 0) {
                if (found != m_entries.end())
                    drop(found, removed);
                continue;
            }
            if (found == m_entries.end()) {
                if (!makeRoomFor(sender, removed))
                    continue;
                found = m_entries.insert(name, Entry());
                found->service.sender = sender;
                // Given once, on admission; renewals leave it alone, so it orders the entries by
                // age for makeRoomFor().
                found->admitted = ++m_admissions;
            }
            Entry& entry = *found;
            entry.pointed = true;
            entry.renewedAt = now();
            // Widened before the multiplication: a TTL above 4294967 seconds, times 1000, does not
            // fit in 32 bits.
            entry.ttlMs = qint64(record.ttl) * 1000;
            entry.refreshes = 0;
            entry.service.instance = record.target;
            entry.service.name = record.target.left(record.target.size() - suffix.size());
        }
    }
    for (const mdns::Record& record : message->records) {
        // The key includes the sender, so one address cannot change an instance announced by
        // another. Records for unknown instances create nothing.
        const auto found = m_entries.find({key(record.name), sender});
        if (found == m_entries.end())
            continue;
        if (record.type == mdns::SRV) {
            // Nothing can connect to port 0: such an instance is dropped
            // like one withdrawn.
            if (record.ttl == 0 || record.port == 0) {
                drop(found, removed);
                // drop() has erased the entry, so `found` must not be used again.
                continue;
            }
            // One naming the root names no host: it is not taken.
            if (record.target.isEmpty())
                continue;
            found->hasSrv = true;
            found->service.host = record.target;
            found->service.port = record.port;
        } else if (record.type == mdns::TXT) {
            found->service.txt = record.txt;
        }
    }
    // Addresses are kept only for the hosts of our instances, each as the
    // address that announced the instance gives them.
    QSet<Key> hosts;
    for (const Entry& entry : std::as_const(m_entries))
        if (entry.hasSrv)
            hosts.insert({key(entry.service.host), entry.service.sender});
    // Dropping the addresses of hosts no longer named keeps this table bounded by the entries.
    for (auto it = m_hostAddresses.begin(); it != m_hostAddresses.end();)
        it = hosts.contains(it.key()) ? std::next(it) : m_hostAddresses.erase(it);
    for (const mdns::Record& record : message->records) {
        const Key host {key(record.name), sender};
        // An address record with TTL 0 is ignored; it does not take back an address already kept.
        if ((record.type == mdns::A || record.type == mdns::AAAA) && record.ttl > 0 && hosts.contains(host)) {
            QHostAddress address;
            // Needs four bytes for A and sixteen for AAAA. 192, 168, 1, 20 becomes 0xC0A80114; the
            // cast to quint8 comes first because a signed char of 192 would spread its sign over
            // the higher bits.
            if (record.type == mdns::A)
                address.setAddress(quint32((quint8(record.address[0]) << 24) | (quint8(record.address[1]) << 16)
                                           | (quint8(record.address[2]) << 8) | quint8(record.address[3])));
            else
                address.setAddress(reinterpret_cast<const quint8*>(record.address.constData()));
            QList<QHostAddress>& list = m_hostAddresses[host];
            if (!list.contains(address) && list.size() < kMaxAddressesPerName) {
                // IPv4 addresses go to the front, so a receiver that takes the first one gets IPv4
                // where there is any.
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    list.prepend(address);
                else
                    list.append(address);
            }
        }
    }
    QList<MdnsService> added;
    // Looks at the whole table, not just at this packet's instances, as an address may complete an
    // entry announced earlier.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        Entry& entry = it.value();
        if (entry.reported || !entry.pointed || !entry.hasSrv)
            continue;
        const auto addresses = m_hostAddresses.constFind({key(entry.service.host), entry.service.sender});
        if (addresses == m_hostAddresses.constEnd() || addresses->isEmpty())
            continue;
        entry.service.addresses = *addresses;
        entry.reported = true;
        added.append(entry.service);
    }
    // Runs after the marking above, so it asks only for instances that are still incomplete.
    askForMissing();
    // Receivers may stop or restart the browse: the tables are not touched
    // after the first signal.
    for (const auto& [instance, from] : std::as_const(removed))
        emit instanceRemoved(instance, from);
    // Additions follow removals, so an instance withdrawn and completed again within one packet
    // ends up present for the receiver.
    for (const MdnsService& service : std::as_const(added))
        emit instanceAdded(service);
}

} // namespace net
