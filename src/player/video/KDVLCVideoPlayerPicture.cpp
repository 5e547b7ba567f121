// The picture of the engine video player and the device around it: forced
// aspect ratio, fit or fill, where the playback view sits, playing on a second
// screen while the main window shows a placeholder, and the reactions to the
// application leaving the foreground, audio interruptions, route changes and
// output volume changes.
#include "player/video/KDVLCVideoPlayer.h"

#include "model/KDExternalScreen.h"
#include "platform/ui/Screens.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/VideoView.h"
#include "player/video/KDVLCGradientView.h"
#include "player/video/KDVLCVideoPlayerSettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMarginsF>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Keeps a widget filling its parent while the parent is resized.
class FillParent : public QObject {
public:
    // The keeper is a QObject child of the widget it resizes, so it goes with that widget; Qt then
    // drops the event filter from the parent by itself.
    FillParent(QWidget* child, QWidget* parent)
        : QObject(child)
        , m_child(child)
    {
        parent->installEventFilter(this);
    }

protected:
    // Compares the watched object with the child's parent of this moment, so a resize of a former
    // parent no longer moves the child. The base class result is returned, so the parent still
    // gets its own resize event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && m_child && watched == m_child->parentWidget())
            m_child->setGeometry(m_child->parentWidget()->rect());
        return QObject::eventFilter(watched, event);
    }

private:
    // Turns null when the widget is destroyed, which the filter checks before it touches the
    // widget.
    QPointer<QWidget> m_child;
};

// Works in the parent's coordinates, so the widget must already be a child of `parent`. A 40 x 40
// widget in a 1920 x 1080 parent goes to (940, 520). The position is set once and does not follow
// later resizes.
void centreIn(QWidget* widget, QWidget* parent)
{
    widget->move((parent->width() - widget->width()) / 2, (parent->height() - widget->height()) / 2);
}

} // namespace

// ---- observers ----

void KDVLCVideoPlayer::installPictureObservers()
{
    // Under a plain QCoreApplication the cast gives null, and the state and screen connections are
    // left out.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The lambda is mutable because it carries the last state from call to call: the signal
        // reports only the new one, and entering the background is a change between two states.
        m_pictureConnections << connect(app, &QGuiApplication::applicationStateChanged, this,
                                        [this, previous = QGuiApplication::applicationState()](
                                            Qt::ApplicationState state) mutable {
                                            const bool wasBackground = previous == Qt::ApplicationHidden
                                                                       || previous == Qt::ApplicationSuspended;
                                            // Hidden followed by Suspended counts as one entry
                                            // into the background, as the second step finds
                                            // wasBackground true. Active to Inactive calls neither
                                            // handler.
                                            const bool isBackground = state == Qt::ApplicationHidden
                                                                      || state == Qt::ApplicationSuspended;
                                            previous = state;
                                            if (state == Qt::ApplicationActive)
                                                applicationDidBecomeActive();
                                            else if (isBackground && !wasBackground)
                                                applicationDidEnterBackground();
                                        });
        m_pictureConnections << connect(app, &QGuiApplication::screenAdded, this,
                                        [this](QScreen*) { handleScreenDidConnect(); });
        m_pictureConnections << connect(app, &QGuiApplication::screenRemoved, this,
                                        [this](QScreen*) { handleScreenDidDisconnect(); });
    }

    // KDVLCVideoPlayerSettings::setAspectRatioIndex posts this after it has stored the index, so
    // updateAspectRatio reads the new choice from the settings.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDVLCVideoPlayerSettings::aspectRatioDidChangeNotification(), nullptr,
        [this](const foundation::Notification&) { updateAspectRatio(); }, this);

    media::AudioSession* session = media::AudioSession::shared();
    m_pictureConnections << connect(session, &media::AudioSession::interruptionBegan, this,
                                    [this] { handleInterruptionBegan(); });
    // Of the reasons for a route change only the loss of the device in use, such as headphones
    // being unplugged, matters here; a newly added device leaves playback alone.
    m_pictureConnections << connect(session, &media::AudioSession::routeChanged, this,
                                    [this](media::AudioSession::RouteChangeReason reason) {
                                        if (reason == media::AudioSession::RouteChangeReason::oldDeviceUnavailable)
                                            handleRouteChangeOldDeviceUnavailable();
                                    });
    m_pictureConnections << connect(session, &media::AudioSession::outputVolumeChanged, this,
                                    [this](float) { handleOutputVolumeChange(); });

    // The playback view must exist before this method runs. Without this connection a fill that
    // applyFill put off would not be made up for at the first frame.
    if (playbackView())
        m_pictureConnections << connect(playbackView(), &vlc::VideoView::firstFrameDecoded, this,
                                        [this] { playbackViewFirstFrame(); });

    // The warning label stays empty: a desktop keeps a second monitor
    // playing whether or not the screen is locked.
    if (airPlayWarningLabel())
        airPlayWarningLabel()->setText(QString());
}

void KDVLCVideoPlayer::viewDidAppear(bool animated)
{
    KDPullToDismissViewController::viewDidAppear(animated);
    // A monitor that was connected before the player opened sends no screenAdded signal, so it is
    // looked for here.
    updateExternalScreen();
}

// ---- aspect ratio and fill ----

bool KDVLCVideoPlayer::isFill() const
{
    // The checked state of the resize button is the fill setting itself; there is no second flag
    // to keep in step. Without a button the picture is fitted.
    return resizeButton() && resizeButton()->isChecked();
}

// Sends the stored ratio to the engine, then redoes the scale, since a forced ratio changes the
// display size that the fill scale is computed from.
void KDVLCVideoPlayer::updateAspectRatio()
{
    const int index = KDVLCVideoPlayerSettings::aspectRatioIndex();
    const QList<KDVLCVideoPlayerSettings::AspectRatio> ratios = KDVLCVideoPlayerSettings::aspectRatios();
    if (vlcPlayer()) {
        // Indexes 1 to 8 send the entry's name, for example "16:9" for index 7. Index 0 is "Auto"
        // and forces nothing. videoDisplaySize uses the same limits, so a longer ratio table needs
        // both places changed.
        if (index <= 0 || index >= 9 || index >= ratios.size())
            vlcPlayer()->setVideoAspectRatio(QString());
        else
            vlcPlayer()->setVideoAspectRatio(ratios.at(index).name);
    }

    if (isFill()) {
        applyFill();
    } else {
        // A fill still waiting for the first frame is dropped, and scale 0 tells the engine to fit
        // the picture to its window.
        m_fillPending = false;
        if (vlcPlayer())
            vlcPlayer()->setScaleFactor(0);
        layoutPlaybackView();
    }

    // Makes the drawable lay itself out again once the engine has the new ratio.
    QPointer<vlc::VideoView> view = playbackView();
    // Setting an unchanged geometry causes no resize, so the view grows by one pixel and goes
    // back: 800 x 450, 801 x 451, 800 x 450. The view is held by QPointer because it may go during
    // the 150 ms; the timer itself ends with the player.
    QTimer::singleShot(150, this, [view] {
        if (!view)
            return;
        const QRect frame = view->geometry();
        view->setGeometry(frame.adjusted(0, 0, 1, 1));
        view->setGeometry(frame);
    });
}

// Works out the size at which the picture is meant to be seen, from the arguments alone. A forced
// ratio wins over what the tracks say; with neither, the pixel size is returned as it is.
QSizeF KDVLCVideoPlayer::videoDisplaySizeFor(const QSize& videoSize, double forcedRatio,
                                             const QList<QVariantMap>& tracks)
{
    // An unknown size (invalid QSize) counts as 0 x 0.
    const qreal w = std::max(0, videoSize.width());
    const qreal h = std::max(0, videoSize.height());
    if (forcedRatio > 0) {
        const qreal q = forcedRatio;
        // One side is kept and the other grows, so the result is not smaller than the picture.
        // With 16:9, 1920 x 800 becomes 1920 x 1080 (800 * 16/9 is about 1422, less than 1920),
        // and 1440 x 1080 becomes 1920 x 1080.
        if (h * q < w)
            return QSizeF(w, w / q);
        return QSizeF(h * q, h);
    }
    for (const QVariantMap& track : tracks) {
        // The first video track with both numbers readable decides; other kinds of track and video
        // tracks lacking a number are passed over.
        if (track.value(QStringLiteral("type")).toString() != QLatin1String("video"))
            continue;
        const QVariant numValue = track.value(QStringLiteral("sourceAspectRatioNum"));
        const QVariant denValue = track.value(QStringLiteral("sourceAspectRatioDen"));
        bool numOk = false;
        bool denOk = false;
        const qlonglong num = numValue.isValid() ? numValue.toLongLong(&numOk) : 0;
        const qlonglong den = denValue.isValid() ? denValue.toLongLong(&denOk) : 0;
        if (!numOk || !denOk)
            continue;
        // A denominator of 0 says nothing about the pixels: square ones.
        if (den == 0)
            return QSizeF(w, h);
        // The ratio describes one pixel, so only the width is stretched: 720 x 576 with 64:45 is
        // shown as 1024 x 576.
        return QSizeF(w * qreal(num) / qreal(den), h);
    }
    return QSizeF(w, h);
}

QSizeF KDVLCVideoPlayer::videoDisplaySize() const
{
    vlc::MediaPlayer* player = vlcPlayer();
    // The default QSizeF has negative sides, which fillScale answers with 0, so a missing player
    // reads as a size not yet known.
    if (!player)
        return QSizeF();
    const int index = KDVLCVideoPlayerSettings::aspectRatioIndex();
    const QList<KDVLCVideoPlayerSettings::AspectRatio> ratios = KDVLCVideoPlayerSettings::aspectRatios();
    const double forced = index >= 1 && index <= 8 && index < ratios.size() ? ratios.at(index).value : 0;
    const std::shared_ptr<vlc::Media> media = player->media();
    return videoDisplaySizeFor(player->videoSize(), forced, media ? media->tracksInformation() : QList<QVariantMap>());
}

// The larger of the two factors covers both sides, and what sticks out is cut off. An 800 x 600
// view and a 1920 x 1080 picture give 0.417 and 0.556; with 0.556 the picture is about 1067 x 600.
// A result of 0 means that one of the sizes is not known.
qreal KDVLCVideoPlayer::fillScale(const QSizeF& bounds, const QSizeF& display)
{
    if (bounds.width() <= 0 || bounds.height() <= 0 || display.width() <= 0 || display.height() <= 0)
        return 0;
    return std::max(bounds.width() / display.width(), bounds.height() / display.height());
}

// Measures the playback view as it stands now, so a caller that has just changed the mode must lay
// the view out first, as toggleFullscreen does.
void KDVLCVideoPlayer::applyFill()
{
    vlc::MediaPlayer* player = vlcPlayer();
    if (!player)
        return;
    const QSizeF bounds = playbackView() ? QSizeF(playbackView()->size()) : QSizeF();
    const qreal scale = fillScale(bounds, videoDisplaySize());
    if (scale <= 0) {
        // The engine does not know the picture yet: fill at the first frame.
        m_fillPending = true;
        layoutPlaybackView();
        return;
    }
    m_fillPending = false;

    // Widget sizes are in device-independent pixels, so the scale is multiplied by the pixel ratio
    // of the screen that shows the picture: 0.556 becomes about 1.11 at a ratio of 2. With an
    // external screen, that screen's ratio counts.
    qreal screenScale = ui::Device::scale();
    if (QScreen* external = KDExternalScreen::screen())
        screenScale = external->devicePixelRatio();
    player->setScaleFactor(float(scale * screenScale));
    layoutPlaybackView();
}

void KDVLCVideoPlayer::playbackViewFirstFrame()
{
    // The mode is checked again because the viewer may have gone back to fit while the fill was
    // waiting.
    if (m_fillPending && isFill())
        applyFill();
}

void KDVLCVideoPlayer::toggleFullscreen()
{
    if (resizeButton())
        resizeButton()->setChecked(!resizeButton()->isChecked());
    // The frame depends on isFill, which has just changed: fit may keep clear of the safe area,
    // while fill takes the whole view. applyFill reads the resulting size, so this comes first.
    layoutPlaybackView();
    if (isFill()) {
        applyFill();
    } else {
        m_fillPending = false;
        if (vlcPlayer())
            vlcPlayer()->setScaleFactor(0);
        layoutPlaybackView();
    }
}

void KDVLCVideoPlayer::viewWillTransitionToSize(const QSizeF& size)
{
    Q_UNUSED(size);
    // Once the new size is in place, fill it again.
    QPointer<KDVLCVideoPlayer> self(this);
    // layoutPlaybackView calls this before it sets the new geometry. A zero timer runs once
    // control is back in the event loop, when applyFill can measure the new size.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isFill())
            self->applyFill();
    });
}

void KDVLCVideoPlayer::layoutPlaybackView()
{
    // While the picture is on the second window its geometry belongs to that window, so the main
    // view's size must not be applied to it.
    if (m_secondWindow || !playbackView() || !isViewLoaded())
        return;
    QWidget* screenView = view();
    const qreal W = screenView->width();
    const qreal H = screenView->height();

    const QSizeF size(W, H);
    if (size != m_lastViewSize) {
        const bool hadSize = !m_lastViewSize.isEmpty();
        // Stored before the call below: the fill set off by it comes back to this method, finds
        // the size unchanged and starts no further timer. The very first size is only recorded, as
        // there is nothing to change from.
        m_lastViewSize = size;
        if (hadSize)
            viewWillTransitionToSize(size);
    }

    const QMarginsF insets = ui::Device::safeAreaInsets();
    QRectF frame(0, 0, W, H);
    // Only a fitted picture on a phone with a bottom inset is moved in. The larger inset is taken
    // off both ends so that the picture stays centred: at W = 812 with insets of 44 left and 0
    // right, the frame starts at 44 and is 724 wide.
    if (!isFill() && ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Phone && insets.bottom() > 0) {
        if (W > H) {
            const qreal inset = std::max(insets.left(), insets.right());
            frame = QRectF(inset, 0, W - 2 * inset, H);
        } else {
            const qreal inset = std::max(insets.top(), insets.bottom());
            frame = QRectF(0, inset, W, H - 2 * inset);
        }
    }
    playbackView()->setGeometry(frame.toRect());
}

// ---- external screen ----

void KDVLCVideoPlayer::updateExternalScreen()
{
    // Can be called at any time and repeatedly: attachExternalScreen returns at once when the
    // window is already up, and detachExternalScreen when there is none.
    QScreen* screen = KDExternalScreen::screen();
    if (!screen) {
        detachExternalScreen();
        return;
    }
    // A window left on a screen that is no longer the one to use comes back
    // first, so that it never stays over the main window.
    if (m_secondWindow && m_secondWindow->widget()->screen() != screen)
        detachExternalScreen();
    attachExternalScreen(screen);
    // The main window now shows only a placeholder, so the bars are shown and their timed hiding
    // is stopped; detachExternalScreen starts it again.
    setHUDVisibility(true, true);
    cancelHUDHide();
}

void KDVLCVideoPlayer::attachExternalScreen(QScreen* screen)
{
    if (m_secondWindow || !screen)
        return;

    auto* window = new ui::Window(this);
    auto* root = new ui::ViewController;
    QWidget* rootView = root->view();
    // The root view paints itself black, which is what shows wherever the picture does not cover
    // the screen.
    rootView->setAutoFillBackground(true);
    QPalette palette = rootView->palette();
    palette.setColor(QPalette::Window, Qt::black);
    rootView->setPalette(palette);
    window->setRootViewController(root);
    window->setHidden(false);
    // A top-level window of its own on that screen, not an overlay of the
    // application window.
    QWidget* widget = window->widget();
    // In Qt a change of parent or window flags hides the widget, so it is shown again only after
    // its screen and geometry are set.
    widget->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    widget->setScreen(screen);
    widget->setGeometry(screen->geometry());
    // The window fills its screen when the monitor is moved or resized.
    connect(screen, &QScreen::geometryChanged, widget, [widget](const QRect& geometry) {
        widget->setGeometry(geometry);
    });
    // The main window keeps the keyboard.
    ui::Screens::showWithoutActivating(widget);
    // From here on layoutPlaybackView leaves the picture alone, so this is set before the views
    // move over.
    m_secondWindow = window;

    // The placeholder lies below the gestures view and the bars: the
    // controls stay usable in the main window.
    if (airPlayViewHolder()) {
        airPlayViewHolder()->show();
        if (gesturesView())
            airPlayViewHolder()->stackUnder(gesturesView());
    }

    if (playbackView()) {
        playbackView()->setParent(rootView);
        playbackView()->setGeometry(rootView->rect());
        new FillParent(playbackView(), rootView);
        // setParent has hidden the view, so it has to be shown explicitly.
        playbackView()->show();
    }
    if (activityIndicator()) {
        activityIndicator()->setParent(rootView);
        centreIn(activityIndicator(), rootView);
        // Moving the spinner hid it too; it reappears only if it was turning, and is raised above
        // the picture.
        activityIndicator()->setVisible(activityIndicator()->isAnimating());
        activityIndicator()->raise();
    }
}

void KDVLCVideoPlayer::detachExternalScreen()
{
    if (!m_secondWindow)
        return;
    // The spinner and the picture are taken back before the window is given up, since a widget is
    // destroyed together with its parent.
    QWidget* screenView = view();
    if (activityIndicator()) {
        activityIndicator()->setParent(screenView);
        centreIn(activityIndicator(), screenView);
        // The spinner is lowered first and the picture after it, so the picture ends up at the
        // very back with the spinner just above it.
        activityIndicator()->lower();
        activityIndicator()->setVisible(activityIndicator()->isAnimating());
    }
    if (playbackView()) {
        for (FillParent* keeper : playbackView()->findChildren<FillParent*>(Qt::FindDirectChildrenOnly))
            delete keeper;
        playbackView()->setParent(screenView);
        playbackView()->lower();
        playbackView()->show();
    }

    ui::Window* window = m_secondWindow.data();
    // Cleared before viewDidLayoutSubviews below, because layoutPlaybackView does nothing while a
    // second window is set. The local pointer keeps the window reachable for the next two calls.
    m_secondWindow = nullptr;
    window->setHidden(true);
    // This can run inside a screen signal, so the window is destroyed only once control is back in
    // the event loop.
    window->deleteLater();

    viewDidLayoutSubviews();

    if (airPlayViewHolder())
        airPlayViewHolder()->hide();
    scheduleHUDHide();
}

// ---- system events ----

void KDVLCVideoPlayer::applicationDidEnterBackground()
{
    // With a second window the picture remains visible on the other screen, so playback goes on
    // there.
    if (vlcPlayer() && vlcPlayer()->isPlaying() && !m_secondWindow)
        pausePlayback();
}

void KDVLCVideoPlayer::applicationDidBecomeActive()
{
    // Catches up with a monitor that was connected while the application was hidden or suspended,
    // which handleScreenDidConnect passes over.
    updateExternalScreen();
}

// "Inactive" on a desktop only means another application has the keyboard:
// screens are followed then too; only a hidden or suspended application waits
// until it is active again.
void KDVLCVideoPlayer::handleScreenDidConnect()
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    if (state == Qt::ApplicationActive || state == Qt::ApplicationInactive)
        updateExternalScreen();
}

// The window on a monitor that went away always comes back, whatever the
// application's state: left alone it would be moved onto the main window's
// screen.
void KDVLCVideoPlayer::handleScreenDidDisconnect()
{
    // If another external screen remains, the picture moves on to it; otherwise it returns to the
    // main view.
    updateExternalScreen();
}

void KDVLCVideoPlayer::handleInterruptionBegan()
{
    if (vlcPlayer())
        vlcPlayer()->pause();
}

void KDVLCVideoPlayer::handleRouteChangeOldDeviceUnavailable()
{
    if (vlcPlayer())
        vlcPlayer()->pause();
}

void KDVLCVideoPlayer::handleOutputVolumeChange()
{
    // The small volume bar is needed only while the bars, which have a volume control of their
    // own, are hidden.
    if (!m_hudVisibility)
        showSimpleVolumeView();
}

// ---- orientation and status bar ----

int KDVLCVideoPlayer::supportedInterfaceOrientations() const
{
    // Each orientation is one bit and the result is their sum: setting 2 gives 4 + 8 = 12, and
    // automatic gives all four, 15. Upside down is allowed only in automatic.
    constexpr int portrait = 1;
    constexpr int upsideDown = 2;
    constexpr int landscapeLeft = 4;
    constexpr int landscapeRight = 8;
    switch (KDVLCVideoPlayerSettings::orientation()) {
    case 1:
        return portrait;
    case 2:
        return landscapeLeft | landscapeRight;
    default:
        return portrait | upsideDown | landscapeLeft | landscapeRight;
    }
}

int KDVLCVideoPlayer::preferredStatusBarStyle() const
{
    return 1; // light content
}

bool KDVLCVideoPlayer::prefersStatusBarHidden() const
{
    // The status bar, like the home indicator below, comes and goes with the player's own bars.
    return !m_hudVisibility;
}

bool KDVLCVideoPlayer::prefersHomeIndicatorAutoHidden() const
{
    return !m_hudVisibility;
}
