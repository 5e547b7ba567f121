// The owner of the engine video player's playback session: starting and
// closing it with the screen, what the screen shows of its reports (buttons,
// busy indicator, slider, remote commands, the now-playing title), the end of
// playback with its completion, the failure alerts and the dismissal.
#include "player/video/KDVLCVideoPlayer.h"
#include "player/video/KDVLCInPlayerSettingsPanel.h"

#include "access/cloud/dropbox/KNDropboxURL.h"
#include "access/cloud/gdrive/KNGoogleDriveURL.h"
#include "access/cloud/onedrive/KNOneDriveURL.h"
#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPLocalCopy.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBLocalCopy.h"
#include "access/smb/KNSMBURL.h"
#include "model/KNAlertUtils.h"
#include "platform/app/IdleTimer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/RemoteCommands.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/vlc/VideoView.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "player/video/KDVLCSlider.h"

#include <QTimer>

namespace {

// Set when a session starts, and reset when it closes or its player is destroyed. The QPointer
// also turns null by itself if the player is deleted.
QPointer<KDVLCVideoPlayer> s_currentPlayer;

} // namespace

// The settings panel receives the bare session pointer, so m_session has to stay declared before
// m_settingsPanel: it is then built first and destroyed last.
KDVLCVideoPlayer::KDVLCVideoPlayer(KNURLPtr url, const QString& name, const QList<KNURLPtr>& subtitles,
                                   std::shared_ptr<KNVideoID> videoID, Completion completion, QObject* parent)
    : KDPullToDismissViewController(parent)
    , m_name(name)
    , m_session(std::make_unique<KDVLCPlaybackSession>(std::move(url), subtitles, std::move(videoID)))
    , m_completion(std::move(completion))
    , m_settingsPanel(std::make_unique<KDVLCInPlayerSettingsPanel>(m_session.get()))
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    installSessionCallbacks();
}

KDVLCVideoPlayer::~KDVLCVideoPlayer()
{
    // Released with a session still open (a pull-down dismissal): close it,
    // which saves the played time; the completion does not run.
    if (m_session->isRunning())
        close();
    // The callbacks capture a bare this, so they are dropped before the members go. This comes
    // after close(), whose closed callback still has to hand back the remote commands and the idle
    // timer.
    m_session->setCallbacks({});
    if (m_hideHudTimer)
        m_hideHudTimer->stop();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    for (const QMetaObject::Connection& connection : std::as_const(m_pictureConnections))
        QObject::disconnect(connection);
    m_pictureConnections.clear();
    // The window may already have been deleted elsewhere; the QPointer is then null and nothing is
    // deleted twice.
    if (m_secondWindow)
        delete m_secondWindow.data();
    // Another player may have become the current one in the meantime, and its registration must
    // stay.
    if (s_currentPlayer == this)
        s_currentPlayer = nullptr;
}

QTimer* KDVLCVideoPlayer::hideHudTimer() const
{
    return m_hideHudTimer.data();
}

ui::Window* KDVLCVideoPlayer::secondWindow() const
{
    return m_secondWindow.data();
}

void KDVLCVideoPlayer::setClockForTesting(std::function<QDateTime()> clock)
{
    KDVLCPlaybackSession::setClock(std::move(clock));
}

int KDVLCVideoPlayer::lastSelectedSettingsScreenIndex() const
{
    return m_settingsPanel->lastSelectedScreenIndex();
}

KDVLCVideoPlayer* KDVLCVideoPlayer::currentPlayer()
{
    return s_currentPlayer.data();
}

void KDVLCVideoPlayer::stop()
{
    // Kept in a local because close() leads to the closed callback, which resets s_currentPlayer
    // before finishDismissal is called.
    KDVLCVideoPlayer* player = s_currentPlayer.data();
    if (!player)
        return;
    player->close();
    player->finishDismissal(false, {});
}

void KDVLCVideoPlayer::dismiss()
{
    close();
    finishDismissal(true, {});
}

void KDVLCVideoPlayer::remoteDismiss()
{
    dismiss();
}

// Ends this screen's presentation; `afterGone` runs once it is gone, and not
// at all when the screen is no longer presented.
void KDVLCVideoPlayer::finishDismissal(bool animated, std::function<void()> afterGone)
{
    if (m_appearing) {
        // An answer that came within the presentation itself: dismiss once
        // the presentation has finished.
        QPointer<KDVLCVideoPlayer> self(this);
        // Queued, so it runs after viewWillAppear has returned to the event loop and m_appearing
        // is false again. If the flag is still set by then, the call queues itself once more. The
        // QPointer covers a screen deleted while the call waits.
        QMetaObject::invokeMethod(
            this,
            [self, animated, afterGone = std::move(afterGone)]() mutable {
                if (self)
                    self->finishDismissal(animated, std::move(afterGone));
            },
            Qt::QueuedConnection);
        return;
    }
    ui::ViewController* presenter = presentingViewController();
    // Only the first request of a presentation goes through. A later one returns here and its
    // afterGone is dropped, so a failure reported during a dismissal brings no alert of its own.
    if (!presenter || m_dismissing)
        return;
    m_dismissing = true;
    presenter->dismissViewControllerAnimated(animated, [afterGone = std::move(afterGone)] {
        if (afterGone)
            afterGone();
    });
}

void KDVLCVideoPlayer::viewWillAppear(bool animated)
{
    KDPullToDismissViewController::viewWillAppear(animated);
    // The same screen can be presented again, so the guard of an earlier dismissal is lifted here.
    m_dismissing = false;
    // start() can report a missing address or a failure before it returns. With the flag set,
    // finishDismissal postpones the dismissal instead of ending a presentation that is still under
    // way.
    m_appearing = true;
    start();
    m_appearing = false;
    if (nameLabel())
        nameLabel()->setText(m_name);
    layoutPlaybackView();
}

// ---- the session ----

void KDVLCVideoPlayer::installSessionCallbacks()
{
    // These callbacks are the session's way back to the screen. What starting and opening set up,
    // namely the current player, the remote commands and the now-playing title, is undone in
    // closed, so an addition to one side needs its counterpart on the other.
    KDVLCPlaybackSession::Callbacks callbacks;
    callbacks.starting = [this] {
        s_currentPlayer = this;
        if (activityIndicator())
            activityIndicator()->startAnimating();
    };
    callbacks.noAddress = [this] { failAndDismiss(); };
    callbacks.opening = [this] {
        installRemoteCommands();
        // Only a null name leaves the now-playing information out; a name that is empty but not
        // null is still published as a title.
        media::NowPlayingInfoCenter::shared()->setNowPlayingInfo(
            m_name.isNull() ? std::nullopt
                            : std::optional<QVariantMap>(QVariantMap{{QStringLiteral("title"), m_name}}));
    };
    callbacks.playerCreated = [this](vlc::MediaPlayer* player) {
        player->setDrawable(playbackView());
        updateAspectRatio();
        if (volumeBoost())
            player->setVolume(1000);
    };
    // Every state other than Playing takes the second branch: the button shows paused, the screen
    // may sleep and the controls stay up. The busy indicator is left as it is there, so it keeps
    // spinning from the start until the first Playing report.
    callbacks.stateChanging = [this](vlc::MediaPlayerState state) {
        if (state == vlc::MediaPlayerState::Playing) {
            if (playOrPauseButton())
                playOrPauseButton()->setChecked(true);
            app::IdleTimer::setIdleTimerDisabled(true);
            scheduleHUDHide();
            if (activityIndicator())
                activityIndicator()->stopAnimating();
        } else {
            if (playOrPauseButton())
                playOrPauseButton()->setChecked(false);
            app::IdleTimer::setIdleTimerDisabled(false);
            cancelHUDHide();
        }
    };
    callbacks.ended = [this] { endOfPlayback(); };
    callbacks.failed = [this] { failAndDismiss(); };
    callbacks.sourceLost = [this] { sourceLost(); };
    callbacks.pauseWanted = [this] { pausePlayback(); };
    callbacks.timeChanged = [this](vlc::Time time, vlc::Time remaining, float position) {
        updateSlider(time, remaining, position);
    };
    callbacks.closed = [this](bool hadPlayer) {
        // No state report follows a stop: the screen may sleep again.
        if (hadPlayer)
            app::IdleTimer::setIdleTimerDisabled(false);
        removeRemoteCommands();
        media::NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
        // A late close of an older player must not unregister a newer one that has started since.
        if (s_currentPlayer == this)
            s_currentPlayer = nullptr;
    };
    // In whole seconds, as last worked out by the slider from a time report. It is 0 before the
    // view is loaded or while no length is known.
    callbacks.knownDuration = [this]() -> qint64 { return positionSlider() ? positionSlider()->duration() : 0; };
    m_session->setCallbacks(std::move(callbacks));
}

void KDVLCVideoPlayer::start()
{
    m_session->start();
}

void KDVLCVideoPlayer::open(const QUrl& address, const QString& token)
{
    m_session->open(address, token);
}

void KDVLCVideoPlayer::installRemoteCommands()
{
    // The music player's receiver is switched off while this screen answers the system's media
    // keys; removeRemoteCommands switches it on again.
    KDRemoteControlReceiver::shared().setEnabled(false);
    media::RemoteCommandCenter* center = media::RemoteCommandCenter::shared();
    QPointer<KDVLCVideoPlayer> self(this);
    // One handler serves all three commands, so play and pause toggle as well. It holds a QPointer
    // because the command center could call it after the screen is gone.
    auto toggle = [self](const QVariantMap&) {
        if (self)
            self->remoteTogglePlayOrPause();
        return true;
    };
    center->playCommand()->addTarget(this, toggle);
    center->pauseCommand()->addTarget(this, toggle);
    center->togglePlayPauseCommand()->addTarget(this, toggle);
    m_keyCommandsAreActive = true;
}

void KDVLCVideoPlayer::removeRemoteCommands()
{
    KDRemoteControlReceiver::shared().setEnabled(true);
    media::RemoteCommandCenter* center = media::RemoteCommandCenter::shared();
    // The targets were added under this, and the same key takes them out again.
    center->playCommand()->removeTarget(this);
    center->pauseCommand()->removeTarget(this);
    center->togglePlayPauseCommand()->removeTarget(this);
    m_keyCommandsAreActive = false;
}

// ---- engine reports ----

void KDVLCVideoPlayer::mediaPlayerStateChanged(vlc::MediaPlayer* player)
{
    m_session->mediaPlayerStateChanged(player);
}

void KDVLCVideoPlayer::mediaPlayerTimeChanged(vlc::MediaPlayer* player)
{
    m_session->mediaPlayerTimeChanged(player);
}

void KDVLCVideoPlayer::mediaPlayerTracksChanged(vlc::MediaPlayer* player)
{
    m_session->mediaPlayerTracksChanged(player);
}

void KDVLCVideoPlayer::handleStateChange()
{
    m_session->handleStateChange();
}

void KDVLCVideoPlayer::handleTimeChange()
{
    m_session->handleTimeChange();
}

// The reason, when one is known, follows the failure's text.
void KDVLCVideoPlayer::failAndDismiss()
{
    // The text is put together before close() and captured by value, so the alert needs neither
    // the session nor the screen once the dismissal is over. A reason of "timeout" gives
    // "Initialization failed: timeout".
    const QString reason = m_session->failureReason();
    QString text = QObject::tr("Initialization failed");
    if (!reason.isEmpty())
        text = QStringLiteral("%1: %2").arg(text, reason);
    close();
    finishDismissal(true, [text] { KNAlertUtils::showError(text); });
}

// The source stopped answering during playback: nothing plays next by itself.
void KDVLCVideoPlayer::sourceLost()
{
    close();
    finishDismissal(true, [] { KNAlertUtils::showError(QObject::tr("The connection to the server was lost.")); });
}

void KDVLCVideoPlayer::endOfPlayback()
{
    // Copied because the screen may be deleted before the dismissal ends. The completion runs once
    // the screen is gone, so it can present something else; if the screen is not presented or is
    // already being dismissed, it does not run.
    Completion completion = m_completion;
    close();
    finishDismissal(true, [completion] {
        if (completion)
            completion();
    });
}

bool KDVLCVideoPlayer::urlIsExpiring() const
{
    return m_session->urlIsExpiring();
}

// ---- saving and closing ----

void KDVLCVideoPlayer::savePlayedTime(std::optional<float> position)
{
    m_session->savePlayedTime(position);
}

void KDVLCVideoPlayer::close(std::optional<float> position)
{
    m_session->close(position);
}

// ---- pause, resume and restart ----

void KDVLCVideoPlayer::pausePlayback()
{
    // A position chosen during an earlier pause no longer holds once playback has moved on, so it
    // is forgotten before the new pause.
    m_session->setCachedPosition(std::nullopt);
    setHUDVisibility(true, true);
    m_session->pause();
    // Comes after the controls are shown, so that no pending hide timer takes them away during the
    // pause.
    cancelHUDHide();
    if (playOrPauseButton())
        playOrPauseButton()->setChecked(false);
}

void KDVLCVideoPlayer::resumePlayback()
{
    // A marked restart closes and starts the session again instead.
    if (!m_session->play())
        return;
    // The hide timer and the button are set at once, without waiting for the engine's Playing
    // report, which sets both again through stateChanging.
    scheduleHUDHide();
    if (playOrPauseButton())
        playOrPauseButton()->setChecked(true);
}

void KDVLCVideoPlayer::restartAtCurrentPosition()
{
    m_session->restartAtCurrentPosition();
}

bool KDVLCVideoPlayer::subtitlesLookDiffersFromOpenedMedia() const
{
    return m_session->subtitlesLookDiffersFromOpenedMedia();
}
