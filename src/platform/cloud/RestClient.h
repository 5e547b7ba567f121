#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace cloud {

// One answer of a REST call. `status` is 0 when no HTTP answer came (refused,
// timed out, TLS failure); `errorString` then says why.
struct RestReply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QString errorString;
    bool ok() const { return status >= 200 && status < 300; }
};

// Gives a request its bearer token and renews it. Main thread only.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;
    // The current access token; empty when there is none.
    virtual QString accessToken() = 0;
    // True when the token is known to have expired (or to expire at once).
    virtual bool accessTokenExpired() = 0;
    // Renews the access token; `done(true)` once a new one is in place.
    virtual void refreshAccessToken(std::function<void(bool ok)> done) = 0;
};

// REST over one QNetworkAccessManager on the main thread. Every request has a
// time limit; redirects are never followed (an answer of 3xx is returned as
// it is, so a token never travels to another origin). A 429 answer waits its
// "Retry-After" (capped) and is sent again a few times before it is returned.
// Completions run on the main thread, always after the call returned.
//
// When VANTROC_CLOUD_LOOPBACK_ONLY is set (the test main sets it), a request
// to any host but loopback fails at once without touching the network.
class RestClient {
public:
    struct Limits {
        int timeoutMs = 30000;
        int rateLimitRetries = 3;
        int maxRetryAfterSeconds = 60;
        // An answer longer than this fails (status 0) as soon as it grows past it.
        qint64 maxBodyBytes = 64LL * 1024 * 1024;
    };

    static RestClient& shared();

    Limits limits() const { return m_limits; }
    void setLimits(const Limits& limits) { m_limits = limits; }

    using Completion = std::function<void(const RestReply& reply)>;

    // Sends `body` with `verb` ("GET", "POST").
    void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body, Completion done);

    // As send(), with "Authorization: Bearer" from `tokens`. A token known to
    // have expired is renewed first; a 401 renews it once and repeats the
    // request. When no token can be had the completion gets status 401.
    void sendAuthorized(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
                        const std::shared_ptr<AccessTokenProvider>& tokens, Completion done);

    // Whether requests to `url` are allowed (see above).
    static bool isAllowed(const QUrl& url);

    QNetworkAccessManager* networkAccessManager();

    RestClient(const RestClient&) = delete;
    RestClient& operator=(const RestClient&) = delete;

private:
    RestClient() = default;
    void sendAttempt(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
                     int retriesLeft, Completion done);

    Limits m_limits;
    QNetworkAccessManager* m_manager = nullptr;
};

} // namespace cloud
