/*
 * Hands a local file over by one of three routes: an opener set beforehand, a request to the
 * desktop portal, or the default application. open() picks the set opener or the desktop's route,
 * which creates a PortalRequest and starts it. The request lives on its own from then on: it
 * reports when the portal signals a Response, or passes the file to the default application when
 * the call itself fails. If it cannot start, the default application is tried before
 * openWithDesktop() returns, so the caller's callback may run inside the call.
 */
#include "platform/app/OpenWith.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QUuid>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kOpenURIInterface = QStringLiteral("org.freedesktop.portal.OpenURI");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Starts out empty, which open() takes as the sign to use the desktop's route.
OpenWith::Opener& currentOpener()
{
    static OpenWith::Opener opener;
    return opener;
}

void openWithDefaultApplication(const QUrl& file, const OpenWith::Finished& finished)
{
    const bool opened = QDesktopServices::openUrl(file);
    if (!opened)
        qInfo().noquote() << "[OpenWith] no application opens" << file.fileName();
    if (finished)
        finished(opened);
}

// One OpenFile request to the portal: waits for the request's Response
// signal, reports once and deletes itself.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // Has no parent: once start() has returned true the request deletes itself, before that the
    // caller must.
    PortalRequest(const QDBusConnection& bus, const QUrl& file, OpenWith::Finished finished)
        : m_bus(bus)
        , m_file(file)
        , m_finished(std::move(finished))
    {
    }

    // False when the portal could not be asked at all (no session bus, the
    // file cannot be opened).
    bool start()
    {
        if (!m_bus.isConnected())
            return false;
        // O_PATH names the file without opening its contents, so no read permission on the file
        // itself is needed. A URL that is not a local file gives an empty path, and open() fails
        // on it.
        const int fd = ::open(QFile::encodeName(m_file.toLocalFile()).constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            return false;
        const QDBusUnixFileDescriptor descriptor(fd); // keeps a copy of its own
        ::close(fd);

        // The request's object path is known before the call, so its answer
        // cannot arrive before it is listened for.
        const QString token = QStringLiteral("vantroc_") + QUuid::createUuid().toString(QUuid::Id128);
        // The portal builds the request path from the caller's unique bus name, without the colon
        // and with dots as underscores: ":1.42" becomes "1_42", and the path ends in
        // "request/1_42/" and the token.
        QString sender = m_bus.baseService();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        listenTo(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

        QDBusMessage call =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kOpenURIInterface, QStringLiteral("OpenFile"));
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        options.insert(QStringLiteral("ask"), true);
        call << QString() << QVariant::fromValue(descriptor) << options;
        // As a child of the request, the watcher cannot outlive it and call into a deleted object.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalRequest::callFinished);
        return true;
    }

private slots:
    void handleResponse(uint response, const QVariantMap&)
    {
        // 0 done, 1 cancelled by the user, 2 failed.
        finish(response == 0);
    }

private:
    void callFinished(QDBusPendingCallWatcher* watcher)
    {
        watcher->deleteLater();
        // The Response may be handled before the reply to the call; finish() has then reported
        // already, and the request only waits for its deletion.
        if (m_done)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // No portal answers: the default application opens the file.
            qInfo().noquote() << "[OpenWith] no desktop portal:" << reply.error().name();
            // finish() is not used here because it would report a failure, while the result now
            // comes from the default application.
            stopListening();
            m_done = true;
            openWithDefaultApplication(m_file, m_finished);
            deleteLater();
            return;
        }
        // Portals older than handle_token choose the path themselves.
        const QString path = reply.value().path();
        if (path != m_requestPath) {
            stopListening();
            listenTo(path);
        }
    }

    void listenTo(const QString& path)
    {
        // Kept because stopListening() has to name the same path to undo this connection.
        m_requestPath = path;
        m_bus.connect(kPortalService, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(handleResponse(uint, QVariantMap)));
    }

    void stopListening()
    {
        m_bus.disconnect(kPortalService, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(handleResponse(uint, QVariantMap)));
    }

    void finish(bool opened)
    {
        // Whichever end comes first sets m_done, so the callback cannot run a second time.
        if (m_done)
            return;
        m_done = true;
        stopListening();
        if (!opened)
            qInfo().noquote() << "[OpenWith] the portal opened nothing for" << m_file.fileName();
        if (m_finished)
            m_finished(opened);
        // This runs inside a slot of the object itself, so deletion has to wait for the event
        // loop.
        deleteLater();
    }

    QDBusConnection m_bus;
    QUrl m_file;
    OpenWith::Finished m_finished;
    QString m_requestPath;
    bool m_done = false;
};

} // namespace

void OpenWith::open(const QUrl& file, Finished finished)
{
    if (const Opener& opener = currentOpener())
        opener(file, std::move(finished));
    else
        openWithDesktop(file, std::move(finished));
}

void OpenWith::setOpener(Opener opener)
{
    currentOpener() = std::move(opener);
}

void OpenWith::openWithDesktop(const QUrl& file, Finished finished)
{
    openWithDesktop(file, std::move(finished), QDBusConnection::sessionBus());
}

void OpenWith::openWithDesktop(const QUrl& file, Finished finished, const QDBusConnection& bus)
{
    // The callback is copied, not moved, because the fallback below still needs it.
    auto* request = new PortalRequest(bus, file, finished);
    if (request->start())
        return;
    // A false start() has connected and sent nothing, so the request can be deleted directly.
    delete request;
    openWithDefaultApplication(file, finished);
}

} // namespace app

#include "OpenWith.moc"
