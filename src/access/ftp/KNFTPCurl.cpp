/*
 * Sets up libcurl transfers and reads their outcome. isRequestable() decides whether an address
 * may be used at all, configure() puts the address, login and options on a handle, and
 * errorFromResult() turns the finished transfer into a KNFTPError. As libcurl is told not to
 * follow redirects, redirectStep() judges them one at a time. configure() does not call
 * isRequestable(), so that check is up to its callers.
 */
#include "access/ftp/KNFTPCurl.h"

#include <mutex>

namespace knftp {

void initCurl()
{
    // call_once makes threads that arrive together wait until the set-up is done, as none may use
    // libcurl before.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRequestable(const QUrl& url, bool allowHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const bool http = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (scheme != QLatin1String("ftp") && !(allowHttp && http))
        return false;
    // Decoded as bytes, so that "/a%0D%0Ab" shows its CR and LF and is refused.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return !path.contains('\r') && !path.contains('\n') && !path.contains('\0');
}

QByteArray curlAddress(const QUrl& url)
{
    QUrl bare = url;
    bare.setUserInfo(QString());
    return bare.toEncoded();
}

QString safeAddress(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

void configure(CURL* easy, const QUrl& url, const KNFTPCredentials& login, bool allowHttp)
{
    const QByteArray address = curlAddress(url);
    curl_easy_setopt(easy, CURLOPT_URL, address.constData()); // libcurl copies strings
    // Without a user nothing is set, and libcurl logs in to ftp servers with its own anonymous
    // default.
    if (!login.isAnonymous()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, login.user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, login.password.toUtf8().constData());
    }
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowHttp ? "ftp,http,https" : "ftp");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long(allowHttp ? (CURLPROTO_FTP | CURLPROTO_HTTP | CURLPROTO_HTTPS)
                                                             : CURLPROTO_FTP));
#endif
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Makes an HTTP status of 400 and above end as CURLE_HTTP_RETURNED_ERROR instead of delivering
    // the error page as data.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals, which do not work reliably when transfers run on several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
}

KNFTPError errorFromResult(CURLcode result, CURL* easy)
{
    if (result == CURLE_OK)
        return {};
    long response = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response);
    const QString message = QString::fromUtf8(curl_easy_strerror(result));
    switch (result) {
    case CURLE_LOGIN_DENIED:
        return KNFTPError::transfer(KNFTPError::LoginDenied, response, message);
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
        // A server may answer 530, not logged in, only when the file is asked for; that is a
        // refused login, not a missing file.
        return KNFTPError::transfer(response == 530 ? KNFTPError::LoginDenied : KNFTPError::NotFound, response,
                                    message);
    case CURLE_HTTP_RETURNED_ERROR:
        return KNFTPError::transfer(response == 404 || response == 410 ? KNFTPError::NotFound
                                    : response == 401 || response == 403 ? KNFTPError::LoginDenied
                                                                         : KNFTPError::ServerError,
                                    response, message);
    case CURLE_OPERATION_TIMEDOUT:
        return KNFTPError::transfer(KNFTPError::TimedOut, response, message);
    case CURLE_ABORTED_BY_CALLBACK:
    // libcurl reports this when the write callback takes fewer bytes than offered, so our side
    // gave up.
    case CURLE_WRITE_ERROR:
        return KNFTPError::transfer(KNFTPError::Cancelled, response, message);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return KNFTPError::transfer(KNFTPError::BadAddress, response, message);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
        return KNFTPError::transfer(KNFTPError::Connection, response, message);
    default:
        // A reply of 451 gives ServerError, while 226 or 0 (no answer) gives Connection.
        return KNFTPError::transfer(response >= 400 ? KNFTPError::ServerError : KNFTPError::Connection, response,
                                    message);
    }
}

Redirect redirectStep(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme().toLower();
    const bool secure = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // isRequestable() lets ftp through, so it is excluded here. A relative `to` has no host and is
    // refused: resolve it against `from` first.
    if (!isRequestable(to, true) || scheme == QLatin1String("ftp") || (secure && scheme != QLatin1String("https")))
        return Redirect::Refuse;
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    const bool sameOrigin = from.scheme().compare(scheme, Qt::CaseInsensitive) == 0
                            && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && port(from) == port(to);
    return sameOrigin ? Redirect::Follow : Redirect::FollowWithoutToken;
}

} // namespace knftp
