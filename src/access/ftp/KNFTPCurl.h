#pragma once
#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPError.h"

#include <QByteArray>
#include <QUrl>

#include <curl/curl.h>

// What the FTP listing, the reader and the URL-loading protocol share in
// setting up libcurl transfers.
namespace knftp {

void initCurl(); // once per process

// Whether `url` may be requested: ftp, or http/https when `allowHttp`, with a
// host, and no CR, LF or NUL in its decoded path (FTP would read them as the
// end of a command).
bool isRequestable(const QUrl& url, bool allowHttp);

// The address as libcurl takes it, without any user information.
QByteArray curlAddress(const QUrl& url);

// The address for log lines: no user information, no query.
QString safeAddress(const QUrl& url);

// Address, login (options, never part of the address), protocols (ftp only,
// or http and https without redirects: redirects are followed by hand),
// passive mode, and the connect time-out. Stalls are watched by the caller.
void configure(CURL* easy, const QUrl& url, const KNFTPCredentials& login, bool allowHttp);

// The failure of a finished transfer, from libcurl's result and the last
// FTP reply or HTTP status; no error for CURLE_OK.
KNFTPError errorFromResult(CURLcode result, CURL* easy);

// What a bearer-token read does with an HTTP redirect from `from` to `to`:
// follow it with the token to the same origin (scheme, host and port), follow
// it without the token to another http(s) origin, and refuse a step from
// https to anything but https, another scheme, or an address that cannot be
// requested.
enum class Redirect { Refuse, Follow, FollowWithoutToken };
Redirect redirectStep(const QUrl& from, const QUrl& to);

} // namespace knftp
