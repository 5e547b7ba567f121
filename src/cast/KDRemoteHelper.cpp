/*
 * Drives one track on one renderer through a state machine, sending commands to the DLNA browser
 * and moving on when their answers arrive. open() leads from idle through activating to playing,
 * from where the session pauses, finishes or is stopped by way of deactivating. A one-second tick
 * reports an estimated position and polls the renderer for the real position and transport state.
 * Answers can arrive after stop() was called, so the handlers check m_state before they act on
 * them.
 */
#include "cast/KDRemoteHelper.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRendererSession.h"
#include "cast/KDRenderersList.h"
#include "platform/foundation/Localization.h"

#include <cmath>

std::shared_ptr<KDRemoteHelper> KDRemoteHelper::create(const std::optional<QString>& rendererUUID,
                                                       const std::optional<QString>& url,
                                                       const std::optional<QString>& didl)
{
    // Callers must expect null: without a renderer or an address there is no session. The metadata
    // may be missing.
    if (!rendererUUID || rendererUUID->isEmpty() || !url || url->isEmpty())
        return nullptr;
    return std::shared_ptr<KDRemoteHelper>(new KDRemoteHelper(*rendererUUID, *url, didl));
}

KDRemoteHelper::KDRemoteHelper(const QString& rendererUUID, const QString& url, const std::optional<QString>& didl)
    : m_rendererUUID(rendererUUID)
    , m_url(url)
    , m_didl(didl)
    , m_updateTimer([this] { onUpdateTimer(); })
    , m_stopWait([this] { stopWaitEnded(); })
{
}

KDRemoteHelper::~KDRemoteHelper()
{
    if (m_listening)
        rendersession::stopObservingRendererState(this);
}

qint64 KDRemoteHelper::position() const
{
    switch (m_state) {
    case State::paused:
        return m_lastPosition;
    case State::playing:
        // Estimates the position between polls by adding the whole seconds since the last anchor:
        // 40 anchored 7.8 seconds ago gives 47.
        return m_lastPosition + qint64(std::trunc(KDRendererClock::now() - m_lastPositionUpdateTime));
    default:
        return 0;
    }
}

void KDRemoteHelper::showFailure(const QString& text) const
{
    // Without an owner the session was let go; an answer for it is old news.
    rendersession::showFailure(m_delegate && !m_screenClosed, "[KDRemoteHelper]", text);
}

void KDRemoteHelper::setState(State state)
{
    // The state is stored before the delegate is told, so a delegate that asks for state or
    // position sees the new one.
    m_state = state;
    // Whatever stopped the tick before (a "STOPPED" while paused), playing
    // always has it running, so that position and end detection go on.
    if (state == State::playing && !m_updateTimer.isActive())
        m_updateTimer.start(1.0);
    if (m_delegate)
        m_delegate->remoteHelperStateChanged();
}

void KDRemoteHelper::open()
{
    if (m_state != State::idle)
        return;
    m_screenClosed = false;
    setState(State::activating);
    // Takes the state known now, so that stopAnswer has a value to judge by even if no change is
    // observed later.
    m_rendererState = KDRenderersList::shared().stateForDLNARendererWithUUID(m_rendererUUID);
    if (!m_listening) {
        m_listening = true;
        rendersession::observeRendererState(this,
            [this] { return m_rendererUUID; },
            [this](qint32 state) { rendererStateChanged(state); });
    }
    KDDLNABrowser::shared().open(m_rendererUUID, m_url, m_didl.value_or(QString()),
        rendersession::answer(weak_from_this(), &KDRemoteHelper::openAnswer));
}

void KDRemoteHelper::openAnswer(bool ok)
{
    // stop() sends nothing while activating, so this answer ends the session, whether or not the
    // address was accepted.
    if (m_state == State::deactivating) { // stopped while activating
        setState(State::stopped);
        return;
    }
    if (ok) {
        KDDLNABrowser::shared().play(m_rendererUUID,
            rendersession::answer(weak_from_this(), &KDRemoteHelper::firstPlayAnswer));
        return;
    }
    showFailure(foundation::localized("Open command failed"));
    setState(State::failed);
}

void KDRemoteHelper::anchorForPlay()
{
    const double now = KDRendererClock::now();
    // Moving both values back by 3 leaves position() unchanged but makes the anchor look older, so
    // the next poll comes sooner. Position 40 at time 100 becomes 37 at time 97: still 40 now, and
    // the 5-second limit is passed just after 102 instead of 105.
    m_lastPosition -= 3;
    m_lastPositionUpdateTime = now - 3;
}

void KDRemoteHelper::firstPlayAnswer(bool ok)
{
    // Stopped while the play command was under way: the renderer may have started by now, so the
    // stop command goes out here and stopAnswer completes it.
    if (m_state == State::deactivating) {
        KDDLNABrowser::shared().stop(m_rendererUUID,
            rendersession::answer(weak_from_this(), &KDRemoteHelper::stopAnswer));
        return;
    }
    if (!ok) {
        KDDLNABrowser::shared().stop(m_rendererUUID, nullptr);
        showFailure(foundation::localized("Play command failed"));
        setState(State::failed);
        return;
    }
    m_lastPosition = 0;
    anchorForPlay();
    // Brings the first transport poll forward in the same way.
    m_lastStateUpdateTime = KDRendererClock::now() - 3;
    m_updateTimer.start(1.0);
    setState(State::playing);
}

void KDRemoteHelper::togglePlayPause()
{
    if (m_state != State::playing && m_state != State::paused)
        return;
    m_screenClosed = false;
    if (m_state == State::playing)
        KDDLNABrowser::shared().pause(m_rendererUUID,
            rendersession::answer(weak_from_this(), &KDRemoteHelper::pauseAnswer));
    else
        KDDLNABrowser::shared().play(m_rendererUUID,
            rendersession::answer(weak_from_this(), &KDRemoteHelper::resumeAnswer));
}

void KDRemoteHelper::pauseAnswer(bool ok)
{
    if (!ok) {
        showFailure(foundation::localized("Pause command failed"));
        return;
    }
    // Adds the time played to m_lastPosition before the state changes, because position() returns
    // that field as it is while paused.
    m_lastPosition = m_lastPosition + qint64(std::trunc(KDRendererClock::now() - m_lastPositionUpdateTime));
    setState(State::paused);
}

void KDRemoteHelper::resumeAnswer(bool ok)
{
    if (!ok) {
        showFailure(foundation::localized("Play command failed"));
        return;
    }
    // Restarts the clock from the paused position; otherwise the length of the pause would count
    // as played time.
    anchorForPlay();
    setState(State::playing);
}

void KDRemoteHelper::seek(qint64 seconds)
{
    // Shows the target at once without waiting for an answer: seek(90) stores 87 as of 3 seconds
    // ago, which reads as 90 while playing.
    m_lastPosition = seconds - 3;
    m_lastPositionUpdateTime = KDRendererClock::now() - 3;
    KDDLNABrowser::shared().seek(m_rendererUUID, qint32(seconds), nullptr);
}

void KDRemoteHelper::onUpdateTimer()
{
    if (m_state != State::playing)
        return;
    if (m_delegate)
        m_delegate->remoteHelperPositionChanged(position(), m_duration);
    const double now = KDRendererClock::now();
    if (!m_getPositionInProgress && now - m_lastPositionUpdateTime > 5) {
        m_getPositionInProgress = true;
        KDDLNABrowser::shared().getPositionInfo(m_rendererUUID,
            rendersession::answer(weak_from_this(), &KDRemoteHelper::positionAnswer));
    }
    // Polls about every 5 seconds, but on each tick near the end, so the end is noticed quickly:
    // with a duration of 200 that starts at position 196. A duration of 0 is unknown and never
    // counts as near the end.
    if (!m_getTransportStateInProgress
        && (now - m_lastStateUpdateTime > 5
            || (m_duration >= 1 && m_state == State::playing && m_duration - position() <= 4))) {
        m_getTransportStateInProgress = true;
        KDDLNABrowser::shared().getTransportInfo(m_rendererUUID,
            rendersession::answer(weak_from_this(), &KDRemoteHelper::transportAnswer));
    }
}

void KDRemoteHelper::positionAnswer(int position, int duration)
{
    // Cleared before any return, since a flag left set would block all later position polls.
    m_getPositionInProgress = false;
    if (m_state != State::playing || position < 0 || duration < 0)
        return;
    m_duration = duration;
    m_lastPosition = position;
    m_lastPositionUpdateTime = KDRendererClock::now();
}

void KDRemoteHelper::transportAnswer(const QString& state)
{
    m_getTransportStateInProgress = false;
    m_lastStateUpdateTime = KDRendererClock::now();
    // No state was reported; the time noted above delays the next regular try by 5 seconds.
    if (state.isNull())
        return;
    if (state == QLatin1String("PLAYING")) {
        if (m_state == State::paused)
            setState(State::playing);
    } else if (state == QLatin1String("STOPPED")) {
        m_updateTimer.stop();
        // The one place where a session becomes finished: a stop reported while playing is taken
        // as the track's end. While deactivating, no report here changes the state.
        if (m_state == State::playing)
            setState(State::finished);
    } else if (state == QLatin1String("PAUSED_PLAYBACK")) {
        if (m_state == State::playing)
            setState(State::paused);
    }
}

void KDRemoteHelper::stop()
{
    m_updateTimer.stop();
    // Remembered because setState overwrites it, and a session still activating must not send a
    // stop yet.
    const State was = m_state;
    setState(State::deactivating);
    if (was == State::activating)
        return; // the SetAVTransportURI answer completes the stop
    if (!KDDLNABrowser::hasShared()) { // the program is ending: nothing is left to command
        setState(State::stopped);
        return;
    }
    KDDLNABrowser::shared().stop(m_rendererUUID, rendersession::answer(weak_from_this(), &KDRemoteHelper::stopAnswer));
}

void KDRemoteHelper::stopAnswer(bool ok)
{
    // The renderer's own state change may have completed the stop before this answer came.
    if (m_state != State::deactivating)
        return;
    // A refused stop also ends the session, so whoever waits for "stopped" is not left hanging. If
    // the renderer still seems active, the wait begins, ended by rendererStateChanged or
    // stopWaitEnded.
    if (!ok || m_rendererState == KDDLNARendererStateUnknown || m_rendererState == KDDLNARendererStateStopped) {
        setState(State::stopped);
        return;
    }
    m_stopWait.begin(m_rendererUUID);
}

void KDRemoteHelper::rendererStateChanged(qint32 state)
{
    // Kept in every state, as stopAnswer later decides by the latest value.
    m_rendererState = state;
    if (m_state == State::deactivating
        && (state == KDDLNARendererStateUnknown || state == KDDLNARendererStateStopped)) {
        m_stopWait.cancel();
        setState(State::stopped);
    }
}

void KDRemoteHelper::stopWaitEnded()
{
    if (m_state == State::deactivating)
        setState(State::stopped);
}
