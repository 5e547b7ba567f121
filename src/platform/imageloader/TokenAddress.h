#pragma once

#include <QString>
#include <QUrl>

// A picture address may carry a bearer token for its server: the absolute
// address text followed directly by the marker and the token. The loader takes
// it apart before sending: the request goes to the address before the marker,
// and the token only ever travels in the "Authorization" header.
namespace imageloader {

inline constexpr char kTokenMarker[] = "&custom_zgphoto_access_token=";

struct TokenAddress {
    QUrl url;      // the address before the marker (the whole address without one)
    QString token; // empty without a marker
};

// The address with `token` appended after the marker; a null URL when that
// text does not parse. An empty token gives the address unchanged.
QUrl addressWithToken(const QUrl& url, const QString& token);

// Takes a marked address apart; an unmarked address comes back unchanged.
TokenAddress splitTokenAddress(const QUrl& address);

} // namespace imageloader
