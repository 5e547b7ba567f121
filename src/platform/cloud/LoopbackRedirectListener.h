#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTimer;

namespace cloud {

// What one request to the loopback listener asks for, read from the bytes
// that came (the request line ends at the first CRLF): a GET of the
// listener's `path` is the redirect, `redirectUri` with the request's query;
// a GET of another path is OtherPath; anything else is Malformed.
struct RedirectRequest {
    enum class Kind { Malformed, OtherPath, Redirect };
    Kind kind = Kind::Malformed;
    QUrl redirect;
};
RedirectRequest readRedirectRequest(const QByteArray& request, const QString& path, const QUrl& redirectUri);

// The RFC 8252 loopback redirect of a sign-in in the system browser: an
// HTTP listener on 127.0.0.1 only (never any other interface) that takes the
// first GET of its path that `acceptsRedirect` accepts (any, when it is not
// set), hands the full address to `onRedirect` and answers the browser with
// one small page: "complete" only for an answer without "error". A request to
// its path that `acceptsRedirect` refuses (a foreign or missing state: any
// local process or web page can reach the port) gets 400 and the listener
// keeps listening for the genuine redirect; other paths get 404. It closes
// after the redirect, on close(), when destroyed, when the time limit
// (10 minutes) runs out or after kMaxRefusedRequests refused requests; in the
// last two cases it calls `onTimeout`. Main thread only.
class LoopbackRedirectListener : public QObject {
public:
    static constexpr int kDefaultTimeLimitMs = 10 * 60 * 1000;
    static constexpr int kMaxRefusedRequests = 20;

    explicit LoopbackRedirectListener(QObject* parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Listens on 127.0.0.1:`port` (0: any free port) for `path`. False when
    // the port cannot be had.
    bool listen(quint16 port, const QString& path, int timeLimitMs = kDefaultTimeLimitMs);
    // http://127.0.0.1:<port><path>
    QUrl redirectUri() const;
    bool isListening() const;
    void close();

    // Whether a request to the path is this sign-in's own redirect.
    std::function<bool(const QUrl& redirect)> acceptsRedirect;
    std::function<void(const QUrl& redirect)> onRedirect;
    // The listener ended without its redirect (time limit, or too many refused requests).
    std::function<void()> onTimeout;

private:
    void accept();
    void refused();

    QTcpServer* m_server = nullptr;
    QTimer* m_timer = nullptr;
    QString m_path;
    int m_refused = 0;
};

} // namespace cloud
