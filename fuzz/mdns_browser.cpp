// The bookkeeping of a multicast DNS browse: a series of answers (each one
// byte naming which of twelve responder addresses sends it, then a
// big-endian 16-bit length and that many bytes; the rest of the input is the
// last) as a browse for Cast devices takes them from responders. Whatever
// they say, the browse keeps at most its caps (of the whole table and of each
// address's share), reports only whole instances of its own type on a port
// other than 0, each with the address that announced it and once for that
// address, and reports each gone only after it was reported found. An
// address heard for the first time always gets a place for an instance it
// names, and an answer takes away another address's instances only as the
// places its own new instances needed in a full table.
#include "platform/net/MdnsBrowser.h"
#include "platform/net/MdnsMessage.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace net {

struct MdnsBrowserAccess {
    static void handle(MdnsBrowser& browser, const QByteArray& packet, const QHostAddress& sender)
    {
        browser.handle(packet, sender);
    }
    // Each instance kept, by key (lower-cased name and the address it belongs to).
    static QSet<QPair<QString, QHostAddress>> owners(const MdnsBrowser& browser)
    {
        QSet<QPair<QString, QHostAddress>> owners;
        for (auto it = browser.m_entries.cbegin(); it != browser.m_entries.cend(); ++it) {
            if (it.key().second != it->service.sender)
                std::abort();
            owners.insert(it.key());
        }
        return owners;
    }
    static quint64 admissions(const MdnsBrowser& browser) { return browser.m_admissions; }
    static qsizetype mostAddresses(const MdnsBrowser& browser)
    {
        qsizetype most = 0;
        for (const QList<QHostAddress>& list : browser.m_hostAddresses)
            most = std::max(most, list.size());
        return most;
    }
};

} // namespace net

namespace {

constexpr qsizetype kMaxInstances = 128;
constexpr int kMaxInstancesPerSender = 16;
const QString kType = QStringLiteral("_googlecast._tcp.local");

using Owners = QSet<QPair<QString, QHostAddress>>;

// Whether `packet`, from `sender`, is an answer that points at an instance of
// the type that `sender` has not among `kept`.
bool namesANewInstance(const QByteArray& packet, const QHostAddress& sender, const Owners& kept)
{
    const auto message = net::mdns::parse(packet);
    if (!message || !message->isResponse)
        return false;
    const QString suffix = QLatin1Char('.') + kType;
    for (const net::mdns::Record& record : message->records)
        if (record.type == net::mdns::PTR && record.ttl > 0 && record.name.compare(kType, Qt::CaseInsensitive) == 0
            && record.target.endsWith(suffix, Qt::CaseInsensitive) && record.target.size() > suffix.size()
            && !kept.contains({record.target.toLower(), sender}))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    net::MdnsBrowser browser(kType);
    Owners reported;
    QObject::connect(&browser, &net::MdnsBrowser::instanceAdded, [&](const net::MdnsService& service) {
        if (reported.contains({service.instance.toLower(), service.sender}) || service.addresses.isEmpty()
            || service.port == 0
            || service.host.isEmpty() || service.addresses.size() > 8
            || !service.instance.endsWith(QLatin1Char('.') + kType, Qt::CaseInsensitive) || service.name.isEmpty())
            std::abort();
        reported.insert({service.instance.toLower(), service.sender});
    });
    QObject::connect(&browser, &net::MdnsBrowser::instanceRemoved,
                     [&](const QString& instance, const QHostAddress& sender) {
                         if (!reported.remove({instance.toLower(), sender}))
                             std::abort();
                     });
    static const QHostAddress senders[] = {
        QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("192.168.1.21")),
        QHostAddress(QStringLiteral("fe80::1")),      QHostAddress(QStringLiteral("192.168.1.22")),
        QHostAddress(QStringLiteral("192.168.1.23")), QHostAddress(QStringLiteral("192.168.1.24")),
        QHostAddress(QStringLiteral("192.168.1.25")), QHostAddress(QStringLiteral("192.168.1.26")),
        QHostAddress(QStringLiteral("192.168.1.27")), QHostAddress(QStringLiteral("192.168.1.28")),
        QHostAddress(QStringLiteral("192.168.1.29")), QHostAddress(QStringLiteral("fe80::2")),
    };
    size_t offset = 0;
    while (offset < size) {
        const QHostAddress& sender = senders[data[offset++] % std::size(senders)];
        size_t length = size - offset;
        if (length >= 2) {
            const size_t declared = (size_t(data[offset]) << 8) | data[offset + 1];
            if (declared <= length - 2) {
                offset += 2;
                length = declared;
            }
        }
        const QByteArray packet(reinterpret_cast<const char*>(data + offset), qsizetype(length));
        offset += length;
        const Owners before = net::MdnsBrowserAccess::owners(browser);
        const quint64 admittedBefore = net::MdnsBrowserAccess::admissions(browser);
        net::MdnsBrowserAccess::handle(browser, packet, sender);
        const Owners after = net::MdnsBrowserAccess::owners(browser);
        const qsizetype admitted = qsizetype(net::MdnsBrowserAccess::admissions(browser) - admittedBefore);

        QHash<QHostAddress, int> shares;
        for (const auto& owner : after)
            if (++shares[owner.second] > kMaxInstancesPerSender)
                std::abort();
        if (after.size() > kMaxInstances || net::MdnsBrowserAccess::mostAddresses(browser) > 8
            || browser.instances().size() != reported.size())
            std::abort();
        // Another address's instances go only to make room, once the free
        // places were taken: a withdrawal from this one does not count.
        qsizetype taken = 0;
        for (const auto& owner : before)
            if (owner.second != sender && !after.contains(owner))
                ++taken;
        if (taken > std::max<qsizetype>(0, admitted - (kMaxInstances - before.size())))
            std::abort();
        // A newcomer is never turned away.
        bool known = false;
        for (const auto& owner : before)
            known = known || owner.second == sender;
        if (!known && admitted == 0 && namesANewInstance(packet, sender, before))
            std::abort();
    }
    return 0;
}
