#pragma once

#include "cast/KDRendererClock.h"
#include "cast/KDRendererStopWait.h"

#include <QString>

#include <memory>

class RemoteHelper;

// The owner of a video session (the remote video screen).
class RemoteHelperDelegate {
public:
    virtual ~RemoteHelperDelegate() = default;
    // The address could not be set on the renderer.
    virtual void rhPlaybackFailed() = 0;
    virtual void rhPlaybackStarted() = 0;
    // Paused, stopped, or Play failed.
    virtual void rhPlaybackStopped() = 0;
    virtual void rhPositionChanged(qint32 position, qint32 duration) = 0;
    // The video played to its end.
    virtual void rhNextItem() {}
    // The stop that deactivate() began is complete.
    virtual void rhCloseCompleted() {}
};

// Plays one video address on one DLNA renderer through KDDLNABrowser's
// renderer commands: SetAVTransportURI and Play on activate(), Pause, Seek,
// and Stop on deactivate(). Between the renderer's answers it estimates the
// position (the anchor plus the whole seconds since); a 1-second position
// tick reports the estimate and asks GetPositionInfo once the anchor is more
// than 5 s old, a 1-second state tick asks GetTransportInfo every 6 s or so
// and at every tick in the last 5 s of the video, so that "STOPPED" is seen
// as the end. A Play that fails after the end sets the address again and
// plays (renderers may let the address go at the end). Transport states
// from the renderer's events ("KDRendererStateChangedNotification") decide
// how a stop ends: at once when the renderer was idle, else with its next
// state report, or after KDRendererStopWait's bounded wait.
//
// Held by its owner through a shared pointer; every answer holds the session
// weakly, so answers that come after the owner let it go are dropped.
// Errors are shown as alerts ("Open command failed", "Play command failed",
// "Pause command failed"). A renderer that stalls may still carry out a Play
// or Pause whose answer was given up on, so before either is reported as
// failed the renderer's transport state is read again, and the command
// counts as done when the renderer is in the state it asked for. The estimate
// never runs past a known duration, and stands still while a Pause is
// waiting for its answer; once the Pause has landed (answered, found by the
// check, or seen by the state tick) the renderer's position is read again
// and shown, unless a Play followed. Main thread only; time from
// KDRendererClock.
class RemoteHelper : public std::enable_shared_from_this<RemoteHelper> {
public:
    static std::shared_ptr<RemoteHelper> initWithRenderer(const QString& renderer, const QString& url,
                                                          const QString& didl);
    ~RemoteHelper();
    RemoteHelper(const RemoteHelper&) = delete;
    RemoteHelper& operator=(const RemoteHelper&) = delete;

    QString renderer() const { return m_renderer; }
    QString url() const { return m_url; }
    QString didl() const { return m_didl; }
    RemoteHelperDelegate* delegate() const { return m_delegate; }
    void setDelegate(RemoteHelperDelegate* delegate) { m_delegate = delegate; }

    bool playing() const { return m_playing; }
    qint32 duration() const { return m_duration; }
    qint32 rendererState() const { return m_rendererState; }
    bool waitingStopState() const { return m_stopWait.isWaiting(); }
    // lastPosition plus the whole seconds since lastUpdateTime, at most the
    // duration once it is known; the position at the Pause while its answer
    // is awaited.
    qint32 estimatedPosition() const;

    void activate();
    void playPause();
    void play();
    void pause();
    void seek(qint32 seconds);
    // Stops both ticks and sends Stop.
    void deactivate();

    // The two 1-second ticks.
    void positionUpdateTimer();
    void stateUpdateTimer();

private:
    RemoteHelper(const QString& renderer, const QString& url, const QString& didl);
    static qint32 nowSeconds();

    void openResult(bool ok);
    void playResult(bool ok);
    // The answer to setting the address again after a Play that failed
    // once the video had ended.
    void reopenResult(bool ok);
    void pauseResult(bool ok);
    // The transport state read again after a Play or Pause that failed.
    void playCheckResult(const QString& state);
    void pauseCheckResult(const QString& state);
    // The renderer's place read once a Pause has landed.
    void pausedPositionResult(qint32 position, qint32 duration);
    void getPositionInfoResult(qint32 position, qint32 duration);
    void getTransportInfoResult(const QString& state);
    void stopResult(bool ok);
    void rendererStateChanged(qint32 state);
    void stopCompleted();

    QString m_renderer;
    QString m_url;
    QString m_didl;
    RemoteHelperDelegate* m_delegate = nullptr;
    bool m_playing = false;
    bool m_ended = false; // the renderer reported the end; it may have let the address go
    bool m_getPositionInProgress = false;
    bool m_getTransportStateInProgress = false;
    bool m_pausePending = false; // a Pause was sent and its answer (or the check after it) is awaited
    qint32 m_pausedAt = 0;       // the estimate when that Pause was sent
    qint32 m_lastUpdateTime = 0;
    qint32 m_lastPosition = 0;
    qint32 m_duration = 0;
    qint32 m_lastStateUpdateTime = 0;
    qint32 m_rendererState = -1;
    bool m_listening = false;
    KDRendererTimer m_positionTimer;
    KDRendererTimer m_stateTimer;
    KDRendererStopWait m_stopWait;
};
