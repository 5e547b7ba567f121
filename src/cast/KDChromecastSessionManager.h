#pragma once

#include "platform/cast/CastSession.h"

#include <QObject>
#include <QPointer>

#include <memory>

class KDChromecastSessionManager;

// What a Cast player learns of its session. The fifth call reports the end
// of a session that had started (receiver stopped or lost for good): the
// players close on it.
class KDChromecastSessionManagerDelegate {
public:
    virtual ~KDChromecastSessionManagerDelegate() = default;
    virtual void sessionManagerDidStartCastSession(KDChromecastSessionManager* manager) = 0;
    virtual void sessionManagerDidFailToStartSession(KDChromecastSessionManager* manager) = 0;
    virtual void sessionManagerDidSuspendCastSession(KDChromecastSessionManager* manager) = 0;
    virtual void sessionManagerDidResumeCastSession(KDChromecastSessionManager* manager) = 0;
    virtual void sessionManagerDidEndCastSession(KDChromecastSessionManager* manager) = 0;
};

// One player's session wrapper. startSessionWithDevice ends a connected
// session first and connects to the new device only once that end is
// reported; events of the old session in that phase are ignored. State:
// 0 ending the previous session, 1 starting, 2 settled (started or failed).
// Main thread only.
class KDChromecastSessionManager : public QObject {
    Q_OBJECT
public:
    explicit KDChromecastSessionManager(QObject* parent = nullptr);
    ~KDChromecastSessionManager() override;

    void startSessionWithDevice(const cast::Device& device);
    // Stops listening and ends the current session.
    void endSession();

    qint32 state() const { return m_state; }
    KDChromecastSessionManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDChromecastSessionManagerDelegate* delegate) { m_delegate = delegate; }
    // The started session, while it exists.
    cast::Session* session() const { return m_session; }

private:
    void listen();
    void sessionStarted(cast::Session* session);
    void sessionFailed(cast::Session* session);
    void sessionEnded(cast::Session* session);

    qint32 m_state = 1;
    KDChromecastSessionManagerDelegate* m_delegate = nullptr;
    QPointer<cast::Session> m_session;
    std::unique_ptr<cast::Device> m_device;
    QList<QMetaObject::Connection> m_connections;
};
