// The engine player's controls: loading the views (KDVLCVideoPlayerControlsView
// builds and places them), showing and hiding the controls, the position
// slider, the buttons, taps, double taps, swipes and keys.
#include "player/video/KDVLCVideoPlayer.h"
#include "player/video/KDVLCVideoPlayerControlsView.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KDVLCVideoPlayerSettings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

int storedInteger(const char* key)
{
    // The value is narrowed to int because the rawValue lookups of the settings take one; callers
    // must still expect a number that matches no case.
    return int(foundation::UserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(key)));
}

// The double-tap function; none for a stored value that names no case.
std::optional<KDVLCVideoPlayerSettings::DoubleTapType> doubleTapType()
{
    return KDVLCVideoPlayerSettings::doubleTapTypeFromRawValue(storedInteger(KDVLCVideoPlayerSettings::kDoubleTapKey));
}

// Seconds of a swipe jump; none when swipes are off.
std::optional<int> swipeSeconds()
{
    using Settings = KDVLCVideoPlayerSettings;
    // A stored number that names no case falls back to sec10 instead of switching swipes off. The
    // result is empty only when seconds() has no value for the chosen case, and the callers then
    // do nothing.
    const Settings::SwipeTime time =
        Settings::swipeTimeFromRawValue(storedInteger(Settings::kSwipeKey)).value_or(Settings::SwipeTime::sec10);
    return Settings::seconds(time);
}

bool swipeDirectionReversed()
{
    using Settings = KDVLCVideoPlayerSettings;
    // An unrecognised stored number gives an empty optional, which compares unequal to reversed,
    // so the normal direction applies.
    return Settings::swipeDirectionFromRawValue(storedInteger(Settings::kSwipeDirectionKey))
        == Settings::SwipeDirection::reversed;
}

} // namespace

// ---------------------------------------------------------------------------
// Views

QWidget* KDVLCVideoPlayer::loadView()
{
    auto* root = new QWidget;
    // The controls view builds all its widgets into root in its constructor, so it has to exist
    // before the connections and tooltips below reach for the buttons.
    m_controls = std::make_unique<KDVLCVideoPlayerControlsView>(root);
    connect(closeButton(), &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::dismiss);
    connect(resizeButton(), &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::toggleFullscreen);
    connect(backwardButton(), &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::goBackward);
    connect(playOrPauseButton(), &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::togglePlayOrPause);
    connect(forwardButton(), &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::goForward);
    connect(audioSettingsButton(), &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::showAudioAndSubtitleSettings);
    connect(volumeBoostButton(), &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::changeVolumeBoostMode);
    // The buttons show icons alone: each names its action on hover (the
    // jump buttons with their step, set with their titles).
    closeButton()->setToolTip(tr("Close"));
    resizeButton()->setToolTip(tr("Fit or fill the screen"));
    playOrPauseButton()->setToolTip(tr("Play and pause"));
    audioSettingsButton()->setToolTip(tr("Audio and subtitle settings"));
    volumeBoostButton()->setToolTip(tr("Volume boost"));
    return root;
}


// Runs once the widgets of loadView() exist: ties the slider to its labels, shows the stored
// settings on the buttons and sets up the gestures. Only the boost button is brought up to date
// here; the engine's volume is not touched.
void KDVLCVideoPlayer::viewDidLoad()
{
    KDPullToDismissViewController::viewDidLoad();

    positionSlider()->setDelegate(this);
    positionSlider()->setPlayedTimeLabel(playedTimeLabel());
    positionSlider()->setRemainingTimeLabel(remainingTimeLabel());

    // Setting the check mark from code swaps the button's picture without running
    // changeVolumeBoostMode(), which is connected to the click alone.
    volumeBoostButton()->setChecked(volumeBoost());
    updateJumpButtonTitles();

    auto* tap = new ui::TapGestureRecognizer(gesturesView());
    tap->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            toggleHUDVisibility();
    });
    auto* doubleTap = new ui::TapGestureRecognizer(gesturesView());
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            handleDoubleTap(r->locationInView(playbackView()));
    });
    auto* leftSwipe = new ui::SwipeGestureRecognizer(gesturesView());
    leftSwipe->setDirection(ui::SwipeGestureRecognizer::Left);
    leftSwipe->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            handleLeftSwipeGesture();
    });
    auto* rightSwipe = new ui::SwipeGestureRecognizer(gesturesView());
    rightSwipe->setDirection(ui::SwipeGestureRecognizer::Right);
    rightSwipe->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            handleRightSwipeGesture();
    });
    // A single tap waits until the other three have failed. Without this the first tap of a double
    // tap would already toggle the controls, and a swipe could do so too.
    for (ui::GestureRecognizer* other : {static_cast<ui::GestureRecognizer*>(doubleTap),
                                         static_cast<ui::GestureRecognizer*>(leftSwipe),
                                         static_cast<ui::GestureRecognizer*>(rightSwipe)})
        tap->requireGestureRecognizerToFail(other);

    // The pull-down that closes the screen starts on the gestures view too,
    // once neither a double tap nor a swipe can be meant.
    ui::PanGestureRecognizer* pull = pullToDismissGestureRecognizer();
    pull->setView(gesturesView());
    pull->requireGestureRecognizerToFail(doubleTap);
    pull->requireGestureRecognizerToFail(leftSwipe);
    pull->requireGestureRecognizerToFail(rightSwipe);

    // On a desktop the pointer shows the controls: moves over the picture
    // reach the gestures view, and the bars say when the pointer rests on them.
    gesturesView()->setMouseTracking(true);
    gesturesView()->installEventFilter(this);
    topView()->installEventFilter(this);
    HUDView()->installEventFilter(this);

    installPictureObservers();
}

// Recomputes every frame from the current size and insets. setHUDVisibility() calls this directly
// as well, so it must stay repeatable and must not change the visibility itself.
void KDVLCVideoPlayer::viewDidLayoutSubviews()
{
    layoutPlaybackView();
    m_controls->layout(ui::Device::safeAreaInsets());
}


bool KDVLCVideoPlayer::eventFilter(QObject* watched, QEvent* event)
{
    // isViewLoaded() leads each of these tests, so the view accessors are compared only once the
    // views exist. Apart from a key that was handled, every event still goes on to the base class.
    if (isViewLoaded() && watched == gesturesView() && event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        // Drags and mouse moves synthesized from touches are left out: only a free-moving pointer
        // brings up the controls, and touch keeps its tap to toggle them.
        if (move->buttons() == Qt::NoButton && move->source() == Qt::MouseEventNotSynthesized)
            pointerMoved(gesturesView()->mapTo(view(), move->position()));
    } else if (isViewLoaded() && (watched == topView() || watched == HUDView())) {
        // Entering a bar counts only when m_pointerMovedHere is set, which pointerMoved() does. A
        // bar that merely appears under a resting pointer therefore doesn't hold the controls
        // open.
        if (event->type() == QEvent::Enter)
            m_pointerOnControls = m_pointerMovedHere;
        else if (event->type() == QEvent::Leave)
            m_pointerOnControls = false;
    } else if (isViewLoaded() && watched == view()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (handleKey(key->key(), key->modifiers())) {
                key->accept();
                return true;
            }
        } else if (event->type() == QEvent::Show) {
            // The screen takes the keyboard so that its keys work at once.
            view()->setFocus(Qt::OtherFocusReason);
        }
    }
    return KDPullToDismissViewController::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Controls visibility and the hide timer

void KDVLCVideoPlayer::toggleHUDVisibility()
{
    setHUDVisibility(!m_hudVisibility, true);
}

// The one place where the visibility flag, the fades and the hide timer change together. Before
// the view is loaded only the flag is stored. Hiding also fades out the small volume bar, which
// hideHudTimerFired() relies on.
void KDVLCVideoPlayer::setHUDVisibility(bool visible, bool animated)
{
    m_hudVisibility = visible;
    if (!isViewLoaded())
        return;
    m_controls->setBarsVisible(visible, animated ? 0.3 : 0);
    if (visible)
        scheduleHUDHide();
    else
        cancelHUDHide();
    // Status bar and home indicator follow prefersStatusBarHidden() and
    // prefersHomeIndicatorAutoHidden(); the desktop shows neither.
    viewDidLayoutSubviews();
}

void KDVLCVideoPlayer::pointerMoved(const QPointF& position)
{
    // Hidden bars let the pointer through to the gestures view: a move that
    // shows them may already be on one.
    m_pointerMovedHere = true;
    m_pointerOnControls = pointerOnBars(position);
    // Three cases: hidden bars are shown, which starts the wait; a running timer is restarted with
    // its own interval, 3 seconds, or 2 when showSimpleVolumeView() set it; with no timer running,
    // scheduleHUDHide() decides whether one is due.
    if (!m_hudVisibility)
        setHUDVisibility(true, true);
    else if (m_hideHudTimer && m_hideHudTimer->isActive())
        m_hideHudTimer->start(); // the same wait again, without a new timer per move
    else
        scheduleHUDHide();
}

// The position must be in the root view's coordinates, since geometry() is relative to the parent
// and both bars are children of the root. Fading leaves the geometry alone, so this also works for
// hidden bars.
bool KDVLCVideoPlayer::pointerOnBars(const QPointF& position) const
{
    const QPoint at = position.toPoint();
    return (topView() && topView()->geometry().contains(at)) || (HUDView() && HUDView()->geometry().contains(at));
}

// Drops any pending timer, then starts a 3 second one unless the controls should stay: with a
// second window, without a player, while paused or while the slider is being dragged. In those
// cases the call amounts to a plain cancel, so callers may use it after any action.
void KDVLCVideoPlayer::scheduleHUDHide()
{
    cancelHUDHide();
    if (m_secondWindow || !vlcPlayer() || !vlcPlayer()->isPlaying())
        return;
    if (positionSlider() && positionSlider()->editInProgress())
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(3000);
    connect(timer, &QTimer::timeout, this, &KDVLCVideoPlayer::hideHudTimerFired);
    m_hideHudTimer = timer;
    timer->start();
}

// May be called with no timer pending. The timer goes through deleteLater() because
// hideHudTimerFired() calls this from the timer's own timeout signal, where deleting the sender at
// once would pull it from under the running emission.
void KDVLCVideoPlayer::cancelHUDHide()
{
    if (m_hideHudTimer) {
        m_hideHudTimer->stop();
        m_hideHudTimer->deleteLater();
    }
    m_hideHudTimer = nullptr;
}

// Shared end of both waits, the 3 seconds of scheduleHUDHide() and the 2 seconds of
// showSimpleVolumeView(). The flag tells them apart: with the bars up they are hidden, with the
// bars down only the small volume bar is left to fade.
void KDVLCVideoPlayer::hideHudTimerFired()
{
    cancelHUDHide();
    if (m_hudVisibility) {
        if (m_secondWindow || !vlcPlayer())
            return;
        // Asked again because playback may have paused during the wait. A pointer resting on a bar
        // earns another full wait, repeated until it leaves.
        if (vlcPlayer()->isPlaying()) {
            if (m_pointerOnControls)
                scheduleHUDHide();
            else
                setHUDVisibility(false, true);
        }
        return;
    }
    if (m_controls && m_controls->simpleVolumeShown())
        setHUDVisibility(false, true);
}

// Shows the small volume bar and replaces the pending timer with a 2 second one. It doesn't ask
// whether the player is playing, so with the main bars hidden the small one also goes away during
// a pause. With a second window no timer starts.
void KDVLCVideoPlayer::showSimpleVolumeView()
{
    if (!isViewLoaded())
        return;
    m_controls->showSimpleVolume();
    cancelHUDHide();
    if (m_secondWindow)
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(2000);
    connect(timer, &QTimer::timeout, this, &KDVLCVideoPlayer::hideHudTimerFired);
    m_hideHudTimer = timer;
    timer->start();
}

// ---------------------------------------------------------------------------
// Play, pause, jumps and the volume boost

void KDVLCVideoPlayer::togglePlayOrPause()
{
    // A missing player takes the same branch as a paused one, so resumePlayback() has to cope with
    // both.
    if (vlcPlayer() && vlcPlayer()->isPlaying())
        pausePlayback();
    else
        resumePlayback();
}

bool KDVLCVideoPlayer::remoteTogglePlayOrPause()
{
    togglePlayOrPause();
    return true;
}

// Moves by the given seconds in one of two ways: the engine does it when the media has a length,
// otherwise the step becomes a fraction of the slider's duration. With no player, or neither
// length nor duration, nothing happens.
void KDVLCVideoPlayer::jump(int seconds, bool forward)
{
    vlc::MediaPlayer* player = vlcPlayer();
    if (!player)
        return;
    // A paused engine reports no time until it plays again: the controls
    // show the place jumped to themselves.
    const bool playing = player->isPlaying();
    const std::shared_ptr<vlc::Media> media = player->media();
    const qint64 length = media ? media->lengthMs() : 0;
    if (length > 0) {
        const vlc::Time target = forward ? player->jumpForward(seconds) : player->jumpBackward(seconds);
        if (!playing && target.hasValue())
            showPlace(target.intValue(), length);
        return;
    }
    // Without a length the jump moves the position by the slider's duration;
    // before that is known there is nothing to measure the step against.
    const int duration = positionSlider() ? positionSlider()->duration() : 0;
    if (duration <= 0)
        return;
    // With a duration of 120, a jump of 30 is a step of 0.25: from position 0.5 forward it lands
    // on 0.75, and showPlace() gets 90000 of 120000 ms. From 0.9 the clamp stops it at 1.0.
    const float step = float(seconds) / float(duration);
    const float position = std::clamp(player->position() + (forward ? step : -step), 0.0f, 1.0f);
    player->setPosition(position);
    if (!playing)
        showPlace(qint64(double(position) * duration * 1000.0), qint64(duration) * 1000);
}

void KDVLCVideoPlayer::showPlace(qint64 timeMs, qint64 lengthMs)
{
    // A zero length would make the division below meaningless.
    if (lengthMs <= 0)
        return;
    // The remaining time is passed as a negative value: 90000 of 120000 ms gives -30000 and a
    // position of 0.75.
    updateSlider(vlc::Time(timeMs), vlc::Time(timeMs - lengthMs), float(double(timeMs) / double(lengthMs)));
}

void KDVLCVideoPlayer::goForward()
{
    jump(KDVLCVideoPlayerSettings::rewindSeconds(), true);
    // Restarts the wait, so the controls don't vanish between repeated presses.
    scheduleHUDHide();
}

void KDVLCVideoPlayer::goBackward()
{
    jump(KDVLCVideoPlayerSettings::rewindSeconds(), false);
    scheduleHUDHide();
}

// Puts the configured step on both jump buttons, short in the picture and in full in the tooltip.
// Before the view is loaded it does nothing; viewDidLoad() calls it again.
void KDVLCVideoPlayer::updateJumpButtonTitles()
{
    if (!isViewLoaded())
        return;
    // These steps must stay in the same order as both name lists, because the index found here
    // selects from each. A step that isn't listed shows the name for 30, index 2.
    static const QList<int> steps = {10, 20, 30, 60, 120, 300};
    const QStringList names = KDVLCVideoPlayerSettings::rewindTimeCompactNames();
    const int index = int(steps.indexOf(KDVLCVideoPlayerSettings::rewindSeconds()));
    const int shown = index < 0 ? int(steps.indexOf(30)) : index;
    const QString title = names.value(shown);
    m_controls->setJumpTitle(title);
    const QString step = KDVLCVideoPlayerSettings::rewindTimeNames().value(shown);
    backwardButton()->setToolTip(tr("Backward %1").arg(step));
    forwardButton()->setToolTip(tr("Forward %1").arg(step));
}

bool KDVLCVideoPlayer::volumeBoost()
{
    return foundation::UserDefaults::standardUserDefaults().boolForKey(
        QString::fromLatin1(KDVLCVideoPlayerSettings::kVolumeBoostKey));
}

void KDVLCVideoPlayer::changeVolumeBoostMode()
{
    // The button doesn't toggle itself on a click, so the stored setting is the one source of
    // truth: it is flipped and saved first, then the button and the player follow. Without a
    // player the new value is only stored.
    const bool boost = !volumeBoost();
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(boost, QString::fromLatin1(KDVLCVideoPlayerSettings::kVolumeBoostKey));
    defaults.synchronize();
    if (volumeBoostButton())
        volumeBoostButton()->setChecked(boost);
    if (vlcPlayer())
        vlcPlayer()->setVolume(boost ? 1000 : 100);
    scheduleHUDHide();
}

// ---------------------------------------------------------------------------
// Swipes, double taps and keys

void KDVLCVideoPlayer::handleRightSwipeGesture()
{
    // Double taps seek in that mode; swipes stay free.
    if (doubleTapType() == KDVLCVideoPlayerSettings::DoubleTapType::fastForwardRewind)
        return;
    // The direction setting is applied here and in handleLeftSwipeGesture() alone. Keys and double
    // taps call swipeRight() and swipeLeft() directly and keep their direction.
    if (swipeDirectionReversed())
        swipeLeft();
    else
        swipeRight();
}

void KDVLCVideoPlayer::handleLeftSwipeGesture()
{
    if (doubleTapType() == KDVLCVideoPlayerSettings::DoubleTapType::fastForwardRewind)
        return;
    if (swipeDirectionReversed())
        swipeRight();
    else
        swipeLeft();
}

// Jumps forward and shows the arrows, whichever input asked for it: a swipe, a double tap or a
// key. With no step or no player it returns before the animation, so no arrow claims a jump that
// didn't happen.
void KDVLCVideoPlayer::swipeRight()
{
    const std::optional<int> seconds = swipeSeconds();
    if (!seconds || !vlcPlayer())
        return;
    jump(*seconds, true);
    showSwipeAnimation(true);
}

void KDVLCVideoPlayer::swipeLeft()
{
    const std::optional<int> seconds = swipeSeconds();
    if (!seconds || !vlcPlayer())
        return;
    jump(*seconds, false);
    showSwipeAnimation(false);
}

void KDVLCVideoPlayer::handleDoubleTap(const QPointF& locationInPlaybackView)
{
    using Type = KDVLCVideoPlayerSettings::DoubleTapType;
    // A stored number that names no case acts as play and pause here, while the swipe handlers see
    // it as a mode that leaves swipes free.
    switch (doubleTapType().value_or(Type::playPause)) {
    case Type::off:
        return;
    case Type::playPause:
        // The animation shows the action just taken, hence false after pausing and true after
        // resuming.
        if (vlcPlayer() && vlcPlayer()->isPlaying()) {
            pausePlayback();
            showPlayPauseAnimation(false);
        } else {
            resumePlayback();
            showPlayPauseAnimation(true);
        }
        return;
    case Type::fullscreen:
        toggleFullscreen();
        return;
    case Type::fastForwardRewind: {
        const qreal width = playbackView() ? playbackView()->width() : 0;
        // The right half goes forward and the rest back: in a view 400 wide, 201 jumps forward
        // while exactly 200 jumps back.
        if (locationInPlaybackView.x() > width / 2)
            swipeRight();
        else
            swipeLeft();
        return;
    }
    }
}

// Returns true when the key is used up, and eventFilter() then stops the event. A false result, as
// for Shift with an arrow or while the key commands are inactive, lets the event travel on to the
// base class.
bool KDVLCVideoPlayer::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (!m_keyCommandsAreActive)
        return false;
    // Arrow keys may carry the keypad flag; any other modifier is a different command.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        remoteTogglePlayOrPause();
        return true;
    case Qt::Key_Left:
        // Arrow keys use the swipe step, not the step of the jump buttons. They count as handled
        // even when there is nothing to jump.
        swipeLeft();
        return true;
    case Qt::Key_Right:
        swipeRight();
        return true;
    case Qt::Key_Escape:
        remoteDismiss();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Slider

void KDVLCVideoPlayer::updateSlider(std::optional<vlc::Time> time, std::optional<vlc::Time> remaining,
                                    std::optional<float> position)
{
    // Without a slider the update is dropped.
    if (positionSlider())
        positionSlider()->updateWithTime(time, remaining, position);
}

// ---------------------------------------------------------------------------
// Confirmation animations

void KDVLCVideoPlayer::showSwipeAnimation(bool forward)
{
    if (m_controls)
        m_controls->showSwipeAnimation(forward);
}

void KDVLCVideoPlayer::showPlayPauseAnimation(bool play)
{
    if (m_controls)
        m_controls->showPlayPauseAnimation(play);
}
