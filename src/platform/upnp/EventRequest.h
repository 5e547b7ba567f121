#pragma once

#include <QByteArray>

#include <optional>

namespace upnp {

// The head of one request to the GENA event server (request line and
// headers), read before any of its body is taken, so that the server can
// refuse a request by its method, path, SID and length alone.
struct EventRequestHead {
    QByteArray method;       // as sent ("NOTIFY")
    QByteArray path;         // the request target
    QByteArray sid;          // SID header, trimmed; empty when absent
    QByteArray nt;           // NT header
    QByteArray nts;          // NTS header
    qint64 contentLength = -1; // -1: no Content-Length
};

// At most this much of a request comes before its blank line.
constexpr qsizetype kMaxEventHeadBytes = 8 * 1024;
// At most this much body: a property set of a few variables (LastChange
// carries a whole escaped document, still a few KiB).
constexpr qint64 kMaxEventBodyBytes = 64 * 1024;

// Where the head in `buffer` ends: the index just after its blank line
// ("\r\n\r\n", or "\n\n" from lax senders), -1 while it has not come.
qsizetype eventRequestHeadEnd(const QByteArray& buffer);

// Reads a head (the bytes before the blank line). Nothing when it is over
// kMaxEventHeadBytes, the request line is not "METHOD target HTTP/1.x", a
// header line has no name, there are more than 32 headers, Content-Length is
// not a plain decimal number, is given twice with different values, or
// Transfer-Encoding is present (events are sent with a length).
std::optional<EventRequestHead> parseEventRequestHead(const QByteArray& head);

} // namespace upnp
