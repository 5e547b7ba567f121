// The bookkeeping of a multicast DNS browse: a series of answers (each a
// big-endian 16-bit length and that many bytes; the rest of the input is the
// last) as a browse for Cast devices takes them from responders, the answers
// coming in turn from four responder addresses. Whatever they say, the
// browse keeps at most its caps (of the whole table and of each address's
// share), reports only whole instances of its own type on a port other than
// 0, and reports each gone only after it was reported found.
#include "platform/net/MdnsBrowser.h"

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
    static qsizetype entries(const MdnsBrowser& browser) { return browser.m_entries.size(); }
    static int mostFromOneSender(const MdnsBrowser& browser)
    {
        int most = 0;
        for (const auto& entry : browser.m_entries)
            most = std::max(most, browser.instancesFrom(entry.sender));
        return most;
    }
    static qsizetype mostAddresses(const MdnsBrowser& browser)
    {
        qsizetype most = 0;
        for (const QList<QHostAddress>& list : browser.m_hostAddresses)
            most = std::max(most, list.size());
        return most;
    }
};

} // namespace net

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString type = QStringLiteral("_googlecast._tcp.local");
    net::MdnsBrowser browser(type);
    QSet<QString> reported;
    QObject::connect(&browser, &net::MdnsBrowser::instanceAdded, [&](const net::MdnsService& service) {
        if (reported.contains(service.instance.toLower()) || service.addresses.isEmpty() || service.port == 0
            || service.host.isEmpty() || service.addresses.size() > 8
            || !service.instance.endsWith(QLatin1Char('.') + type, Qt::CaseInsensitive)
            || service.name.isEmpty())
            std::abort();
        reported.insert(service.instance.toLower());
    });
    QObject::connect(&browser, &net::MdnsBrowser::instanceRemoved, [&](const QString& instance) {
        if (!reported.remove(instance.toLower()))
            std::abort();
    });
    static const QHostAddress senders[] = {QHostAddress(QStringLiteral("192.168.1.20")),
                                           QHostAddress(QStringLiteral("192.168.1.21")),
                                           QHostAddress(QStringLiteral("fe80::1")),
                                           QHostAddress(QStringLiteral("192.168.1.22"))};
    size_t offset = 0;
    size_t answers = 0;
    while (offset < size) {
        size_t length = size - offset;
        if (length >= 2) {
            const size_t declared = (size_t(data[offset]) << 8) | data[offset + 1];
            if (declared <= length - 2) {
                offset += 2;
                length = declared;
            }
        }
        net::MdnsBrowserAccess::handle(browser,
                                       QByteArray(reinterpret_cast<const char*>(data + offset), qsizetype(length)),
                                       senders[answers++ % std::size(senders)]);
        offset += length;
        if (net::MdnsBrowserAccess::entries(browser) > 128 || net::MdnsBrowserAccess::mostAddresses(browser) > 8
            || net::MdnsBrowserAccess::mostFromOneSender(browser) > 16
            || browser.instances().size() != reported.size())
            std::abort();
    }
    return 0;
}
