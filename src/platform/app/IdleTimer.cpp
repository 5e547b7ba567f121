/*
 * Keeps the flag that holds the screen on and passes its changes to the session's screen saver
 * over D-Bus. A change to true requests an inhibition and stores the cookie from the reply; a
 * change to false hands that cookie back to release it. Flag and cookie live in one state object
 * without a lock. The flag takes its new value whether or not the bus calls succeed, so it can be
 * true while the cookie is 0.
 */
#include "platform/app/IdleTimer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QString>

namespace app {

namespace {

struct State {
    bool disabled = false;
    quint32 cookie = 0;
};

State& state()
{
    static State s;
    return s;
}

const char* const kService = "org.freedesktop.ScreenSaver";
const char* const kPath = "/org/freedesktop/ScreenSaver";
const char* const kInterface = "org.freedesktop.ScreenSaver";

// The session bus when one answers and a screen saver is registered on it.
bool screenSaverAvailable(QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return false;
    // An invalid reply means the bus could not answer, and counts as no screen saver.
    const QDBusReply<bool> registered = names->isServiceRegistered(QString::fromLatin1(kService));
    return registered.isValid() && registered.value();
}

void inhibit()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!screenSaverAvailable(bus))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
    const QString application = QCoreApplication::applicationName().isEmpty()
                                    ? QStringLiteral("Vantroc")
                                    : QCoreApplication::applicationName();
    call << application << QStringLiteral("Playing a video");
    // Blocks the caller for up to 2000 ms, because the cookie in the reply is needed later for the
    // release. On an error or timeout the cookie stays 0.
    const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, 2000);
    if (reply.isValid())
        state().cookie = reply.value();
}

void uninhibit()
{
    const quint32 cookie = state().cookie;
    // Cleared before the early returns, so a cookie is handed back at most once.
    state().cookie = 0;
    if (cookie == 0)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("UnInhibit"));
    call << cookie;
    // No reply is awaited, since nothing here depends on one.
    bus.call(call, QDBus::NoBlock);
}

} // namespace

bool IdleTimer::isIdleTimerDisabled()
{
    return state().disabled;
}

void IdleTimer::setIdleTimerDisabled(bool disabled)
{
    // Repeated values must stop here: a second Inhibit would overwrite the first cookie, and that
    // inhibition could no longer be released by it.
    if (disabled == state().disabled)
        return;
    state().disabled = disabled;
    if (disabled)
        inhibit();
    else
        uninhibit();
}

quint32 IdleTimer::inhibitCookie()
{
    return state().cookie;
}

} // namespace app
