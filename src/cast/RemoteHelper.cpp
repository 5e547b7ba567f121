#include "cast/RemoteHelper.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRendererSession.h"
#include "cast/KDRenderersList.h"
#include "platform/foundation/Localization.h"

#include <cmath>

std::shared_ptr<RemoteHelper> RemoteHelper::initWithRenderer(const QString& renderer, const QString& url,
                                                             const QString& didl)
{
    return std::shared_ptr<RemoteHelper>(new RemoteHelper(renderer, url, didl));
}

RemoteHelper::RemoteHelper(const QString& renderer, const QString& url, const QString& didl)
    : m_renderer(renderer)
    , m_url(url)
    , m_didl(didl)
    , m_positionTimer([this] { positionUpdateTimer(); })
    , m_stateTimer([this] { stateUpdateTimer(); })
    , m_stopWait([this] { stopCompleted(); })
{
}

RemoteHelper::~RemoteHelper()
{
    if (m_listening)
        rendersession::stopObservingRendererState(this);
}

qint32 RemoteHelper::nowSeconds()
{
    return qint32(std::floor(KDRendererClock::now()));
}

qint32 RemoteHelper::estimatedPosition() const
{
    qint32 position = m_pausePending ? m_pausedAt : m_lastPosition + (nowSeconds() - m_lastUpdateTime);
    // A renderer that stopped answering does not move the clock past the end.
    if (m_duration >= 1 && position > m_duration)
        position = m_duration;
    return position;
}

void RemoteHelper::activate()
{
    m_playing = false;
    m_duration = 0;
    m_lastPosition = 0;
    m_getPositionInProgress = false;
    m_getTransportStateInProgress = false;
    m_pausePending = false;
    m_rendererState = KDRenderersList::shared().stateForDLNARendererWithUUID(m_renderer);
    if (!m_listening) {
        m_listening = true;
        rendersession::observeRendererState(this,
            [this] { return m_renderer; },
            [this](qint32 state) { rendererStateChanged(state); });
    }
    KDDLNABrowser::shared().open(m_renderer, m_url, m_didl,
        rendersession::answer(weak_from_this(), &RemoteHelper::openResult));
}

void RemoteHelper::openResult(bool ok)
{
    if (ok) {
        play();
        return;
    }
    rendersession::showFailure(m_delegate != nullptr, "[RemoteHelper]",
                               foundation::localized("Open command failed"));
    if (m_delegate)
        m_delegate->rhPlaybackFailed();
}

void RemoteHelper::playPause()
{
    if (m_playing)
        pause();
    else
        play();
}

void RemoteHelper::play()
{
    KDDLNABrowser::shared().play(m_renderer, rendersession::answer(weak_from_this(), &RemoteHelper::playResult));
}

void RemoteHelper::pause()
{
    if (m_playing && !m_pausePending) {
        m_pausedAt = estimatedPosition();
        m_pausePending = true;
    }
    KDDLNABrowser::shared().pause(m_renderer, rendersession::answer(weak_from_this(), &RemoteHelper::pauseResult));
}

void RemoteHelper::playResult(bool ok)
{
    if (!ok && m_ended) {
        // Some renderers (gmediarender) let the address go when a stream
        // ends, so a bare Play fails after the end: the address is set
        // again, then Play, once.
        m_ended = false;
        KDDLNABrowser::shared().open(m_renderer, m_url, m_didl,
            rendersession::answer(weak_from_this(), &RemoteHelper::reopenResult));
        return;
    }
    m_ended = false;
    if (!ok) {
        // The renderer may have played all the same once it answered again.
        KDDLNABrowser::shared().getTransportInfo(m_renderer,
            rendersession::answer(weak_from_this(), &RemoteHelper::playCheckResult));
        return;
    }
    m_pausePending = false;
    m_playing = true;
    if (m_delegate)
        m_delegate->rhPlaybackStarted();
    // The estimate goes on from the position held before; the first requests
    // leave about two seconds after playback starts or resumes.
    const qint32 now = nowSeconds();
    m_lastPosition -= 3;
    m_lastUpdateTime = now - 3;
    m_positionTimer.start(1.0);
    m_lastStateUpdateTime = now - 3;
    m_stateTimer.start(1.0);
}

void RemoteHelper::reopenResult(bool ok)
{
    if (ok)
        play();
    else
        playResult(false);
}

void RemoteHelper::playCheckResult(const QString& state)
{
    if (m_playing)
        return; // the state tick saw it play in the meantime
    if (state == QLatin1String("PLAYING")) {
        playResult(true);
        return;
    }
    m_playing = false;
    rendersession::showFailure(m_delegate != nullptr, "[RemoteHelper]",
                               foundation::localized("Play command failed"));
    if (m_delegate)
        m_delegate->rhPlaybackStopped();
}

void RemoteHelper::pauseResult(bool ok)
{
    if (!ok) {
        // The renderer may have paused all the same once it answered again.
        KDDLNABrowser::shared().getTransportInfo(m_renderer,
            rendersession::answer(weak_from_this(), &RemoteHelper::pauseCheckResult));
        return;
    }
    m_lastPosition = estimatedPosition(); // frozen; the anchor time stays
    m_pausePending = false;
    m_playing = false;
    if (m_delegate)
        m_delegate->rhPlaybackStopped();
    // The estimate runs on between the renderer's answers, and a Pause that
    // was long on its way stopped the renderer elsewhere: its place is read
    // once more now that it holds still.
    KDDLNABrowser::shared().getPositionInfo(m_renderer,
        rendersession::answer(weak_from_this(), &RemoteHelper::pausedPositionResult));
}

void RemoteHelper::pausedPositionResult(qint32 position, qint32 duration)
{
    // A Play (or a Pause sent again) since: the answer is of another moment.
    if (position < 0 || duration < 0 || m_playing || m_pausePending)
        return;
    m_lastPosition = position;
    if (duration > 0)
        m_duration = duration;
    if (m_delegate)
        m_delegate->rhPositionChanged(position, m_duration);
}

void RemoteHelper::pauseCheckResult(const QString& state)
{
    if (!m_pausePending)
        return; // settled in the meantime (the state tick saw the pause, or a Play followed)
    if (state == QLatin1String("PAUSED_PLAYBACK")) {
        pauseResult(true);
        return;
    }
    // The estimate goes on as if the Pause had never been sent.
    m_pausePending = false;
    m_playing = true;
    if (state == QLatin1String("STOPPED"))
        return; // the video ended meanwhile: the state tick reports the end
    rendersession::showFailure(m_delegate != nullptr, "[RemoteHelper]",
                               foundation::localized("Pause command failed"));
    if (m_delegate)
        m_delegate->rhPlaybackStarted();
}

void RemoteHelper::seek(qint32 seconds)
{
    m_lastPosition = seconds - 4;
    m_lastUpdateTime = nowSeconds() - 3;
    if (m_pausePending)
        m_pausedAt = m_lastPosition + 3;
    KDDLNABrowser::shared().seek(m_renderer, seconds, nullptr);
}

void RemoteHelper::positionUpdateTimer()
{
    if (!m_playing)
        return;
    if (m_delegate)
        m_delegate->rhPositionChanged(estimatedPosition(), m_duration);
    if (m_getPositionInProgress || nowSeconds() - m_lastUpdateTime <= 5)
        return;
    m_getPositionInProgress = true;
    KDDLNABrowser::shared().getPositionInfo(m_renderer,
        rendersession::answer(weak_from_this(), &RemoteHelper::getPositionInfoResult));
}

void RemoteHelper::getPositionInfoResult(qint32 position, qint32 duration)
{
    m_getPositionInProgress = false;
    if (position < 0 || duration < 0 || !m_playing)
        return;
    m_lastPosition = position;
    m_duration = duration;
    m_lastUpdateTime = nowSeconds();
    if (m_delegate)
        m_delegate->rhPositionChanged(position, duration);
}

void RemoteHelper::stateUpdateTimer()
{
    if (m_getTransportStateInProgress)
        return;
    const double now = KDRendererClock::now();
    bool ask = double(nowSeconds() - m_lastStateUpdateTime) > 5;
    if (!ask && m_duration >= 1 && m_playing) {
        const double estimate = m_lastPosition + (now - m_lastUpdateTime);
        ask = m_duration - estimate < 5;
    }
    if (!ask)
        return;
    m_getTransportStateInProgress = true;
    KDDLNABrowser::shared().getTransportInfo(m_renderer,
        rendersession::answer(weak_from_this(), &RemoteHelper::getTransportInfoResult));
}

void RemoteHelper::getTransportInfoResult(const QString& state)
{
    m_getTransportStateInProgress = false;
    m_lastStateUpdateTime = nowSeconds();
    if (state.isNull())
        return;
    if (state == QLatin1String("PLAYING") && !m_playing) {
        playResult(true); // started from elsewhere
    } else if (state == QLatin1String("STOPPED") && m_playing) {
        m_playing = false;
        m_ended = true;
        m_lastPosition = 0;
        m_stateTimer.stop(); // the position tick goes on and does nothing while stopped
        if (m_delegate) {
            m_delegate->rhPlaybackStopped();
            m_delegate->rhPositionChanged(0, m_duration);
        }
        if (m_delegate)
            m_delegate->rhNextItem();
    } else if (state == QLatin1String("PAUSED_PLAYBACK") && m_playing) {
        pauseResult(true);
    }
}

void RemoteHelper::deactivate()
{
    m_positionTimer.stop();
    m_stateTimer.stop();
    m_stopWait.cancel();
    if (!KDDLNABrowser::hasShared()) { // the program is ending: nothing is left to command
        stopCompleted();
        return;
    }
    KDDLNABrowser::shared().stop(m_renderer, rendersession::answer(weak_from_this(), &RemoteHelper::stopResult));
}

void RemoteHelper::stopResult(bool ok)
{
    if (ok && m_rendererState != KDDLNARendererStateUnknown && m_rendererState != KDDLNARendererStateStopped) {
        m_stopWait.begin(m_renderer);
        return;
    }
    m_stopWait.cancel();
    stopCompleted();
}

void RemoteHelper::rendererStateChanged(qint32 state)
{
    m_rendererState = state;
    m_stopWait.finish(); // any state the renderer reports ends the wait
}

void RemoteHelper::stopCompleted()
{
    if (m_delegate)
        m_delegate->rhCloseCompleted();
}
