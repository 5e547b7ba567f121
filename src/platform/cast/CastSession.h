#pragma once

#include "platform/cast/CastDevice.h"
#include "platform/cast/RemoteMediaClient.h"

#include <QObject>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class QTimer;

namespace cast {

class Channel;

// A message of the receiver namespace as a session reads it: a refused
// launch (LAUNCH_ERROR, INVALID_REQUEST) with its reason, or a
// RECEIVER_STATUS with the volume level it gives and the entry of the
// application `applicationID` in it (the last one listed), which is `ours`
// when it runs `sessionID` (or any session, while that is empty).
struct ReceiverAnswer {
    enum class Kind { Other, LaunchError, Status };
    Kind kind = Kind::Other;
    int requestId = 0;
    QString reason;
    std::optional<float> volume;
    bool found = false;
    bool ours = false;
    QString sessionId;
    QString transportId;
};
ReceiverAnswer readReceiverAnswer(const QJsonObject& payload, const QString& applicationID, const QString& sessionID);

// One session with a receiver application, from LAUNCH to STOP. Made and
// driven by the SessionManager, which reports its events. Connecting: TLS
// to the device's discovered address, LAUNCH of the application, then a
// virtual connection to the application's transport. Connected: a channel
// that goes silent or drops suspends the session; it is reconnected (every
// second, for at most 10 s) and resumed when the receiver still runs the
// same application session, else it ends. A receiver status without our
// application session ends it too (stopped from elsewhere). Ending sends
// STOP for the application, then CLOSE, then disconnects.
class Session : public QObject {
    Q_OBJECT
public:
    enum State { Connecting, Connected, Suspended, Ending, Ended };

    Device device() const { return m_device; }
    State state() const { return m_state; }
    QString sessionID() const { return m_sessionID; }
    // The device volume, 0.0 to 1.0, as the receiver last reported it.
    float currentDeviceVolume() const { return m_volume; }
    // Sends SET_VOLUME; the reported volume follows with the receiver's status.
    void setDeviceVolume(float volume);
    // Present while connected or suspended.
    RemoteMediaClient* remoteMediaClient() const { return m_media; }

signals:
    void started();
    void failedToStart(const QString& reason);
    void suspended();
    void resumed();
    void ended();

private:
    friend class SessionManager;
    Session(const Device& device, const QString& applicationID, QObject* parent);
    void start();
    void end();

    void opened();
    void received(const QString& nameSpace, const QString& source, const QJsonObject& payload);
    void lost();
    void suspend();
    void reconnect();
    void finish(State state);
    void fail(const QString& reason);

    Device m_device;
    QString m_applicationID;
    State m_state = Connecting;
    Channel* m_channel = nullptr;
    QPointer<RemoteMediaClient> m_media;
    QTimer* m_deadline = nullptr;
    QString m_sessionID;
    QString m_transportID;
    float m_volume = 1.0f;
    int m_launchRequest = 0;
    int m_statusRequest = 0;
};

// The one session manager of the process (its current session, if any).
// Signals report every session's events. Main thread.
class SessionManager : public QObject {
    Q_OBJECT
public:
    static SessionManager& shared();
    static void resetShared();

    // The receiver application to launch ("CC1AD845", the default media receiver).
    void setApplicationID(const QString& applicationID) { m_applicationID = applicationID; }
    QString applicationID() const { return m_applicationID; }

    // A session that has started and not ended (suspended counts).
    bool hasConnectedSession() const;
    Session* currentSession() const { return m_current; }

    // Starts a session with `device`. A session still connecting is dropped
    // without events; a connected one is ended first.
    void startSessionWithDevice(const Device& device);
    // Ends the current session (sessionEnded follows); false without one.
    bool endSession();

signals:
    void sessionStarted(cast::Session* session);
    void sessionFailedToStart(cast::Session* session, const QString& reason);
    void sessionEnded(cast::Session* session);
    void sessionSuspended(cast::Session* session);
    void sessionResumed(cast::Session* session);

private:
    SessionManager();
    void release(Session* session);

    QString m_applicationID = QStringLiteral("CC1AD845");
    QPointer<Session> m_current;
};

} // namespace cast
