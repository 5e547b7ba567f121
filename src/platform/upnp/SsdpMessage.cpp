/*
 * Turns one SSDP datagram into its kind and a map of headers, from which the accessors derive
 * values on demand. parseSsdpMessage takes the kind from the start line and reads headers up to
 * the first blank line. It stores names in upper case, which the accessors rely on for their
 * lookups. A missing header reads as empty, which gives an empty string, or -1 for the age.
 */
#include "platform/upnp/SsdpMessage.h"

namespace upnp {

namespace {
constexpr int kMaxDatagram = 8192;
constexpr int kMaxHeaders = 64;
} // namespace

std::optional<SsdpMessage> parseSsdpMessage(const QByteArray& datagram)
{
    if (datagram.isEmpty() || datagram.size() > kMaxDatagram)
        return std::nullopt;
    const QList<QByteArray> lines = datagram.split('\n');
    const QByteArray start = lines.first().trimmed();
    SsdpMessage message;
    // Eight characters cover "HTTP/1." and the minor version: "HTTP/1.1 200 OK" leaves "200 OK".
    if (start.startsWith("HTTP/1.") && start.mid(8).trimmed().startsWith("200"))
        message.kind = SsdpMessage::Kind::Response;
    else if (start == "NOTIFY * HTTP/1.1")
        message.kind = SsdpMessage::Kind::Notify;
    else if (start == "M-SEARCH * HTTP/1.1")
        message.kind = SsdpMessage::Kind::Search;
    else
        return std::nullopt;
    int count = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        // Repeated names count too, although the map keeps only the last value.
        if (++count > kMaxHeaders)
            return std::nullopt;
        message.headers.insert(line.left(colon).trimmed().toUpper(), line.mid(colon + 1).trimmed());
    }
    return message;
}

QString SsdpMessage::location() const
{
    return QString::fromUtf8(header("LOCATION"));
}

QString SsdpMessage::uuid() const
{
    const QByteArray usn = header("USN");
    if (!usn.startsWith("uuid:"))
        return {};
    QByteArray rest = usn.mid(5);
    const qsizetype end = rest.indexOf("::");
    if (end >= 0)
        rest.truncate(end);
    return QString::fromUtf8(rest.trimmed());
}

QString SsdpMessage::target() const
{
    return QString::fromUtf8(kind == Kind::Notify ? header("NT") : header("ST"));
}

int SsdpMessage::maxAge() const
{
    const QByteArray cache = header("CACHE-CONTROL").toLower();
    const qsizetype at = cache.indexOf("max-age");
    if (at < 0)
        return -1;
    QByteArray rest = cache.mid(at + 7).trimmed();
    if (!rest.startsWith('='))
        return -1;
    rest = rest.mid(1).trimmed();
    qsizetype digits = 0;
    // At most nine digits are taken, so toInt cannot overflow; "1800, public" gives 1800.
    while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0)
        return -1;
    return rest.left(digits).toInt();
}

} // namespace upnp
