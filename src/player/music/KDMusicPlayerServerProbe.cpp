/*
 * Tries a TCP connection to a URL's host and reports the outcome through a callback. Connection,
 * socket error and timeout all lead to one closure, and a flag shared by its copies lets only the
 * first of them answer.
 */
#include "player/music/KDMusicPlayerServerProbe.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr int kTimeLimitMs = 5000;

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    if (scheme == QLatin1String("smb"))
        return 445;
    return -1;
}

} // namespace

bool KDMusicPlayerServerProbe::canProbe(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && defaultPort(url.scheme().toLower()) > 0;
}

void KDMusicPlayerServerProbe::probe(const QUrl& url, QObject* context, std::function<void(bool)> answered)
{
    if (!canProbe(url)) {
        // The refusal is queued too, so the callback does not run before probe() has returned.
        QTimer::singleShot(0, context, [answered] { answered(false); });
        return;
    }
    auto* socket = new QTcpSocket;
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    QPointer<QObject> guard(context);
    auto done = std::make_shared<bool>(false);
    const auto finish = [socket, guard, answered, done](bool ok) {
        if (*done)
            return;
        *done = true;
        // Signals are cut first so that abort() cannot call back in. Deletion is deferred because
        // this runs inside a signal of the socket or its child timer.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        if (guard)
            answered(ok);
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [finish] { finish(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(false); });
    QObject::connect(timer, &QTimer::timeout, socket, [finish] { finish(false); });
    timer->start(kTimeLimitMs);
    // An explicit port wins: smb without one uses 445, with 8080 it uses 8080.
    socket->connectToHost(url.host(), quint16(url.port(defaultPort(url.scheme().toLower()))));
}
