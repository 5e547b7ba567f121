#pragma once
#include "browser/KDPullToDismissViewController.h"
#include "model/KNURL.h"
#include "player/video/KDVLCPlaybackSession.h"
#include "player/video/KDVLCSettingsControllerDelegate.h"
#include "player/video/KDVLCVideoPlayerControlsView.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/Time.h"
#include <QDateTime>
#include <QUrl>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

// The view types come with KDVLCVideoPlayerControlsView.h.
class KDVLCInPlayerSettingsPanel;
class QScreen;
class QTimer;
namespace ui {
class Window;
}

// The full-screen screen that plays one video through the engine.
//
// The engine, the media, the tracks and the played time belong to its
// playback session (KDVLCPlaybackSession, owned by the screen); the screen
// shows what the session reports and turns the user's actions into calls on it.
//
// The class is implemented in four files:
//   KDVLCVideoPlayer.cpp          the session's owner: start, engine reports, close, pause/resume, dismissal
//   KDVLCVideoPlayerControls.cpp  controls, timers, slider updates, gestures, keys (the views
//                                 themselves are KDVLCVideoPlayerControlsView)
//   KDVLCVideoPlayerTracks.cpp    track and chapter lists, language match, the settings panel
//                                 (KDVLCInPlayerSettingsPanel)
//   KDVLCVideoPlayerPicture.cpp   aspect ratio, fill, playback view placement, external screen, system events
class KDVLCVideoPlayer : public KDPullToDismissViewController,
                         public KDVLCSettingsControllerDelegate {
    Q_OBJECT
public:
    using Completion = std::function<void()>;

    // Start choices of the audio and subtitle tracks.
    using AudioTrack = KDVLCPlaybackSession::AudioTrack;
    using SubtitlesTrack = KDVLCPlaybackSession::SubtitlesTrack;

    KDVLCVideoPlayer(KNURLPtr url, const QString& name, const QList<KNURLPtr>& subtitles,
                     std::shared_ptr<KNVideoID> videoID, Completion completion, QObject* parent = nullptr);
    ~KDVLCVideoPlayer() override;

    // Closes the running session (if any) and dismisses its screen without animation.
    static void stop();
    // The player whose session runs now, or nullptr.
    static KDVLCVideoPlayer* currentPlayer();

    // ---- session (KDVLCVideoPlayer.cpp) ----
    void start();
    void open(const QUrl& url, const QString& token);
    void close(std::optional<float> position = std::nullopt);
    void savePlayedTime(std::optional<float> position = std::nullopt);
    void pausePlayback();
    void resumePlayback();
    void dismiss();       // close action: close and dismiss animated, no completion
    void remoteDismiss(); // Escape key: same as dismiss
    void handleStateChange();
    void handleTimeChange();
    void mediaPlayerStateChanged(vlc::MediaPlayer* player);
    void mediaPlayerTimeChanged(vlc::MediaPlayer* player);
    void mediaPlayerTracksChanged(vlc::MediaPlayer* player);
    // The address may expire (cloud and SMB sources): renewed after an hour.
    bool urlIsExpiring() const;
    // The clock that dates a session's start (initTime) and measures its age
    // for the renewal of expiring addresses; tests replace it (an empty
    // function brings the system clock back).
    static void setClockForTesting(std::function<QDateTime()> now);

    // Re-opens the media at once, at exactly the current place (the position
    // chosen while paused when there is one, else the engine's time; not the
    // resume point before the saved second), with the current settings. The
    // engine reads the subtitle font size and colour only when a media opens,
    // so a change of either needs this. A paused player is paused again at
    // the same place once the new media plays; a playing one plays on. A
    // pending restart is done by it. Without an engine player nothing happens
    // (the next open reads the settings anyway).
    void restartAtCurrentPosition();
    // True when the subtitle size or colour last given to the engine player
    // (setSubtitlesFontSize, at open or by applyPlaybackSettings) differs from
    // the values the running media was opened with; false without a player.
    bool subtitlesLookDiffersFromOpenedMedia() const;

    KNURLPtr url() const { return m_session->url(); }
    QString name() const { return m_name; }
    QList<KNURLPtr> subtitlesURLs() const { return m_session->subtitlesURLs(); }
    // The private local copies of ftp subtitles handed to the engine.
    QStringList subtitleCopyPaths() const { return m_session->subtitleCopyPaths(); }
    std::shared_ptr<KNVideoID> videoID() const { return m_session->videoID(); }
    bool waitingForURL() const { return m_session->waitingForURL(); }
    std::optional<QDateTime> initTime() const { return m_session->initTime(); }
    bool needsRestart() const { return m_session->needsRestart(); }
    void setNeedsRestart(bool needs) { m_session->setNeedsRestart(needs); }
    vlc::MediaPlayer* vlcPlayer() const { return m_session->vlcPlayer(); }
    qint64 lastSavedTime() const { return m_session->lastSavedTime(); }
    bool playbackStarted() const { return m_session->playbackStarted(); }
    bool positionSet() const { return m_session->positionSet(); }
    std::optional<AudioTrack> startAudioTrack() const { return m_session->startAudioTrack(); }
    std::optional<SubtitlesTrack> startSubtitlesTrack() const { return m_session->startSubtitlesTrack(); }
    std::optional<qint64> startAudioDelay() const { return m_session->startAudioDelay(); }
    std::optional<qint64> startSubtitlesDelay() const { return m_session->startSubtitlesDelay(); }
    std::optional<float> cachedPosition() const { return m_session->cachedPosition(); }
    void setCachedPosition(std::optional<float> position) { m_session->setCachedPosition(position); }
    // The playback session this screen shows (never null).
    KDVLCPlaybackSession* session() const { return m_session.get(); }
    bool keyCommandsAreActive() const { return m_keyCommandsAreActive; }
    int lastSelectedSettingsScreenIndex() const;

    // ---- controls (KDVLCVideoPlayerControls.cpp) ----
    void togglePlayOrPause();
    bool remoteTogglePlayOrPause(); // reports success
    void goForward();
    void goBackward();
    void changeVolumeBoostMode();
    void toggleHUDVisibility();
    void setHUDVisibility(bool visible, bool animated);
    bool hudVisibility() const { return m_hudVisibility; }
    void scheduleHUDHide();
    void cancelHUDHide();
    void hideHudTimerFired();
    void showSimpleVolumeView();
    void updateJumpButtonTitles();
    void handleDoubleTap(const QPointF& locationInPlaybackView);
    void handleLeftSwipeGesture();
    void handleRightSwipeGesture();
    void swipeLeft();
    void swipeRight();
    // Keys while keyCommandsAreActive: space/return, left, right, Escape. True when handled.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    // Shows the played/remaining times and the position (each may be absent).
    void updateSlider(std::optional<vlc::Time> time, std::optional<vlc::Time> remaining,
                      std::optional<float> position);
    static bool volumeBoost();
    QTimer* hideHudTimer() const;

    // ---- tracks, chapters and the settings panel (KDVLCVideoPlayerTracks.cpp) ----
    std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>> audioTracks() const;
    std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>> subtitlesTracks() const;
    std::pair<QList<std::shared_ptr<KNVLCVideoPlayerChapter>>, std::shared_ptr<KNVLCVideoPlayerChapter>> chapters() const;
    std::optional<int> matchPreferredAudioTrack() const;
    std::optional<int> matchPreferredSubtitlesTrack() const;
    void showAudioAndSubtitleSettings();
    void settingsControllerDidFinish(KDVLCSettingsController* controller, bool restartNeeded, int selectedIndex) override;
    // Applies subtitle size and colour, rate and delays from the settings, as at open.
    void applyPlaybackSettings();

    // ---- picture, external screen, system events (KDVLCVideoPlayerPicture.cpp) ----
    void updateAspectRatio();
    void toggleFullscreen();
    void applyFill();
    QSizeF videoDisplaySize() const;
    // The computation behind videoDisplaySize: a picture of `videoSize` pixels
    // under a forced ratio (0: none) or else the source aspect of the first
    // video track that gives one in `tracks` (engine track information; a
    // denominator of 0 counts as square pixels).
    static QSizeF videoDisplaySizeFor(const QSize& videoSize, double forcedRatio, const QList<QVariantMap>& tracks);
    // Scale that makes a picture of `display` size cover `bounds`; 0 while
    // either size is unknown (empty).
    static qreal fillScale(const QSizeF& bounds, const QSizeF& display);
    void layoutPlaybackView();
    // Moves the picture to KDExternalScreen::screen(), or back when there is none.
    void updateExternalScreen();
    void attachExternalScreen(QScreen* screen);
    void detachExternalScreen();
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    void handleScreenDidConnect();
    void handleScreenDidDisconnect();
    void handleInterruptionBegan();
    void handleRouteChangeOldDeviceUnavailable();
    void handleOutputVolumeChange();
    bool isFill() const;
    ui::Window* secondWindow() const;
    // 1 portrait, 2 upside down, 4 landscape left, 8 landscape right (a mask).
    int supportedInterfaceOrientations() const;
    int preferredStatusBarStyle() const override;
    bool prefersStatusBarHidden() const override;
    bool prefersHomeIndicatorAutoHidden() const;
    void viewWillTransitionToSize(const QSizeF& size);

    // Views ("interface file"), built in loadView by KDVLCVideoPlayerControlsView;
    // none before the view is loaded.
    vlc::VideoView* playbackView() const { return m_controls ? m_controls->playbackView : nullptr; }
    QWidget* gesturesView() const { return m_controls ? m_controls->gesturesView : nullptr; }
    QWidget* HUDView() const { return m_controls ? m_controls->HUDView : nullptr; }
    QWidget* HUDViewControls() const { return m_controls ? m_controls->HUDViewControls : nullptr; }
    QWidget* topView() const { return m_controls ? m_controls->topView : nullptr; }
    QWidget* topViewControls() const { return m_controls ? m_controls->topViewControls : nullptr; }
    ui::Label* playedTimeLabel() const { return m_controls ? m_controls->playedTimeLabel : nullptr; }
    ui::Label* remainingTimeLabel() const { return m_controls ? m_controls->remainingTimeLabel : nullptr; }
    KDVLCSlider* positionSlider() const { return m_controls ? m_controls->positionSlider : nullptr; }
    ui::Button* resizeButton() const { return m_controls ? m_controls->resizeButton : nullptr; }
    ui::Label* nameLabel() const { return m_controls ? m_controls->nameLabel : nullptr; }
    ui::Button* playOrPauseButton() const { return m_controls ? m_controls->playOrPauseButton : nullptr; }
    ui::Button* forwardButton() const { return m_controls ? m_controls->forwardButton : nullptr; }
    ui::Button* backwardButton() const { return m_controls ? m_controls->backwardButton : nullptr; }
    ui::Button* audioSettingsButton() const { return m_controls ? m_controls->audioSettingsButton : nullptr; }
    ui::Button* volumeBoostButton() const { return m_controls ? m_controls->volumeBoostButton : nullptr; }
    ui::Button* closeButton() const { return m_controls ? m_controls->closeButton : nullptr; }
    KDVLCVolumeView* volumeView() const { return m_controls ? m_controls->volumeView : nullptr; }
    KDVLCVolumeView* simpleVolumeView() const { return m_controls ? m_controls->simpleVolumeView : nullptr; }
    QWidget* simpleVolumeHolder() const { return m_controls ? m_controls->simpleVolumeHolder : nullptr; }
    KDVLCGradientView* airPlayViewHolder() const { return m_controls ? m_controls->airPlayViewHolder : nullptr; }
    QWidget* airPlayView() const { return m_controls ? m_controls->airPlayView : nullptr; }
    ui::Label* airPlayLabel() const { return m_controls ? m_controls->airPlayLabel : nullptr; }
    ui::Label* airPlayWarningLabel() const { return m_controls ? m_controls->airPlayWarningLabel : nullptr; }
    ui::ActivityIndicator* activityIndicator() const { return m_controls ? m_controls->activityIndicator : nullptr; }
    QList<ui::ImageView*> swipeAnimationIcons() const { return m_controls ? m_controls->swipeAnimationIcons : QList<ui::ImageView*>(); }
    ui::ImageView* playPauseAnimationIcon() const { return m_controls ? m_controls->playPauseAnimationIcon : nullptr; }

protected:
    QWidget* loadView() override;      // controls file
    void viewDidLoad() override;       // controls file (calls installPictureObservers)
    void viewWillAppear(bool animated) override; // session file
    void viewDidAppear(bool animated) override;  // picture file
    void viewDidLayoutSubviews() override;       // controls file
    bool eventFilter(QObject* watched, QEvent* event) override; // controls file (keys)

private:
    void installPictureObservers();    // picture file
    void showSwipeAnimation(bool forward);        // controls file
    void showPlayPauseAnimation(bool play);       // controls file
    void jump(int seconds, bool forward);         // controls file
    // Shows a place in the slider and time labels (milliseconds), as a time report would.
    void showPlace(qint64 timeMs, qint64 lengthMs); // controls file
    void installRemoteCommands();      // session file
    void removeRemoteCommands();       // session file

    // session
    QString m_name;
    std::unique_ptr<KDVLCPlaybackSession> m_session;
    Completion m_completion;
    bool m_keyCommandsAreActive = false;
    std::unique_ptr<KDVLCInPlayerSettingsPanel> m_settingsPanel;
    bool m_dismissing = false;
    // Inside viewWillAppear: a dismissal waits for the presentation to finish.
    bool m_appearing = false;
    void installSessionCallbacks();
    void endOfPlayback();
    void failAndDismiss();
    void sourceLost();
    void finishDismissal(bool animated, std::function<void()> afterGone);

    // controls
    bool m_hudVisibility = true;
    QPointer<QTimer> m_hideHudTimer;
    // The pointer rests on one of the bars: the hide timer starts again
    // instead of hiding them.
    bool m_pointerOnControls = false;
    // The pointer has moved over the picture since the screen showed: a bar
    // that merely appears under a pointer at rest does not hold the controls.
    bool m_pointerMovedHere = false;
    // A pointer move (no button held) over the picture at `position` in the view.
    void pointerMoved(const QPointF& position);
    bool pointerOnBars(const QPointF& position) const;

    // picture
    QPointer<ui::Window> m_secondWindow;
    // Fill was asked for before the engine knew the video size: applied at
    // the first frame.
    bool m_fillPending = false;
    // The screen view's size at the last placement (a change is a transition).
    QSizeF m_lastViewSize;
    void playbackViewFirstFrame();
    QList<QMetaObject::Connection> m_pictureConnections;
    QList<QString> m_observerTokens;

    // views (made by loadView)
    std::unique_ptr<KDVLCVideoPlayerControlsView> m_controls;
};
