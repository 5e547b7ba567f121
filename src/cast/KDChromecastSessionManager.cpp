/*
 * Wraps the process-wide Cast session manager for one player and turns its signals into delegate
 * calls. A start either goes straight to the library or, when a session is still connected, waits
 * until the end of that one has been reported. The state number decides which library signals
 * count, so it is changed before the library is called.
 */
#include "cast/KDChromecastSessionManager.h"

#include "platform/cast/CastSession.h"

KDChromecastSessionManager::KDChromecastSessionManager(QObject* parent) : QObject(parent) {}

KDChromecastSessionManager::~KDChromecastSessionManager()
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
}

void KDChromecastSessionManager::listen()
{
    // Connecting once is enough; a second set of connections would deliver each event twice.
    if (!m_connections.isEmpty())
        return;
    auto& library = cast::SessionManager::shared();
    m_connections = {
        connect(&library, &cast::SessionManager::sessionStarted, this, &KDChromecastSessionManager::sessionStarted),
        connect(&library, &cast::SessionManager::sessionFailedToStart, this,
                [this](cast::Session* session, const QString&) { sessionFailed(session); }),
        connect(&library, &cast::SessionManager::sessionEnded, this, &KDChromecastSessionManager::sessionEnded),
        connect(&library, &cast::SessionManager::sessionSuspended, this,
                [this](cast::Session*) {
                    if (m_delegate)
                        m_delegate->sessionManagerDidSuspendCastSession(this);
                }),
        connect(&library, &cast::SessionManager::sessionResumed, this,
                [this](cast::Session*) {
                    if (m_delegate)
                        m_delegate->sessionManagerDidResumeCastSession(this);
                }),
    };
}

void KDChromecastSessionManager::startSessionWithDevice(const cast::Device& device)
{
    listen();
    auto& library = cast::SessionManager::shared();
    if (library.hasConnectedSession()) {
        // State and device are in place before the end is requested, so the end finds them even if
        // it is reported during the call.
        m_state = 0;
        m_device = std::make_unique<cast::Device>(device);
        library.endSession();
        return;
    }
    m_state = 1;
    m_device.reset();
    library.startSessionWithDevice(device);
}

void KDChromecastSessionManager::endSession()
{
    // Disconnecting first keeps the end requested here from coming back to the delegate as a lost
    // session.
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    cast::SessionManager::shared().endSession();
}

void KDChromecastSessionManager::sessionStarted(cast::Session* session)
{
    // Only the start that was asked for counts; a start seen in state 0 or 2 is not passed on.
    if (m_state != 1)
        return;
    m_state = 2;
    m_session = session;
    if (m_delegate)
        m_delegate->sessionManagerDidStartCastSession(this);
}

void KDChromecastSessionManager::sessionFailed(cast::Session*)
{
    if (m_state != 1)
        return;
    m_state = 2;
    // Settled without a session: a later end cannot match in sessionEnded and stays silent.
    m_session = nullptr;
    if (m_delegate)
        m_delegate->sessionManagerDidFailToStartSession(this);
}

void KDChromecastSessionManager::sessionEnded(cast::Session* session)
{
    if (m_state == 0) {
        // State 1 must be set before the start, or sessionStarted and sessionFailed would drop its
        // outcome.
        m_state = 1;
        const std::unique_ptr<cast::Device> device = std::move(m_device);
        if (device)
            cast::SessionManager::shared().startSessionWithDevice(*device);
        return;
    }
    // Only the end of our own settled session is news to the player.
    if (m_state == 2 && session && session == m_session) {
        // Cleared before the delegate is told, so session() is already null inside that call.
        m_session = nullptr;
        if (m_delegate)
            m_delegate->sessionManagerDidEndCastSession(this);
    }
}
