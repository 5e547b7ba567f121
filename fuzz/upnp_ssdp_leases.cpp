// The rules by which a control point keeps its devices, fed a series of
// steps: SSDP datagrams from one of twelve hosts (raw, or an announcement,
// byebye or search answer built from a UUID of a small set, a description
// address on one of the hosts and a CACHE-CONTROL value of the input's own),
// descriptions from one of the hosts (a root with up to twenty embedded
// devices, UUIDs of the same small set, some with '@'), time passing with
// the leases that end then, and rechecks answered or not. Whatever comes,
// no host holds more than 16 devices nor all more than 128, no lease runs
// more than a day past the message that gave it, a device is renewed or
// ended only by its own host, a description is fetched only from the host
// that named it, every id is the UUID given or "UUID@host" with the host
// serving the description, and a host holding nothing always gets room.
#include "platform/upnp/DeviceTable.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using upnp::DeviceInfo;
using upnp::DeviceTable;
using Clock = DeviceTable::Clock;

constexpr int kHosts = 12;

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray bytes(size_t count)
    {
        count = std::min(count, m_size - std::min(m_at, m_size));
        const QByteArray out(reinterpret_cast<const char*>(m_data + m_at), qsizetype(count));
        m_at += count;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

QString host(int index)
{
    return QStringLiteral("10.0.0.%1").arg(index % kHosts + 1);
}

QString uuid(uint8_t pick)
{
    // Mostly plain UUIDs that hosts share; now and then one with '@'.
    if (pick % 16 == 15)
        return QStringLiteral("u%1@%2").arg(pick % 4).arg(host(pick / 16));
    return QStringLiteral("u%1").arg(pick % 10);
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void collect(const DeviceInfo& device, QList<const DeviceInfo*>& out)
{
    out.append(&device);
    for (const DeviceInfo& embedded : device.embedded)
        collect(embedded, out);
}

void checkTable(const DeviceTable& table, Clock::time_point latest)
{
    QHash<QString, int> held;
    int total = 0;
    for (auto it = table.roots().cbegin(); it != table.roots().cend(); ++it) {
        const DeviceTable::Root& root = *it;
        check(it.key() == root.device.uuid);
        check(!root.uuid.contains(QLatin1Char('@')));
        check(root.expiry <= latest + std::chrono::seconds(DeviceTable::kMaxLeaseSeconds));
        QList<const DeviceInfo*> devices;
        collect(root.device, devices);
        check(devices.size() == root.size);
        for (const DeviceInfo* device : devices) {
            const QString given = DeviceTable::uuidOf(device->uuid);
            check(root.uuids.contains(given) || given.isEmpty());
            check(device->uuid == given || device->uuid == given + QLatin1Char('@') + root.host);
            check(device->descriptionUrl == root.device.descriptionUrl);
        }
        check(DeviceTable::hostOf(root.device.descriptionUrl) == root.host);
        held[root.host] += root.size;
        total += root.size;
    }
    check(total == table.size());
    check(total <= DeviceTable::kMaxDevices);
    for (const int share : std::as_const(held))
        check(share <= DeviceTable::kMaxDevicesPerHost);
}

QByteArray ssdp(Input& input)
{
    const uint8_t shape = input.byte();
    const QByteArray id = uuid(input.byte()).toUtf8();
    const QByteArray location = "http://" + host(input.byte()).toUtf8() + ":8200/d.xml";
    const QByteArray cacheControl = input.bytes(input.byte() % 24);
    switch (shape % 3) {
    case 0:
        return "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: uuid:" + id
            + "::upnp:rootdevice\r\nCACHE-CONTROL: " + cacheControl + "\r\nLOCATION: " + location + "\r\n\r\n";
    case 1:
        return "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:byebye\r\nUSN: uuid:" + id + "\r\n\r\n";
    default:
        return "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:" + id + "::upnp:rootdevice\r\nCACHE-CONTROL: "
            + cacheControl + "\r\nLOCATION: " + location + "\r\n\r\n";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    DeviceTable table;
    Clock::time_point now {};
    while (!input.atEnd()) {
        const uint8_t step = input.byte();
        switch (step % 5) {
        case 0:
        case 1: {
            const QHostAddress sender(host(input.byte()));
            const QByteArray datagram = step % 5 == 0 ? input.bytes(input.byte() * 4) : ssdp(input);
            const auto message = upnp::parseSsdpMessage(datagram);
            if (!message)
                break;
            const QString given = message->uuid();
            const QString from = DeviceTable::hostOf(sender);
            // The roots the sender's host gave with that UUID, and every lease as it was.
            QSet<QString> own;
            QHash<QString, Clock::time_point> leases;
            for (auto it = table.roots().cbegin(); it != table.roots().cend(); ++it) {
                if (it->host == from && it->uuids.contains(given))
                    own.insert(it.key());
                leases.insert(it.key(), it->expiry);
            }
            const DeviceTable::Verdict verdict = table.judge(*message, sender, now);
            switch (verdict.action) {
            case DeviceTable::Verdict::Action::Remove:
                check(own.contains(verdict.id));
                break;
            case DeviceTable::Verdict::Action::Renewed:
                check(!own.isEmpty());
                break;
            case DeviceTable::Verdict::Action::Fetch:
                check(own.isEmpty());
                check(DeviceTable::hostOf(verdict.location) == from);
                check(!given.contains(QLatin1Char('@')));
                check(table.hasRoomFor(from));
                break;
            case DeviceTable::Verdict::Action::Ignore:
                break;
            }
            if (verdict.action != DeviceTable::Verdict::Action::Ignore)
                check(verdict.action == DeviceTable::Verdict::Action::Remove
                      || (verdict.leaseSeconds >= 1 && verdict.leaseSeconds <= DeviceTable::kMaxLeaseSeconds));
            // Only a renewal from the device's own host changes a lease.
            for (auto it = table.roots().cbegin(); it != table.roots().cend(); ++it)
                check(it->expiry == leases.value(it.key()) || own.contains(it.key()));
            break;
        }
        case 2: {
            const QString from = host(input.byte());
            DeviceInfo root;
            root.uuid = uuid(input.byte());
            root.descriptionUrl = QUrl(QStringLiteral("http://%1:8200/d.xml").arg(from));
            const int embedded = input.byte() % 21;
            for (int i = 0; i < embedded; ++i) {
                DeviceInfo inner;
                inner.uuid = input.byte() % 7 == 0 ? QString() : uuid(input.byte());
                inner.descriptionUrl = root.descriptionUrl;
                root.embedded.append(inner);
            }
            const bool holdsNothing = std::none_of(table.roots().cbegin(), table.roots().cend(),
                                                   [&](const DeviceTable::Root& each) { return each.host == from; });
            QList<DeviceTable::Root> removed;
            const auto added = table.add(root, 1 + input.byte() * 300, input.byte() % 2, now, removed);
            if (added)
                check(table.roots().contains(added->uuid));
            for (const DeviceTable::Root& each : std::as_const(removed)) {
                check(each.host != from);
                check(!table.roots().contains(each.device.uuid) || (added && each.device.uuid == added->uuid));
            }
            // A host holding nothing gets room for what a host may bring.
            if (holdsNothing && 1 + embedded <= DeviceTable::kMaxDevicesPerHost && !root.uuid.contains(QLatin1Char('@')))
                check(added.has_value() || std::any_of(root.embedded.cbegin(), root.embedded.cend(), [](const DeviceInfo& d) {
                    return d.uuid.contains(QLatin1Char('@'));
                }));
            break;
        }
        case 3: {
            now += std::chrono::seconds(input.byte() * input.byte() * 2);
            const DeviceTable::Due due = table.due(now, std::chrono::seconds(35));
            for (const QString& id : due.expired)
                check(table.take(id).has_value());
            for (const QUrl& url : due.recheck) {
                std::optional<DeviceInfo> answer;
                if (input.byte() % 2) {
                    answer = DeviceInfo();
                    answer->uuid = uuid(input.byte());
                    answer->descriptionUrl = url;
                }
                const QString gone = table.rechecked(url, answer, 1 + input.byte() * 300, now);
                if (!gone.isEmpty())
                    check(table.take(gone).has_value());
            }
            break;
        }
        default: {
            const QStringList ids = table.ids();
            if (!ids.isEmpty())
                check(table.take(ids.value(input.byte() % ids.size())).has_value());
            break;
        }
        }
        checkTable(table, now);
    }
    return 0;
}
