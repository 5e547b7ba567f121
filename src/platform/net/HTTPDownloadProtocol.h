#pragma once

#include "platform/net/URLProtocol.h"

#include <QString>

#include <memory>

namespace net {

// Loads one http or https request with libcurl on a thread of its own, for
// the download sessions: the request's header fields go as they are (with
// Qt's user agent when it names none), through the proxy Qt would use, and no
// redirect is followed (the answer's status and "Location" reach the client,
// which decides). The client hears, from that thread, one response (the
// status, the header fields, the length a "Content-Length" gives), the body
// in pieces as they come, then the end or a failure (domain "curl",
// libcurl's code, or errorDomain()). A body that ends before its length or
// its last chunk is a failure, as is a connection that closes midway, and an
// answer whose header lines go past the transfer's budget
// (curlhttp::HeaderBudget: kAnswerHeadersTooLarge, as soon as the line past
// it comes). While the client is paused
// no more is read from the server. A stop ends the transfer at once, without
// a word to the client; so does the application's quit: the transfer has not
// failed, and is taken up at the next start.
class HTTPDownloadProtocol : public URLProtocol {
public:
    HTTPDownloadProtocol(const QNetworkRequest& request, URLProtocolClient* client);
    ~HTTPDownloadProtocol() override;

    // The same object on every call. Not registered: sessions name it.
    static URLProtocolClassPtr protocolClass();

    // Scheme "http" or "https".
    static bool canInitWithRequest(const QNetworkRequest& request);
    static QNetworkRequest canonicalRequestForRequest(const QNetworkRequest& request);

    void startLoading() override;
    void stopLoading() override;

    // Tests: a PEM file of authorities trusted in place of the system's
    // (libcurl does not read Qt's TLS configuration). Empty: the system's.
    static void setCaFileForTesting(const QString& path);

    // The domain of the failures the protocol finds itself (libcurl's are "curl").
    static QString errorDomain();
    static constexpr int kAnswerHeadersTooLarge = 1;

    // A failure's reason in words for the user, for either domain, of the
    // request to `url`.
    static QString reasonFor(const URLError& error, const QUrl& url);

    static constexpr qsizetype kPieceSize = 262144;

private:
    struct Transfer;
    std::shared_ptr<Transfer> m_transfer;
};

} // namespace net
