#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace upnp {

// One SSDP datagram as read from the network: a search answer
// ("HTTP/1.1 200 OK"), an announcement ("NOTIFY * HTTP/1.1") or a search
// ("M-SEARCH * HTTP/1.1"). Header names are upper-cased; values are trimmed.
// Datagrams over 8 KiB, without a start line or with more than 64 headers
// are not read at all.
struct SsdpMessage {
    enum class Kind { Response, Notify, Search };
    Kind kind = Kind::Response;
    QMap<QByteArray, QByteArray> headers;

    QByteArray header(const char* name) const { return headers.value(QByteArray(name)); }
    // LOCATION
    QString location() const;
    // The device UUID of the USN ("uuid:XYZ::urn:..." gives "XYZ"); empty
    // when the USN does not begin with "uuid:".
    QString uuid() const;
    // NT of an announcement, ST of an answer or a search.
    QString target() const;
    // "ssdp:alive", "ssdp:byebye" or "ssdp:update" for announcements.
    QString subtype() const { return QString::fromLatin1(header("NTS")); }
    // The max-age of CACHE-CONTROL in seconds, or -1 when absent or unreadable.
    int maxAge() const;
};

std::optional<SsdpMessage> parseSsdpMessage(const QByteArray& datagram);

} // namespace upnp
