/*
 * Runs a receiver application session as a state machine over one Channel, and keeps the single
 * current session for the process. Channel signals drive it: opened() sends LAUNCH or, after a
 * loss, GET_STATUS; received() moves the state on from the receiver's answers; lost() fails,
 * suspends or retries depending on the state. One timer limits both launching and reconnecting.
 * SessionManager connects to a session's signals before starting it, passes them on as its own,
 * and releases the session once it has ended or failed.
 */
#include "platform/cast/CastSession.h"

#include "platform/cast/CastChannel.h"
#include "platform/cast/RemoteMediaClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QTimer>

#include <memory>

namespace cast {

namespace {

// The launch limit runs from start(), so it covers opening the channel as well as the receiver's
// answer.
constexpr int kLaunchMs = 20000;
constexpr int kReconnectMs = 10000;
constexpr int kRetryMs = 1000;

QString typeOf(const QJsonObject& payload)
{
    return payload.value(QStringLiteral("type")).toString();
}

} // namespace

// Any other message type keeps Kind::Other with just its request id. The volume stays unset when
// the status gives no level, so the caller can keep its last known one.
ReceiverAnswer readReceiverAnswer(const QJsonObject& payload, const QString& applicationID, const QString& sessionID)
{
    ReceiverAnswer answer;
    const QString type = typeOf(payload);
    answer.requestId = payload.value(QStringLiteral("requestId")).toInt();
    if (type == QLatin1String("LAUNCH_ERROR") || type == QLatin1String("INVALID_REQUEST")) {
        answer.kind = ReceiverAnswer::Kind::LaunchError;
        answer.reason = payload.value(QStringLiteral("reason")).toString();
        return answer;
    }
    if (type != QLatin1String("RECEIVER_STATUS"))
        return answer;
    answer.kind = ReceiverAnswer::Kind::Status;
    const QJsonObject status = payload.value(QStringLiteral("status")).toObject();
    const QJsonObject volume = status.value(QStringLiteral("volume")).toObject();
    if (volume.contains(QStringLiteral("level")))
        answer.volume = float(volume.value(QStringLiteral("level")).toDouble());
    for (const QJsonValue& value : status.value(QStringLiteral("applications")).toArray()) {
        const QJsonObject app = value.toObject();
        if (app.value(QStringLiteral("appId")).toString() != applicationID)
            continue;
        // An entry without an appId matches an empty applicationID; this test keeps an empty
        // object from counting as a running application.
        answer.found = !app.isEmpty();
        answer.sessionId = app.value(QStringLiteral("sessionId")).toString();
        answer.transportId = app.value(QStringLiteral("transportId")).toString();
        // A first launch has no session id yet, so any session of the application is accepted.
        // Once the id is known, the same application under a new session id is found but not ours.
        answer.ours = sessionID.isEmpty() || answer.sessionId == sessionID;
    }
    return answer;
}

Session::Session(const Device& device, const QString& applicationID, QObject* parent)
    : QObject(parent), m_device(device), m_applicationID(applicationID)
{
    m_channel = new Channel(this);
    connect(m_channel, &Channel::opened, this, &Session::opened);
    connect(m_channel, &Channel::message, this, &Session::received);
    connect(m_channel, &Channel::closed, this, &Session::lost);
    connect(m_channel, &Channel::silent, this, &Session::lost);
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    // What a timeout means depends on the state in which it fires: a failed start while
    // connecting, the end of the session while suspended.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_state == Connecting)
            fail(QStringLiteral("the receiver did not launch the application in time"));
        else if (m_state == Suspended)
            finish(Ended);
    });
}

void Session::start()
{
    m_state = Connecting;
    qInfo().noquote() << "[Cast] starting a session with" << m_device.friendlyName;
    m_deadline->start(kLaunchMs);
    m_channel->open(m_device.address, m_device.port);
}

void Session::end()
{
    switch (m_state) {
    case Connected:
        // Set before the channel is closed, because lost() ignores this state; a close reported
        // while Connected would suspend the session instead.
        m_state = Ending;
        // STOP has to go out while the channel is still open.
        m_channel->send(ns::receiver, QJsonObject{{QStringLiteral("type"), QStringLiteral("STOP")},
                                                  {QStringLiteral("sessionId"), m_sessionID}});
        m_channel->closeTo(m_transportID);
        m_channel->closeTo(Channel::receiverId());
        m_channel->close();
        // The end is reported from the event loop, so the caller of end() returns before ended()
        // is emitted.
        QTimer::singleShot(0, this, [this] { finish(Ended); });
        break;
    case Connecting:
    case Suspended:
        m_channel->close();
        QTimer::singleShot(0, this, [this] { finish(Ended); });
        m_state = Ending;
        break;
    case Ending:
    case Ended:
        break;
    }
}

// Out-of-range values are clamped, so 1.3 is sent as 1.0. m_volume is left alone here and changes
// when a receiver status brings a level.
void Session::setDeviceVolume(float volume)
{
    if (m_state != Connected)
        return;
    m_channel->send(ns::receiver, QJsonObject{{QStringLiteral("type"), QStringLiteral("SET_VOLUME")},
                                              {QStringLiteral("volume"),
                                               QJsonObject{{QStringLiteral("level"), qBound(0.0f, volume, 1.0f)}}}});
}

void Session::opened()
{
    if (m_state == Connecting) {
        m_launchRequest = m_channel->send(ns::receiver, QJsonObject{{QStringLiteral("type"), QStringLiteral("LAUNCH")},
                                                                    {QStringLiteral("appId"), m_applicationID}});
    } else if (m_state == Suspended) {
        // The application kept running during the loss, if all went well, so its old transport is
        // joined again without a new LAUNCH. The answer to GET_STATUS then decides in received()
        // between resuming and ending.
        m_channel->connectTo(m_transportID);
        m_statusRequest =
            m_channel->send(ns::receiver, QJsonObject{{QStringLiteral("type"), QStringLiteral("GET_STATUS")}});
    }
}

void Session::received(const QString& nameSpace, const QString& source, const QJsonObject& payload)
{
    if (nameSpace == ns::media) {
        // Media messages are dropped in other states; the requestStatus() call after a resume
        // fetches what was missed.
        if (source == m_transportID && m_media && m_state == Connected)
            m_media->handle(payload);
        return;
    }
    if (nameSpace != ns::receiver || source != Channel::receiverId())
        return;
    const ReceiverAnswer answer = readReceiverAnswer(payload, m_applicationID, m_sessionID);
    if (answer.kind == ReceiverAnswer::Kind::LaunchError) {
        // The id ties the refusal to our LAUNCH; an error answering some other request must not
        // fail the start.
        if (m_state == Connecting && answer.requestId == m_launchRequest)
            fail(QStringLiteral("launch refused: %1").arg(answer.reason));
        return;
    }
    if (answer.kind != ReceiverAnswer::Kind::Status)
        return;
    if (answer.volume)
        m_volume = *answer.volume;
    switch (m_state) {
    case Connecting: {
        // A status may arrive before the application is up. Keep waiting then; the launch deadline
        // sets the limit.
        if (answer.transportId.isEmpty())
            return;
        m_sessionID = answer.sessionId;
        m_transportID = answer.transportId;
        m_channel->connectTo(m_transportID);
        m_deadline->stop();
        m_state = Connected;
        // Created before started() is emitted, so listeners can already use remoteMediaClient().
        m_media = new RemoteMediaClient(m_channel, m_transportID, this);
        qInfo().noquote() << "[Cast] session started on" << m_device.friendlyName;
        emit started();
        if (m_media)
            m_media->requestStatus();
        break;
    }
    case Connected:
        if (!answer.ours || !answer.found) {
            qInfo().noquote() << "[Cast] the receiver application was stopped";
            m_channel->close();
            finish(Ended);
        }
        break;
    case Suspended:
        // Only the reply to our own GET_STATUS settles a suspended session; other statuses are
        // passed over.
        if (answer.requestId != m_statusRequest)
            return;
        if (answer.ours && answer.found) {
            m_deadline->stop();
            m_state = Connected;
            qInfo().noquote() << "[Cast] session resumed";
            emit resumed();
            if (m_media)
                m_media->requestStatus();
        } else {
            m_channel->close();
            finish(Ended);
        }
        break;
    case Ending:
    case Ended:
        break;
    }
}

void Session::lost()
{
    switch (m_state) {
    case Connecting:
        fail(QStringLiteral("no connection to the receiver"));
        break;
    case Connected:
        suspend();
        break;
    case Suspended:
        // A retry failed. The channel is closed because reconnect() does nothing while it is open.
        m_channel->close();
        QTimer::singleShot(kRetryMs, this, &Session::reconnect);
        break;
    case Ending:
    case Ended:
        break;
    }
}

void Session::suspend()
{
    m_state = Suspended;
    m_channel->close();
    // Started once per suspension and not by the retries, so repeated failures cannot stretch the
    // time limit.
    m_deadline->start(kReconnectMs);
    qInfo().noquote() << "[Cast] session suspended";
    emit suspended();
    QTimer::singleShot(kRetryMs, this, &Session::reconnect);
}

void Session::reconnect()
{
    // The state may have changed during the retry delay, for instance through end() or the
    // deadline.
    if (m_state == Suspended && !m_channel->isOpen())
        m_channel->open(m_device.address, m_device.port);
}

// The guard lets ended() go out once, and not at all after fail(), which also leaves the state at
// Ended.
void Session::finish(State state)
{
    if (m_state == Ended)
        return;
    m_deadline->stop();
    m_state = state;
    emit ended();
}

void Session::fail(const QString& reason)
{
    if (m_state != Connecting)
        return;
    qWarning().noquote() << "[Cast] session failed to start:" << reason;
    m_deadline->stop();
    m_channel->close();
    m_state = Ended;
    emit failedToStart(reason);
}

namespace {

// The holder outlives the manager it owns, so shared() can build a new one after resetShared().
std::unique_ptr<SessionManager>& sharedManager()
{
    static std::unique_ptr<SessionManager> manager;
    return manager;
}

} // namespace

SessionManager::SessionManager() = default;

SessionManager& SessionManager::shared()
{
    auto& manager = sharedManager();
    // The static registers the cleanup routine once, even if the manager is reset and created
    // again.
    if (!manager) {
        // Sessions hold sockets: they go with the application object.
        static const bool torndownWithApplication = (qAddPostRoutine(&SessionManager::resetShared), true);
        Q_UNUSED(torndownWithApplication);
        manager.reset(new SessionManager);
    }
    return *manager;
}

// Deletes the manager and, as its children, its sessions; references from shared() are invalid
// afterwards.
void SessionManager::resetShared()
{
    sharedManager().reset();
}

bool SessionManager::hasConnectedSession() const
{
    return m_current && (m_current->state() == Session::Connected || m_current->state() == Session::Suspended);
}

void SessionManager::startSessionWithDevice(const Device& device)
{
    if (m_current) {
        Session* old = m_current;
        if (old->state() == Session::Connecting) {
            // Must come before end(), or the dropped session would still report its end. This also
            // removes the handler that releases it, hence the explicit release() below.
            old->disconnect(this);
            old->end();
            release(old);
        } else {
            // The old session finishes later from the event loop, when m_current already points to
            // the new one.
            endSession();
        }
    }
    auto* session = new Session(device, m_applicationID, this);
    m_current = session;
    connect(session, &Session::started, this, [this, session] { emit sessionStarted(session); });
    connect(session, &Session::failedToStart, this, [this, session](const QString& reason) {
        // Emitted before release(), so listeners still find the session in place.
        emit sessionFailedToStart(session, reason);
        release(session);
    });
    connect(session, &Session::suspended, this, [this, session] { emit sessionSuspended(session); });
    connect(session, &Session::resumed, this, [this, session] { emit sessionResumed(session); });
    connect(session, &Session::ended, this, [this, session] {
        emit sessionEnded(session);
        release(session);
    });
    session->start();
}

bool SessionManager::endSession()
{
    if (!m_current)
        return false;
    m_current->end();
    return true;
}

void SessionManager::release(Session* session)
{
    // A replaced session can end after its successor has started; the comparison keeps it from
    // clearing the new one.
    if (m_current == session)
        m_current = nullptr;
    // Deferred because this runs inside a signal of the session being deleted.
    session->deleteLater();
}

} // namespace cast
