/*
 * Plays one video on a Cast device and acts as its remote control. The first appearance starts two
 * things in parallel, generating the media address and connecting the session, and the media is
 * loaded once both are done. From then on the receiver's status updates set the buttons, spinner
 * and volume icon, while a 500 ms timer polls the position for the slider and time labels.
 * Playback commands go to the receiver and change no local play state. Once a session has been
 * requested, each ending goes through stopPlaybackAndSaveTime, which takes the session down before
 * the screen is dismissed.
 */
#include "cast/KDChromecastVideoPlayer.h"

#include "cast/KDChromecastManager.h"
#include "cast/KDChromecastProgressButton.h"
#include "cast/KDChromecastVolumeController.h"
#include "cast/KDRenderer.h"
#include "model/KDIconsManager.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertUtils.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/cast/CastDevice.h"
#include "platform/cast/CastMedia.h"
#include "platform/cast/CastSession.h"
#include "platform/cast/RemoteMediaClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Toolbar.h"
#include "player/music/KDRemoteControlReceiver.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QImage named(const QString& name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + name);
}

ui::Button* toolbarButton(const QString& image, QWidget* parent)
{
    auto* button = new ui::Button(parent);
    button->setImage(named(image));
    button->setFixedSize(44, 44);
    return button;
}

bool isFiniteValue(double value)
{
    return std::isfinite(value);
}

} // namespace

// Nothing connects here: the session starts only when the returned controller has been presented
// and the inner screen appears.
ui::NavigationController* KDChromecastVideoPlayer::playerWithRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                                                      const std::shared_ptr<KDMediaInfo>& media)
{
    auto* screen = new KDChromecastVideoPlayer(renderer, media);
    auto* navigation = new ui::NavigationController(screen);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    return navigation;
}

// Values below 1 give "0:00". Hours appear from 3600 on: 3599 gives "59:59", 3600 gives "1:00:00"
// and 3725 gives "1:02:05".
QString KDChromecastVideoPlayer::secondsToString(qint64 seconds)
{
    if (seconds < 1)
        seconds = 0;
    if (seconds > 3599)
        return QString::asprintf("%d:%.2d:%.2d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    return QString::asprintf("%d:%.2d", int(seconds / 60), int(seconds % 60));
}

KDChromecastVideoPlayer::KDChromecastVideoPlayer(std::shared_ptr<KDRenderer> renderer,
                                                 std::shared_ptr<KDMediaInfo> media)
    : m_renderer(std::move(renderer)), m_media(std::move(media))
{
    setTitle(m_media ? m_media->title() : QString());
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(500);
    connect(m_updateTimer, &QTimer::timeout, this, &KDChromecastVideoPlayer::updatePlaybackTime);
}

KDChromecastVideoPlayer::~KDChromecastVideoPlayer()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // Still set only if the screen goes away without stopPlaybackAndSaveTime. The delegate is
    // cleared first so that nothing calls back into a half-destroyed player.
    if (m_sessionManager) {
        m_sessionManager->setDelegate(nullptr);
        m_sessionManager->endSession();
        delete m_sessionManager;
    }
}

QWidget* KDChromecastVideoPlayer::loadView()
{
    auto* view = new QWidget;
    // Dark grey to black, under everything else.
    view->setStyleSheet(QStringLiteral(
        "QWidget#castVideo { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #404040, stop:1 #000000); }"));
    // The style sheet selects by this name, so the gradient stays on the root view and does not
    // spread to its child widgets.
    view->setObjectName(QStringLiteral("castVideo"));
    auto* column = new QVBoxLayout(view);
    m_titleLabel = new ui::Label(view);
    m_titleLabel->setText(m_media ? m_media->title() : QString());
    m_titleLabel->setTextColor(Qt::white);
    m_titleLabel->setTextAlignment(Qt::AlignCenter);
    m_chromecastLabel = new ui::Label(view);
    m_chromecastLabel->setText(m_renderer ? m_renderer->name() : QString());
    m_chromecastLabel->setTextColor(QColor(0xbb, 0xbb, 0xbb));
    m_chromecastLabel->setTextAlignment(Qt::AlignCenter);
    m_chromecastProgress = new KDChromecastProgressButton(view);
    m_chromecastProgress->setFixedSize(96, 96);
    m_activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Large, view);
    m_activityIndicator->setHidesWhenStopped(true);
    column->addStretch(1);
    column->addWidget(m_chromecastProgress, 0, Qt::AlignHCenter);
    column->addWidget(m_titleLabel);
    column->addWidget(m_chromecastLabel);
    column->addWidget(m_activityIndicator, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* timeRow = new QHBoxLayout;
    m_playedTimeLabel = new ui::Label(view);
    m_playedTimeLabel->setTextColor(Qt::white);
    m_playedTimeLabel->setText(QStringLiteral("--:--"));
    m_elapsedTimeLabel = new ui::Label(view);
    m_elapsedTimeLabel->setTextColor(Qt::white);
    m_elapsedTimeLabel->setText(QStringLiteral("--:--"));
    m_slider = new ui::Slider(view);
    m_slider->setThumbImage(named(QStringLiteral("VideoPlayer/SliderThumb")));
    m_slider->setMinimumTrackImage(named(QStringLiteral("VideoPlayer/SliderFull")), QMarginsF(1, 0, 1, 0));
    m_slider->setMaximumTrackImage(named(QStringLiteral("VideoPlayer/SliderEmpty")), QMarginsF(1, 0, 1, 0));
    // The slider stays disabled until updatePlaybackTime sees a usable duration; before that there
    // is no range to seek in.
    m_slider->setEnabled(false);
    connect(m_slider, &ui::Slider::touchDown, this, &KDChromecastVideoPlayer::onSliderEditingDidBegin);
    connect(m_slider, &ui::Slider::valueChanged, this, &KDChromecastVideoPlayer::onSliderValueChanged);
    connect(m_slider, &ui::Slider::touchUp, this, &KDChromecastVideoPlayer::onSliderEditingDidEnd);
    timeRow->addWidget(m_playedTimeLabel);
    timeRow->addWidget(m_slider, 1);
    timeRow->addWidget(m_elapsedTimeLabel);
    column->addLayout(timeRow);

    m_toolbar = new ui::Toolbar(view);
    m_toolbar->setBarStyle(ui::Toolbar::BarStyle::BlackTranslucent);
    m_rewindButton = toolbarButton(QStringLiteral("VideoPlayer/Backward"), m_toolbar);
    m_playButton = toolbarButton(QStringLiteral("VideoPlayer/Play"), m_toolbar);
    m_pauseButton = toolbarButton(QStringLiteral("VideoPlayer/Pause"), m_toolbar);
    m_fastForwardButton = toolbarButton(QStringLiteral("VideoPlayer/Forward"), m_toolbar);
    // Level 1 is a placeholder icon until updateVolume first runs with the real level.
    m_volumeButton = toolbarButton(KDChromecastVolumeController::imageNameForVolume(1), m_toolbar);
    connect(m_rewindButton, &QAbstractButton::clicked, this, &KDChromecastVideoPlayer::rewind);
    connect(m_playButton, &QAbstractButton::clicked, this, &KDChromecastVideoPlayer::play);
    connect(m_pauseButton, &QAbstractButton::clicked, this, &KDChromecastVideoPlayer::pause);
    connect(m_fastForwardButton, &QAbstractButton::clicked, this, &KDChromecastVideoPlayer::fastForward);
    connect(m_volumeButton, &QAbstractButton::clicked, this, &KDChromecastVideoPlayer::showVolume);
    column->addWidget(m_toolbar);

    auto* stop = new ui::Button(view);
    stop->setImage(named(QStringLiteral("VideoPlayer/Close")));
    stop->setToolTip(tr("Stop"));
    connect(stop, &QAbstractButton::clicked, this, &KDChromecastVideoPlayer::stopPlayback);
    setLeftBarButton(stop);

    // The controls start disabled, showing pause, and are enabled by the first playing, paused or
    // buffering status.
    togglePlayButton(false);
    enableToolbar(false);
    // Registered after the buttons exist, because the handler sets the image of the volume button.
    // The observer is tied to this object and removed in the destructor.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDChromecastVolumeController::volumeChangedNotification(), nullptr,
        [this](const foundation::Notification& notification) { updateVolume(notification.value.toDouble()); }, this);
    return view;
}

void KDChromecastVideoPlayer::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // The view appears again after the volume screen is dismissed. The state lets only the first
    // appearance start playback; later ones just restart the timer.
    if (m_state == 0) {
        m_state = 1;
        startPlayback();
    }
    // A screen that has already closed must not restart the timer or switch off the remote control
    // receiver.
    if (m_closed)
        return;
    m_updateTimer->start();
    KDRemoteControlReceiver::shared().setEnabled(false);
}

void KDChromecastVideoPlayer::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    m_updateTimer->stop();
    // Undoes the switch made in viewDidAppear; the two must stay paired, or the receiver stays off
    // after the video.
    KDRemoteControlReceiver::shared().setEnabled(true);
}

// Starts address generation and the session side by side. They may finish in either order;
// addressReady and sessionManagerDidStartCastSession meet through m_generatedURL and
// m_waitingForURL, and whichever comes last triggers the load.
void KDChromecastVideoPlayer::startPlayback()
{
    const std::optional<cast::Device> device =
        m_renderer ? KDChromecastManager::shared().deviceWithUUID(m_renderer->uuid()) : std::nullopt;
    if (!device) {
        qInfo().noquote() << "[KDChromecastVideoPlayer] the device is not discovered";
        // On the next turn: the screen is still being presented.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    m_chromecastProgress->startAnimating();
    if (m_media && m_media->url()) {
        QPointer<KDChromecastVideoPlayer> self(this);
        // The completion only posts to the application's thread, where the guarded pointer is
        // checked, so a screen deleted in the meantime is left alone. Queuing also ensures that
        // addressReady runs after this method has returned and m_sessionManager is set, even if
        // the address is ready at once.
        m_media->url()->generateURLWithCompletion([self](const QUrl& url, const QString&) {
            QMetaObject::invokeMethod(
                qApp,
                [self, url] {
                    if (self)
                        self->addressReady(url);
                },
                Qt::QueuedConnection);
        });
    } else {
        // Media without an address takes the same path as a failed generation: the empty URL makes
        // addressReady close the screen and show the error. The delay lets the session manager
        // below be created first, so that it is torn down with the rest.
        QTimer::singleShot(0, this, [this] { addressReady(QUrl()); });
    }
    m_sessionManager = new KDChromecastSessionManager(this);
    // The delegate must be set before the start, or an early result would reach nobody.
    m_sessionManager->setDelegate(this);
    m_sessionManager->startSessionWithDevice(*device);
}

void KDChromecastVideoPlayer::addressReady(const QUrl& url)
{
    // The address can arrive after the user has stopped; loading or reporting an error would then
    // be out of place.
    if (m_closed)
        return;
    if (url.isEmpty()) {
        stopPlaybackAndSaveTime(false);
        KNAlertUtils::showError(tr("Initialization failed"));
        return;
    }
    m_generatedURL = url;
    // The session was up first and is waiting. Its start handler is run a second time, now with
    // the address in place; it does not use its argument.
    if (m_waitingForURL) {
        m_waitingForURL = false;
        sessionManagerDidStartCastSession(m_sessionManager);
    }
}

// Looked up anew on each use and not cached, because the session can end at any time. Null means
// there is no session, and callers treat that as nothing to do.
cast::RemoteMediaClient* KDChromecastVideoPlayer::mediaClient() const
{
    cast::Session* session = m_sessionManager ? m_sessionManager->session() : nullptr;
    return session ? session->remoteMediaClient() : nullptr;
}

void KDChromecastVideoPlayer::listen(bool on)
{
    // Dropping the old connection first makes repeated calls harmless: a resume after a start
    // replaces the connection and does not add a second, which would handle each status twice.
    disconnect(m_statusConnection);
    if (!on)
        return;
    if (cast::RemoteMediaClient* client = mediaClient())
        m_statusConnection = connect(client, &cast::RemoteMediaClient::mediaStatusUpdated, this,
                                     &KDChromecastVideoPlayer::mediaStatusUpdated);
}

cast::MediaInformation KDChromecastVideoPlayer::createMediaInfo() const
{
    cast::MediaInformation info;
    info.metadata.metadataType = cast::MediaMetadata::Movie;
    info.metadata.setString(m_media ? m_media->title() : QString(), cast::kMetadataKeyTitle);
    if (m_media)
        if (auto thumbnail = std::dynamic_pointer_cast<KNHTTPThumbnailURL>(m_media->albumArtURL()))
            info.metadata.images.append({thumbnail->url(), 0, 0});
    info.contentID = m_generatedURL ? m_generatedURL->toString() : QString();
    info.contentType = m_media ? m_media->mime() : QString();
    if (m_media)
        info.streamDuration = m_media->duration();
    return info;
}

void KDChromecastVideoPlayer::sessionManagerDidStartCastSession(KDChromecastSessionManager*)
{
    // The session won the race. Only the wish to load is noted, and the logo keeps animating until
    // addressReady calls back.
    if (!m_generatedURL) {
        m_waitingForURL = true;
        return;
    }
    m_chromecastProgress->stopAnimating();
    cast::MediaLoadOptions options;
    if (m_media && m_media->videoID()) {
        if (const KNVideoTimeInfoPtr info = KNPlayedTimeSettings::shared().videoInfoForVideoID(m_media->videoID())) {
            const qint64 t = info->time(), d = info->duration();
            // Resumes two seconds before the saved position, unless that lies within two seconds
            // of either end. With a duration of 600, a saved 100 resumes at 98, while 598 fails
            // the test (598 + 2 is not below 600) and the video starts from the beginning.
            if (t > 2 && d > 0 && t + 2 < d)
                options.playPosition = double(t - 2);
        }
    }
    // Listening comes before the load so that the first status it causes is not missed.
    listen(true);
    if (cast::RemoteMediaClient* client = mediaClient())
        client->loadMedia(createMediaInfo(), options);
}

void KDChromecastVideoPlayer::sessionManagerDidFailToStartSession(KDChromecastSessionManager*)
{
    // No position is saved: nothing was played in this session, and a save could only disturb an
    // earlier one.
    stopPlaybackAndSaveTime(false);
    KNAlertUtils::showError(tr("Initialization failed"));
}

void KDChromecastVideoPlayer::sessionManagerDidSuspendCastSession(KDChromecastSessionManager*)
{
    // While suspended, status updates are ignored, so the screen keeps its last state. The session
    // manager stays alive for a resume.
    listen(false);
}

void KDChromecastVideoPlayer::sessionManagerDidResumeCastSession(KDChromecastSessionManager*)
{
    listen(true);
}

void KDChromecastVideoPlayer::sessionManagerDidEndCastSession(KDChromecastSessionManager*)
{
    // The name is read before the teardown, and the message follows it. Saving is pointless here,
    // since the manager has already cleared its session and savePlaybackTime would find no client.
    const QString name = m_renderer ? m_renderer->name() : QString();
    stopPlaybackAndSaveTime(false);
    KNAlertUtils::showError(tr("The connection to \"%1\" was lost.").arg(name));
}

// Turns the receiver's state into the state of the controls. This is where the play and pause
// buttons change, so a command given elsewhere, such as on another remote, shows up here too.
void KDChromecastVideoPlayer::mediaStatusUpdated()
{
    cast::RemoteMediaClient* client = mediaClient();
    if (!client)
        return;
    const cast::MediaStatus status = client->mediaStatus();
    switch (status.playerState) {
    case cast::MediaStatus::Unknown:
    case cast::MediaStatus::Loading:
        enableToolbar(false);
        m_activityIndicator->startAnimating();
        break;
    case cast::MediaStatus::Idle:
        // An idle receiver without a media session has not taken the load yet; treating this as an
        // end would close the screen before the video starts.
        if (status.mediaSessionID == 0)
            break; // nothing loaded yet
        qInfo().noquote() << "[KDChromecastVideoPlayer] the receiver went idle, reason" << status.idleReason;
        // How it ended decides what is remembered: a finished video is marked as played to the
        // end, an error leaves the stored position as it was, and any other reason saves the
        // current position.
        if (status.idleReason == cast::MediaStatus::Finished) {
            resetPlaybackTime();
            stopPlaybackAndSaveTime(false);
        } else if (status.idleReason == cast::MediaStatus::Error) {
            stopPlaybackAndSaveTime(false);
            KNAlertUtils::showError(tr("Initialization failed"));
        } else {
            stopPlaybackAndSaveTime(true);
        }
        break;
    case cast::MediaStatus::Playing:
        enableToolbar(true);
        togglePlayButton(false);
        m_activityIndicator->stopAnimating();
        updateVolume(std::nullopt);
        break;
    case cast::MediaStatus::Paused:
        enableToolbar(true);
        togglePlayButton(true);
        // A pause is a natural point to keep the position, so it survives even if the session is
        // lost later.
        savePlaybackTime();
        m_activityIndicator->stopAnimating();
        updateVolume(std::nullopt);
        break;
    case cast::MediaStatus::Buffering:
        // The controls stay usable while buffering, and the play or pause button keeps its last
        // form.
        enableToolbar(true);
        m_activityIndicator->startAnimating();
        updateVolume(std::nullopt);
        break;
    }
}

void KDChromecastVideoPlayer::updatePlaybackTime()
{
    // While the user drags, the poll must not pull the thumb back to the playing position.
    if (m_sliderEditInProgress || !m_slider)
        return;
    cast::RemoteMediaClient* client = mediaClient();
    const double p = client ? client->approximateStreamPosition() : 0;
    // Without a client the duration is not a number, which leads to the branch for an unknown
    // length.
    const double d = client ? client->mediaStatus().mediaInformation.streamDuration : NAN;
    if (isFiniteValue(d) && d > 0) {
        m_slider->setEnabled(true);
        m_slider->setRange(0, float(qint64(d)));
        m_slider->setValue(float(qint64(p)));
        m_playedTimeLabel->setText(secondsToString(qint64(p)));
        // Both values are cut to whole seconds. With p = 40.9 and d = 100.7 the slider runs to 100
        // and stands at 40, and the labels read "0:40" and "-1:00".
        m_elapsedTimeLabel->setText(QStringLiteral("-") + secondsToString(qint64(d - qint64(p))));
    } else {
        m_slider->setEnabled(false);
        // With no known length, the time played is still shown once it reaches a full second, but
        // the remaining time cannot be.
        m_playedTimeLabel->setText(qint64(p) > 0 ? secondsToString(qint64(p)) : QStringLiteral("--:--"));
        m_elapsedTimeLabel->setText(QStringLiteral("--:--"));
    }
}

void KDChromecastVideoPlayer::onSliderEditingDidBegin()
{
    m_sliderEditInProgress = true;
}

void KDChromecastVideoPlayer::onSliderValueChanged()
{
    // Only a drag counts; changes made by updatePlaybackTime set their own labels. The labels
    // preview the target here, and the receiver is asked to seek only on release.
    if (!m_sliderEditInProgress || m_slider->maximumValue() <= 0)
        return;
    const qint64 value = qint64(m_slider->value());
    m_playedTimeLabel->setText(secondsToString(value));
    m_elapsedTimeLabel->setText(QStringLiteral("-") + secondsToString(qint64(m_slider->maximumValue()) - value));
}

void KDChromecastVideoPlayer::onSliderEditingDidEnd()
{
    m_sliderEditInProgress = false;
    // The flag is already down, so the next poll takes over the slider again.
    if (cast::RemoteMediaClient* client = mediaClient())
        client->seekToTime(double(qint64(m_slider->value())));
    // Starting a running timer restarts its interval, which gives the seek a full 500 ms before
    // the position is read again.
    m_updateTimer->start();
}

void KDChromecastVideoPlayer::play()
{
    if (cast::RemoteMediaClient* client = mediaClient())
        client->play();
}

void KDChromecastVideoPlayer::pause()
{
    if (cast::RemoteMediaClient* client = mediaClient())
        client->pause();
}

void KDChromecastVideoPlayer::rewind()
{
    // Goes back 30 seconds but not below the start: from 12 it seeks to 0.
    if (cast::RemoteMediaClient* client = mediaClient())
        client->seekToTime(qMax(0.0, client->approximateStreamPosition() - 30));
}

void KDChromecastVideoPlayer::fastForward()
{
    cast::RemoteMediaClient* client = mediaClient();
    if (!client)
        return;
    const double d = client->mediaStatus().mediaInformation.streamDuration;
    // Without a known length there is no upper limit for the jump, so nothing happens.
    if (!isFiniteValue(d) || d <= 0)
        return;
    // Stops at the end: from 580 in a video of 600 it seeks to 600, not 610.
    client->seekToTime(qMin(d, client->approximateStreamPosition() + 30));
}

void KDChromecastVideoPlayer::showVolume()
{
    auto* volume = new KDChromecastVolumeController;
    auto* navigation = new ui::NavigationController(volume);
    presentViewController(navigation, true);
}

// Play and pause share one place in the toolbar. Both remain children of the toolbar, so the one
// left out of the items is hidden as well.
void KDChromecastVideoPlayer::togglePlayButton(bool showPlay)
{
    QList<QWidget*> items{m_rewindButton, showPlay ? m_playButton : m_pauseButton, m_fastForwardButton,
                          m_volumeButton};
    m_playButton->setVisible(showPlay);
    m_pauseButton->setVisible(!showPlay);
    m_toolbar->setItems(items);
}

void KDChromecastVideoPlayer::enableToolbar(bool enable)
{
    // Both play and pause are set, although one is hidden, so that a later swap shows a button in
    // the right state.
    for (ui::Button* button : {m_playButton, m_pauseButton, m_rewindButton, m_fastForwardButton, m_volumeButton})
        button->setEnabled(enable);
}

// A given level comes from the volume notification and is used as it is; without one the session
// is asked, and no session counts as 0.
void KDChromecastVideoPlayer::updateVolume(std::optional<double> level)
{
    double v = 0;
    if (level) {
        v = *level;
    } else {
        cast::Session* session = m_sessionManager ? m_sessionManager->session() : nullptr;
        v = session ? session->currentDeviceVolume() : 0;
    }
    m_volumeIcon = KDChromecastVolumeController::iconForVolume(v);
    m_volumeButton->setImage(named(KDChromecastVolumeController::imageNameForVolume(v)));
}

// Needs a live client, so it has to run before the session is taken down. Without a video ID or a
// known length of at least one full second, nothing is written and an earlier entry stays.
void KDChromecastVideoPlayer::savePlaybackTime()
{
    cast::RemoteMediaClient* client = mediaClient();
    if (!m_media || !m_media->videoID() || !client)
        return;
    const double p = client->approximateStreamPosition();
    const double d = client->mediaStatus().mediaInformation.streamDuration;
    if (!isFiniteValue(d) || qint64(d) <= 0)
        return;
    KNPlayedTimeSettings::shared().setVideo(m_media->videoID(), qint64(p), qint64(d), std::nullopt, std::nullopt);
}

void KDChromecastVideoPlayer::resetPlaybackTime()
{
    if (!m_media || !m_media->videoID())
        return;
    const KNVideoTimeInfoPtr info = KNPlayedTimeSettings::shared().videoInfoForVideoID(m_media->videoID());
    const qint64 d = info ? info->duration() : 0;
    if (d <= 0)
        return;
    // Stores the end as the position, not zero. With position equal to duration, the resume test
    // in sessionManagerDidStartCastSession fails and the next playback starts from the beginning.
    // The length comes from the stored entry; without one nothing is written.
    KNPlayedTimeSettings::shared().setVideo(m_media->videoID(), d, d, std::nullopt, std::nullopt);
}

void KDChromecastVideoPlayer::stopPlayback()
{
    stopPlaybackAndSaveTime(true);
}

// The order matters: the position is read while the client is still reachable, then updates are
// cut off, and only then does the session end. Further calls return at once, because close sets
// m_closed.
void KDChromecastVideoPlayer::stopPlaybackAndSaveTime(bool save)
{
    if (m_closed)
        return;
    qInfo().noquote() << "[KDChromecastVideoPlayer] closing" << (save ? "and saving the position" : "");
    if (save)
        savePlaybackTime();
    listen(false);
    if (m_sessionManager) {
        m_sessionManager->setDelegate(nullptr);
        m_sessionManager->endSession();
        // Deletion is deferred because this can run inside a delegate call made by that same
        // manager.
        m_sessionManager->deleteLater();
        m_sessionManager = nullptr;
    }
    close();
}

// Called directly when no device was found, before any session manager exists; otherwise reached
// through stopPlaybackAndSaveTime.
void KDChromecastVideoPlayer::close()
{
    m_closed = true;
    m_updateTimer->stop();
    if (m_chromecastProgress)
        m_chromecastProgress->stopAnimating();
    // A volume screen may still be open on top. It goes first and without animation, so that the
    // dismissal below applies to this screen.
    if (presentedViewController())
        presentedViewController()->dismissViewControllerAnimated(false);
    dismissViewControllerAnimated(true);
}
