/*
 * Sends HTTP requests through one lazily made QNetworkAccessManager and reports the outcome to a
 * completion as a RestReply. send() sets the number of repeats and sendAttempt() makes one try,
 * scheduling itself again after a 429. sendAuthorized() works on top of send(): it adds the bearer
 * token and renews it at most once per call. The manager and the limits are shared by these paths,
 * without locking, and delayed steps run from timers tied to the application object.
 */
#include "platform/cloud/RestClient.h"

#include "platform/cloud/OAuthWire.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ProgramFolder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace cloud {

RestClient& RestClient::shared()
{
    // Never deleted, so the clean-up routine registered in networkAccessManager() can still reach
    // the instance while the application object is torn down.
    static RestClient* instance = new RestClient;
    return *instance;
}

QNetworkAccessManager* RestClient::networkAccessManager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(QCoreApplication::instance());
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Gone while the application object still exists: its network
        // thread closes the kept TLS connections as it ends, and Qt's TLS
        // layer needs the application object for that.
        qAddPostRoutine([] {
            delete shared().m_manager;
            // Without this reset the null check above would pass and hand out the deleted manager.
            shared().m_manager = nullptr;
        });
    }
    return m_manager;
}

bool RestClient::isAllowed(const QUrl& url)
{
    // With the switch unset every URL is allowed; the host is looked at only when it is set.
    if (foundation::developmentSwitch("VANTROC_CLOUD_LOOPBACK_ONLY").isEmpty())
        return true;
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void RestClient::send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body, Completion done)
{
    sendAttempt(request, verb, body, m_limits.rateLimitRetries, std::move(done));
}

void RestClient::sendAttempt(const QNetworkRequest& original, const QByteArray& verb, const QByteArray& body,
                             int retriesLeft, Completion done)
{
    if (!isAllowed(original.url())) {
        qWarning() << "[KNCloud] a request to a host outside loopback is refused in this process";
        // The refusal is delivered from the event loop like a network answer, so a caller need not
        // expect its completion to run inside its own call.
        QTimer::singleShot(0, QCoreApplication::instance(), [done] {
            RestReply reply;
            reply.errorString = QStringLiteral("Requests outside loopback are disabled.");
            done(reply);
        });
        return;
    }
    QNetworkRequest request(original);
    request.setTransferTimeout(m_limits.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Attempts use sendCustomRequest() whatever the verb, so GET and POST share this one path.
    QNetworkReply* reply = networkAccessManager()->sendCustomRequest(request, verb, body);
    // An answer without end is not kept in memory.
    auto tooLarge = std::make_shared<bool>(false);
    // Copied so that this attempt keeps its bound even if setLimits() is called while it runs.
    const qint64 maxBodyBytes = m_limits.maxBodyBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge, maxBodyBytes](qint64 received, qint64 expected) {
                         // `expected` is the announced length, or -1 when unknown, so a declared
                         // oversize answer is dropped early and an undeclared one once the
                         // received bytes pass the bound.
                         if (received > maxBodyBytes || expected > maxBodyBytes) {
                             *tooLarge = true;
                             // abort() emits finished() at once, so the flag has to be set before
                             // it.
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [this, reply, request, verb, body, retriesLeft, done, tooLarge] {
        // The reply is still emitting its signal here, so it must not be deleted directly.
        reply->deleteLater();
        RestReply result;
        // Tested before the status is read: an aborted answer may already carry a 200, but has to
        // reach the caller with status 0.
        if (*tooLarge) {
            qInfo() << "[KNCloud] an answer of more than" << m_limits.maxBodyBytes << "bytes is refused";
            result.errorString = QStringLiteral("The answer is too large.");
            done(result);
            return;
        }
        // Without an HTTP answer the attribute is an invalid QVariant, which converts to 0. An
        // HTTP error such as 404 keeps its status and body and leaves errorString empty.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (result.status == 0)
            result.errorString = reply->errorString();
        if (result.status == 429 && retriesLeft > 0) {
            const auto wait = parseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
            // With the default cap of 60, a wait of 120 becomes 60 s, a negative one 0 s, and a
            // header that yields no value 1 s.
            const qint64 seconds = qBound(qint64(0), qint64(wait.value_or(1)), qint64(m_limits.maxRetryAfterSeconds));
            qDebug() << "[KNCloud] rate limited; trying again in" << seconds << "s";
            QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(),
                               [this, request, verb, body, retriesLeft, done] {
                                   // With 3 retries a request goes out at most 4 times; the fourth
                                   // 429 finds retriesLeft at 0 and is passed to the caller.
                                   sendAttempt(request, verb, body, retriesLeft - 1, done);
                               });
            return;
        }
        done(result);
    });
}

void RestClient::sendAuthorized(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
                                const std::shared_ptr<AccessTokenProvider>& tokens, Completion done)
{
    auto unauthorized = [done] {
        RestReply reply;
        reply.status = 401;
        reply.errorString = QStringLiteral("Not signed in.");
        done(reply);
    };
    if (!tokens) {
        QTimer::singleShot(0, QCoreApplication::instance(), unauthorized);
        return;
    }
    // One attempt with the current token; `mayRefresh` allows one renewal.
    auto attempt = std::make_shared<std::function<void(bool)>>();
    *attempt = [this, request, verb, body, tokens, done, unauthorized, weakAttempt = std::weak_ptr(attempt)](
                   bool mayRefresh) {
        const QString token = tokens->accessToken();
        if (token.isEmpty()) {
            // Answered from the event loop, never inside the caller's call.
            QTimer::singleShot(0, QCoreApplication::instance(), unauthorized);
            return;
        }
        // Works on a copy, so that a repeat after a renewal starts from the bare request and takes
        // the new token.
        QNetworkRequest authorized(request);
        authorized.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // The function holds only a weak pointer to itself, as a strong one would be a cycle that
        // never frees it. The pending completion holds this strong one, which keeps the function
        // alive for a repeat.
        auto keep = weakAttempt.lock();
        send(authorized, verb, body, [tokens, done, mayRefresh, keep](const RestReply& reply) {
            // Any status but 401 ends here, and so does a 401 after the one renewal, which
            // prevents an endless loop of renewing and repeating.
            if (reply.status != 401 || !mayRefresh) {
                done(reply);
                return;
            }
            tokens->refreshAccessToken([keep, done, reply](bool ok) {
                if (ok)
                    (*keep)(false);
                else
                    done(reply);
            });
        });
    };
    // A renewal made here uses up the single one allowed, hence the attempt with false. If it
    // fails there is no server answer to return, so the caller gets the made-up 401.
    if (tokens->accessTokenExpired()) {
        tokens->refreshAccessToken([attempt, done, unauthorized](bool ok) {
            if (ok)
                (*attempt)(false);
            else
                unauthorized();
        });
        return;
    }
    // The request goes out now, so the service works on it while the caller
    // goes on (a listing makes the rows of one page meanwhile); the answer
    // always comes from the event loop.
    (*attempt)(true);
}

} // namespace cloud
