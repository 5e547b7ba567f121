#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTimer;

namespace cloud {

// The RFC 8252 loopback redirect of a sign-in in the system browser: an
// HTTP listener on 127.0.0.1 only (never any other interface) that takes the
// first GET of its path, hands the full address to `onRedirect` and answers
// the browser with one small page. Other paths get 404 and do not end the
// listener. It closes after the redirect, on close(), when destroyed, or when
// the time limit (10 minutes) runs out, and then calls `onClosed` if it never
// saw its redirect. Main thread only.
class LoopbackRedirectListener : public QObject {
public:
    static constexpr int kDefaultTimeLimitMs = 10 * 60 * 1000;

    explicit LoopbackRedirectListener(QObject* parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Listens on 127.0.0.1:`port` (0: any free port) for `path`. False when
    // the port cannot be had.
    bool listen(quint16 port, const QString& path, int timeLimitMs = kDefaultTimeLimitMs);
    // http://127.0.0.1:<port><path>
    QUrl redirectUri() const;
    bool isListening() const;
    void close();

    std::function<void(const QUrl& redirect)> onRedirect;
    std::function<void()> onTimeout;

private:
    void accept();

    QTcpServer* m_server = nullptr;
    QTimer* m_timer = nullptr;
    QString m_path;
};

} // namespace cloud
