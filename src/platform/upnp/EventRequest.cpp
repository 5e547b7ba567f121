/*
 * Finds where the head of an HTTP request ends in a receive buffer, then checks that head strictly
 * and reads it. The parser gives a whole result or nothing, so a caller never sees a half-read
 * head. No state is kept between calls: a buffer that is still growing is searched again from its
 * start.
 */
#include "platform/upnp/EventRequest.h"

#include <QList>

namespace upnp {

namespace {

constexpr int kMaxHeaders = 32;

// Bytes of 128 and up are refused whether char is signed (negative, so below ' ') or unsigned
// (over 127).
bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c <= ' ' || c >= 127 || c == ':')
            return false;
    return true;
}

std::optional<qint64> decimal(const QByteArray& text)
{
    // With twelve digits at most, the sum below cannot overflow; a sign fails the digit test.
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

qsizetype eventRequestHeadEnd(const QByteArray& buffer)
{
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    // Compares where the two blank lines end (crlf + 4 against lf + 2): the earlier wins, so a
    // "\n\n" inside a body is not taken for it.
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return -1;
}

std::optional<EventRequestHead> parseEventRequestHead(const QByteArray& head)
{
    if (head.size() > kMaxEventHeadBytes)
        return std::nullopt;
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;

    const QList<QByteArray> start = lines.first().split(' ');
    if (start.size() != 3 || !isToken(start[0]) || start[1].isEmpty() || !start[1].startsWith('/')
        || !(start[2] == "HTTP/1.1" || start[2] == "HTTP/1.0"))
        return std::nullopt;
    for (char c : start[1])
        if (c <= ' ' || c >= 127)
            return std::nullopt;

    EventRequestHead result;
    result.method = start[0];
    result.path = start[1];
    if (lines.size() - 1 > kMaxHeaders)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Also refuses an empty line between two headers, as it has no colon.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).toUpper();
        // A space before the colon is still in the name and fails here.
        if (!isToken(name))
            return std::nullopt;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "CONTENT-LENGTH") {
            const auto length = decimal(value);
            // -1 means none seen yet, so a repeat passes only with the same number.
            if (!length || (result.contentLength >= 0 && result.contentLength != *length))
                return std::nullopt;
            result.contentLength = *length;
        } else if (name == "TRANSFER-ENCODING") {
            return std::nullopt;
        } else if (name == "SID") {
            result.sid = value;
        } else if (name == "NT") {
            result.nt = value;
        } else if (name == "NTS") {
            result.nts = value;
        }
    }
    return result;
}

} // namespace upnp
