/*
 * Keeps the known root devices and decides what an SSDP message, a description or the passing of
 * time does to them. A new device passes through judge(), which asks for its description, and then
 * add(); due() and rechecked() only name the roots whose time is over, which leave through take().
 * The table is keyed by the ids handed out, while messages and descriptions are matched by the
 * UUIDs as given together with the host, so the two must not be mixed. Shares per host are summed
 * from the roots whenever needed, so there is no separate count to keep in step.
 */
#include "platform/upnp/DeviceTable.h"

#include <algorithm>

namespace upnp {

namespace {

// Adds to what the caller passes in, so `count` must start at 0 and `refused` at false. A device
// with an empty or repeated UUID still counts towards the size, though the set gains nothing from
// it.
void collectUuids(const DeviceInfo& device, QSet<QString>& uuids, int& count, bool& refused)
{
    ++count;
    if (device.uuid.contains(QLatin1Char('@')))
        refused = true;
    if (!device.uuid.isEmpty())
        uuids.insert(device.uuid);
    for (const DeviceInfo& embedded : device.embedded)
        collectUuids(embedded, uuids, count, refused);
}

const DeviceInfo* findIn(const DeviceInfo& device, const QString& id)
{
    if (device.uuid == id)
        return &device;
    for (const DeviceInfo& embedded : device.embedded)
        if (const DeviceInfo* found = findIn(embedded, id))
            return found;
    return nullptr;
}

} // namespace

// Message senders and description addresses are compared as these strings, so one host must have
// one spelling, whichever socket or scope it was seen through.
QString DeviceTable::hostOf(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString();
    // Works on a copy because removing the scope changes the address.
    QHostAddress unscoped(address);
    unscoped.setScopeId(QString());
    return unscoped.toString();
}

// A host name is not looked up, so it never equals the numeric form of a sender; judge() therefore
// fetches only descriptions whose address is numeric.
QString DeviceTable::hostOf(const QUrl& url)
{
    const QString host = url.host();
    const QHostAddress address(host);
    return address.isNull() ? host.toLower() : hostOf(address);
}

// Cutting at the first '@' is exact because add() refuses UUIDs that contain one: "abc@host" gives
// "abc", and "abc" stays as it is.
QString DeviceTable::uuidOf(const QString& id)
{
    return id.section(QLatin1Char('@'), 0, 0);
}

// A max-age of 100000 gives 86400, and 0 or less gives 1800.
int DeviceTable::leaseOf(const SsdpMessage& message)
{
    const int maxAge = message.maxAge();
    return maxAge > 0 ? std::min(maxAge, kMaxLeaseSeconds) : kDefaultLeaseSeconds;
}

DeviceTable::Verdict DeviceTable::judge(const SsdpMessage& message, const QHostAddress& sender, Clock::time_point now)
{
    Verdict verdict;
    if (message.kind == SsdpMessage::Kind::Search)
        return verdict;
    const QString uuid = message.uuid();
    if (uuid.isEmpty() || uuid.contains(QLatin1Char('@')))
        return verdict;
    // The search covers every UUID a root gave, so a message naming an embedded device renews or
    // removes the whole root.
    const QString host = hostOf(sender);
    const auto own = std::find_if(m_roots.begin(), m_roots.end(),
                                  [&](const Root& root) { return root.host == host && root.uuids.contains(uuid); });
    if (message.kind == SsdpMessage::Kind::Notify && message.subtype() == QLatin1String("ssdp:byebye")) {
        if (own != m_roots.end()) {
            verdict.action = Verdict::Action::Remove;
            verdict.id = own.key();
        }
        return verdict;
    }
    if (message.kind == SsdpMessage::Kind::Notify && message.subtype() != QLatin1String("ssdp:alive"))
        return verdict;
    verdict.leaseSeconds = leaseOf(message);
    if (own != m_roots.end()) {
        // An announcement never shortens a lease: with 1500 s left, a max-age of 300 changes
        // nothing.
        own->expiry = std::max(own->expiry, now + std::chrono::seconds(verdict.leaseSeconds));
        verdict.action = Verdict::Action::Renewed;
        return verdict;
    }
    // The sender names its own description; anything else is not fetched.
    const QUrl location(message.location());
    // Room is asked for before the fetch to spare a useless one. The device's real size is not
    // known yet, so add() decides again.
    const QString scheme = location.scheme().toLower();
    if (!location.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || hostOf(location) != host || !hasRoomFor(host))
        return verdict;
    verdict.action = Verdict::Action::Fetch;
    verdict.location = location;
    return verdict;
}

QHash<QString, int> DeviceTable::shares() const
{
    QHash<QString, int> shares;
    for (const Root& root : m_roots)
        shares[root.host] += root.size;
    return shares;
}

int DeviceTable::size() const
{
    int total = 0;
    for (const Root& root : m_roots)
        total += root.size;
    return total;
}

// The answer for a single device, by the same rule as makeRoom(). With the table full, a host
// holding 3 gets room if the largest share is 5, since it then holds 4; against a share of 4 it
// does not.
bool DeviceTable::hasRoomFor(const QString& host) const
{
    const QHash<QString, int> held = shares();
    const int own = held.value(host);
    if (own >= kMaxDevicesPerHost)
        return false;
    if (size() < kMaxDevices || own == 0)
        return true;
    const int most = held.isEmpty() ? 0 : *std::max_element(held.cbegin(), held.cend());
    return most > own + 1;
}

// Either makes room for all `size` devices or changes nothing. `removed` is appended to, not
// cleared.
bool DeviceTable::makeRoom(const QString& host, int size, QList<Root>& removed)
{
    QHash<QString, int> held = shares();
    const int own = held.value(host);
    if (own + size > kMaxDevicesPerHost)
        return false;
    int total = 0;
    for (const int share : std::as_const(held))
        total += share;
    // Which roots go is settled first: nothing goes for a device that then
    // finds no room after all.
    QStringList leaving;
    // Each pass picks the newest root of the host with the largest share left. `held` cannot be
    // empty here: `size` is at most 16, so the total is at least 113. Nor can the asking host lose
    // a root of its own, because the largest share must exceed own + size whenever it holds any.
    while (total + size > kMaxDevices) {
        const int most = *std::max_element(held.cbegin(), held.cend());
        if (own > 0 && most <= own + size)
            return false;
        auto newest = m_roots.cend();
        for (auto it = m_roots.cbegin(); it != m_roots.cend(); ++it)
            if (held.value(it->host) == most && !leaving.contains(it.key())
                && (newest == m_roots.cend() || it->serial > newest->serial))
                newest = it;
        leaving.append(newest.key());
        held[newest->host] -= newest->size;
        total -= newest->size;
    }
    // The ids come from the table itself, so take() finds each one and its result can be
    // dereferenced.
    for (const QString& id : std::as_const(leaving))
        removed.append(*take(id));
    return true;
}

bool DeviceTable::givenElsewhere(const QString& uuid, const QString& host) const
{
    return std::any_of(m_roots.cbegin(), m_roots.cend(),
                       [&](const Root& root) { return root.host != host && root.uuids.contains(uuid); });
}

// Ids are settled when a device is added and not changed later: if the first holder of "abc"
// leaves, "abc@host" keeps its id, and the first holder gets a suffix when it returns.
void DeviceTable::assignIds(DeviceInfo& device, const QString& host) const
{
    if (!device.uuid.isEmpty() && givenElsewhere(device.uuid, host))
        device.uuid += QLatin1Char('@') + host;
    for (DeviceInfo& embedded : device.embedded)
        assignIds(embedded, host);
}

std::optional<DeviceInfo> DeviceTable::add(const DeviceInfo& device, int leaseSeconds, bool injected,
                                           Clock::time_point now, QList<Root>& removed)
{
    Root root;
    root.uuid = device.uuid;
    root.host = hostOf(device.descriptionUrl);
    root.size = 0;
    bool refused = false;
    collectUuids(device, root.uuids, root.size, refused);
    if (refused || root.uuid.isEmpty() || root.host.isEmpty())
        return std::nullopt;
    // Looked up before makeRoom(), so a renewal needs no room and pushes nobody out. The stored
    // device stays as it was, and once injected a root remains so. The empty result is the same as
    // for a refusal.
    for (Root& known : m_roots) {
        if (known.host == root.host && known.uuid == root.uuid) {
            known.expiry = std::max(known.expiry, now + std::chrono::seconds(leaseSeconds));
            known.injected = known.injected || injected;
            known.refreshing = false;
            return std::nullopt;
        }
    }
    if (!makeRoom(root.host, root.size, removed))
        return std::nullopt;
    root.device = device;
    // Runs after makeRoom(), so that a root which has just left no longer claims its UUIDs.
    assignIds(root.device, root.host);
    root.expiry = now + std::chrono::seconds(leaseSeconds);
    root.serial = ++m_serial;
    root.injected = injected;
    const QString id = root.device.uuid;
    m_roots.insert(id, root);
    return m_roots.value(id).device;
}

// Removes nothing itself; the ids in `expired` are for the caller to take out.
DeviceTable::Due DeviceTable::due(Clock::time_point now, std::chrono::milliseconds grace)
{
    Due due;
    for (auto it = m_roots.begin(); it != m_roots.end(); ++it) {
        if (it->expiry > now)
            continue;
        if (!it->injected) {
            due.expired.append(it.key());
            continue;
        }
        // A device brought in by its address stays while its description answers.
        if (!it->refreshing) {
            // Stays set until rechecked() or a renewal through add() clears it, so later calls do
            // not ask again. With a lease ending at 100 s and a grace of 60 s, the root is still
            // kept at 160 s and expires after that.
            it->refreshing = true;
            due.recheck.append(it->device.descriptionUrl);
        }
        if (it->expiry + grace < now)
            due.expired.append(it.key());
    }
    return due;
}

QString DeviceTable::rechecked(const QUrl& url, const std::optional<DeviceInfo>& device, int leaseSeconds,
                               Clock::time_point now)
{
    for (auto it = m_roots.begin(); it != m_roots.end(); ++it) {
        if (it->device.descriptionUrl != url || !it->refreshing)
            continue;
        it->refreshing = false;
        // Compared with the UUID as given, not the key, which may carry "@host". No description,
        // or another device at that address, means this root has to go.
        if (device && device->uuid == it->uuid) {
            it->expiry = now + std::chrono::seconds(leaseSeconds);
            return {};
        }
        return it.key();
    }
    return {};
}

std::optional<DeviceTable::Root> DeviceTable::take(const QString& id)
{
    const auto it = m_roots.find(id);
    if (it == m_roots.end())
        return std::nullopt;
    Root root = *it;
    m_roots.erase(it);
    return root;
}

// Searches embedded devices too, unlike take(), which knows only root ids. The pointer is into the
// table and must not be kept across a change to it.
const DeviceInfo* DeviceTable::find(const QString& id) const
{
    for (const Root& root : m_roots)
        if (const DeviceInfo* found = findIn(root.device, id))
            return found;
    return nullptr;
}

} // namespace upnp
