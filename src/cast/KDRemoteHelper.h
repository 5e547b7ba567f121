#pragma once

#include "cast/KDRendererClock.h"
#include "cast/KDRendererStopWait.h"

#include <QString>

#include <memory>
#include <optional>

// The owner of a music session (the renderer music queue).
class KDRemoteHelperDelegate {
public:
    virtual ~KDRemoteHelperDelegate() = default;
    // The session's state changed; read it from the session.
    virtual void remoteHelperStateChanged() = 0;
    virtual void remoteHelperPositionChanged(qint64 position, qint64 duration) = 0;
};

// Plays one music address on one DLNA renderer as a state machine:
// idle -> activating (SetAVTransportURI, then Play) -> playing <-> paused ->
// finished (the renderer reported "STOPPED" at the track's end), and from any
// state stop() -> deactivating -> stopped; failed when the address or the
// first Play was refused. Every change of state is reported. While playing a
// 1-second tick reports the estimated position (the anchor plus whole seconds
// since), asks GetPositionInfo once the anchor is more than 5 s old and
// GetTransportInfo every 6 s or so, and at every tick in the last 4 s. The
// tick runs whenever the session enters playing, whatever stopped it before.
// A stop while the renderer reports itself busy ends with its next idle state
// event, or after KDRendererStopWait's bounded wait.
//
// Held by its owner through a shared pointer; answers hold it weakly and are
// dropped once it is gone. A refused command shows an error alert ("Open
// command failed", "Play command failed", "Pause command failed"), unless the
// answer comes after the owner let the session go or the screen closed: then
// it is only logged. Main thread only; time from KDRendererClock.
class KDRemoteHelper : public std::enable_shared_from_this<KDRemoteHelper> {
public:
    enum class State { idle, activating, playing, paused, deactivating, finished, stopped, failed };

    // nullptr without a renderer or an address.
    static std::shared_ptr<KDRemoteHelper> create(const std::optional<QString>& rendererUUID,
                                                  const std::optional<QString>& url,
                                                  const std::optional<QString>& didl);
    ~KDRemoteHelper();
    KDRemoteHelper(const KDRemoteHelper&) = delete;
    KDRemoteHelper& operator=(const KDRemoteHelper&) = delete;

    State state() const { return m_state; }
    // Not owned; the owner clears it before it drops the session.
    KDRemoteHelperDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDRemoteHelperDelegate* delegate) { m_delegate = delegate; }
    qint64 duration() const { return m_duration; }
    QString rendererUUID() const { return m_rendererUUID; }
    QString url() const { return m_url; }
    std::optional<QString> didl() const { return m_didl; }
    qint32 rendererState() const { return m_rendererState; }
    bool isTicking() const { return m_updateTimer.isActive(); }

    // Paused: the frozen position; playing: the estimate; otherwise 0.
    qint64 position() const;

    void open();
    void togglePlayPause();
    void seek(qint64 seconds);
    void stop();
    // The screen that sent the commands closed: failures of the answers still
    // on their way are logged rather than shown. The next command the
    // session sends shows its failures again.
    void screenClosed() { m_screenClosed = true; }

    // The 1-second tick.
    void onUpdateTimer();

private:
    KDRemoteHelper(const QString& rendererUUID, const QString& url, const std::optional<QString>& didl);
    void setState(State state);
    // The error alert for a failed command, or only a log line when nobody
    // is left to read it (no owner, or the screen closed since).
    void showFailure(const QString& text) const;
    void openAnswer(bool ok);
    void firstPlayAnswer(bool ok);
    void pauseAnswer(bool ok);
    void resumeAnswer(bool ok);
    void positionAnswer(int position, int duration);
    void transportAnswer(const QString& state);
    void stopAnswer(bool ok);
    void rendererStateChanged(qint32 state);
    void stopWaitEnded();
    void anchorForPlay();

    State m_state = State::idle;
    KDRemoteHelperDelegate* m_delegate = nullptr;
    qint64 m_duration = 0;
    QString m_rendererUUID;
    QString m_url;
    std::optional<QString> m_didl;
    qint32 m_rendererState = -1;
    KDRendererTimer m_updateTimer;
    qint64 m_lastPosition = 0;
    double m_lastPositionUpdateTime = 0;
    bool m_getPositionInProgress = false;
    double m_lastStateUpdateTime = 0;
    bool m_getTransportStateInProgress = false;
    bool m_listening = false;
    bool m_screenClosed = false;
    KDRendererStopWait m_stopWait;
};
