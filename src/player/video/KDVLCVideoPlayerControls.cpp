// The engine player's views and controls: the views of the screen, the bars'
// geometry, showing and hiding the controls, the position slider, the buttons,
// taps, double taps, swipes and keys, and the small confirmation animations.
#include "player/video/KDVLCVideoPlayer.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Window.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "player/video/KDVLCGradientView.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KDVLCVolumeView.h"

#include <QKeyEvent>
#include <QMarginsF>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

QImage namedImage(const char* name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/VideoPlayer/") + QLatin1String(name));
}

void fillWith(QWidget* view, const QColor& color)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
}

// Fades a view; a (nearly) transparent view lets taps through to what lies
// below it, as an invisible view does not take touches.
void fade(QWidget* view, qreal alpha, qreal duration)
{
    if (!view)
        return;
    view->setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0.01);
    ui::Animation::animateOpacity(view, alpha, duration);
}

// Pixel frames from point frames. A centre on a whole or half point keeps
// exact: the size is made even or odd to match it.
int fittedLength(qreal centre, int length)
{
    const qreal doubled = centre * 2;
    if (std::abs(doubled - std::round(doubled)) > 1e-6)
        return length;
    const bool halfPoint = (qint64(std::llround(doubled)) % 2) != 0;
    return ((length % 2) != 0) == halfPoint ? length : length + 1;
}

QRect centredFrame(const QPointF& centre, const QSize& size)
{
    const int w = fittedLength(centre.x(), size.width());
    const int h = fittedLength(centre.y(), size.height());
    return QRect(int(std::lround(centre.x() - w / 2.0)), int(std::lround(centre.y() - h / 2.0)), w, h);
}

QRect frame(qreal x, qreal y, qreal w, qreal h)
{
    const int left = int(std::lround(x));
    const int top = int(std::lround(y));
    return QRect(left, top, std::max(0, int(std::lround(x + w)) - left), std::max(0, int(std::lround(y + h)) - top));
}

// Blurs the alpha of a premultiplied image in place (three box passes each way).
void blurAlpha(QImage& image, int radius)
{
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    QList<int> line;
    auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h;
        const int lines = horizontal ? h : w;
        line.resize(length);
        for (int l = 0; l < lines; ++l) {
            auto pixel = [&](int i) -> QRgb& {
                const int x = horizontal ? i : l;
                const int y = horizontal ? l : i;
                return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
            };
            for (int i = 0; i < length; ++i)
                line[i] = qAlpha(pixel(i));
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? line[i] : 0;
            for (int i = 0; i < length; ++i) {
                const int a = sum / (2 * radius + 1);
                pixel(i) = qRgba(0, 0, 0, a);
                const int out = i - radius;
                const int in = i + radius + 1;
                sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

// The image over a soft black shadow (offset 0) of `radius` points at
// `opacity`; the result grows by the radius on every side.
QImage withShadow(const QImage& source, qreal radius, qreal opacity)
{
    if (source.isNull())
        return source;
    const qreal dpr = source.devicePixelRatio() > 0 ? source.devicePixelRatio() : 1.0;
    const int margin = int(std::ceil(radius * dpr));
    QImage shadow(source.width() + 2 * margin, source.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(QPoint(margin, margin), source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), Qt::black);
    }
    blurAlpha(shadow, std::max(1, margin / 3));
    QImage result(shadow.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter p(&result);
        p.setOpacity(opacity);
        p.drawImage(QPoint(0, 0), shadow);
        p.setOpacity(1);
        p.drawImage(QPoint(margin, margin), source);
    }
    result.setDevicePixelRatio(dpr);
    return result;
}

QImage animationSymbol(const QString& name, qreal padSize, qreal otherSize)
{
    const bool pad = ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad;
    return withShadow(ui::Symbols::image(name, Qt::white, pad ? padSize : otherSize), 5, 0.5);
}

// A control button with one picture per state ("selected" is the checked
// state, set only by the player, never by a click) and an optional title
// drawn across the middle of the picture.
class PlayerButton : public ui::Button {
public:
    PlayerButton(const QImage& normal, const QImage& selected, QWidget* parent)
        : ui::Button(parent)
        , m_normal(normal)
        , m_selected(selected.isNull() ? normal : selected)
    {
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setTintColor(Qt::white);
        setImage(m_normal);
        connect(this, &QAbstractButton::toggled, this, [this](bool on) { setImage(on ? m_selected : m_normal); });
    }

protected:
    void nextCheckState() override {}

    void paintEvent(QPaintEvent* event) override
    {
        if (text().isEmpty()) {
            ui::Button::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!isEnabled())
            p.setOpacity(0.5);
        else if (isDown())
            p.setOpacity(0.6);
        const QImage picture = image();
        if (!picture.isNull())
            p.drawImage(ui::ImageView::imageRect(picture.deviceIndependentSize(), QRectF(rect()),
                                                 ui::ImageView::ContentMode::AspectFit),
                        picture);
        QFont font = ui::Label::systemFont(10, false, true);
        p.setFont(font);
        p.setPen(tintColor());
        p.drawText(QRectF(rect()).translated(0, 1), Qt::AlignCenter, text());
    }

private:
    QImage m_normal;
    QImage m_selected;
};

ui::Label* makeLabel(QWidget* parent, qreal fontSize, const QColor& color, Qt::Alignment alignment)
{
    auto* label = new ui::Label(parent);
    label->setFont(ui::Label::systemFont(fontSize));
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

int storedInteger(const char* key)
{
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
    const Settings::SwipeTime time =
        Settings::swipeTimeFromRawValue(storedInteger(Settings::kSwipeKey)).value_or(Settings::SwipeTime::sec10);
    return Settings::seconds(time);
}

bool swipeDirectionReversed()
{
    using Settings = KDVLCVideoPlayerSettings;
    return Settings::swipeDirectionFromRawValue(storedInteger(Settings::kSwipeDirectionKey))
        == Settings::SwipeDirection::reversed;
}

} // namespace

// ---------------------------------------------------------------------------
// Views

QWidget* KDVLCVideoPlayer::loadView()
{
    auto* root = new QWidget;
    fillWith(root, Qt::black);
    root->setFocusPolicy(Qt::StrongFocus);

    // From back to front: the picture, the spinner, the external-screen
    // panel, the gestures, the two bars and the small volume bar.
    m_playbackView = new vlc::VideoView(root);

    m_activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Large, root);
    m_activityIndicator->setColor(Qt::white);
    m_activityIndicator->resize(m_activityIndicator->sizeHint());

    m_airPlayViewHolder = new KDVLCGradientView(root);
    m_airPlayViewHolder->hide();
    m_airPlayView = new QWidget(m_airPlayViewHolder);
    m_airPlayLabel = makeLabel(m_airPlayView, 15, Qt::white, Qt::AlignHCenter);
    m_airPlayLabel->setText(foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "This video is playing on the external display")));
    m_airPlayLabel->setNumberOfLines(0);
    m_airPlayLabel->setLineBreakMode(ui::Label::LineBreakMode::WordWrap);
    m_airPlayWarningLabel = makeLabel(m_airPlayView, 14, QColor(170, 170, 170), Qt::AlignHCenter);
    m_airPlayWarningLabel->setNumberOfLines(0);
    m_airPlayWarningLabel->setLineBreakMode(ui::Label::LineBreakMode::WordWrap);

    m_gesturesView = new QWidget(root);

    const QColor barColor(0, 0, 0, 150);
    m_topView = new QWidget(root);
    fillWith(m_topView, barColor);
    m_topViewControls = new QWidget(m_topView);
    m_closeButton = new PlayerButton(namedImage("Close"), {}, m_topViewControls);
    m_resizeButton = new PlayerButton(namedImage("Fit"), namedImage("Fill"), m_topViewControls);
    m_nameLabel = makeLabel(m_topViewControls, 14, Qt::white, Qt::AlignHCenter);
    m_playedTimeLabel = makeLabel(m_topViewControls, 13, Qt::white, Qt::AlignRight);
    m_playedTimeLabel->setText(QStringLiteral("--:--"));
    m_remainingTimeLabel = makeLabel(m_topViewControls, 13, Qt::white, Qt::AlignLeft);
    m_remainingTimeLabel->setText(QStringLiteral("--:--"));
    m_positionSlider = new KDVLCSlider(m_topViewControls);

    m_HUDView = new QWidget(root);
    fillWith(m_HUDView, barColor);
    m_HUDViewControls = new QWidget(m_HUDView);
    m_backwardButton = new PlayerButton(namedImage("Backward"), {}, m_HUDViewControls);
    m_playOrPauseButton = new PlayerButton(namedImage("Play"), namedImage("Pause"), m_HUDViewControls);
    m_forwardButton = new PlayerButton(namedImage("Forward"), {}, m_HUDViewControls);
    m_audioSettingsButton = new PlayerButton(namedImage("Settings"), {}, m_HUDViewControls);
    m_volumeBoostButton = new PlayerButton(namedImage("BoostOff"), namedImage("BoostOn"), m_HUDViewControls);
    m_volumeView = new KDVLCVolumeView(false, m_HUDViewControls);

    m_simpleVolumeHolder = new QWidget(root);
    fillWith(m_simpleVolumeHolder, barColor);
    m_simpleVolumeView = new KDVLCVolumeView(true, m_simpleVolumeHolder);
    fade(m_simpleVolumeHolder, 0, 0);

    connect(m_closeButton, &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::dismiss);
    connect(m_resizeButton, &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::toggleFullscreen);
    connect(m_backwardButton, &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::goBackward);
    connect(m_playOrPauseButton, &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::togglePlayOrPause);
    connect(m_forwardButton, &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::goForward);
    connect(m_audioSettingsButton, &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::showAudioAndSubtitleSettings);
    connect(m_volumeBoostButton, &ui::Button::touchUpInside, this, &KDVLCVideoPlayer::changeVolumeBoostMode);
    return root;
}

void KDVLCVideoPlayer::viewDidLoad()
{
    KDPullToDismissViewController::viewDidLoad();

    m_positionSlider->setDelegate(this);
    m_positionSlider->setPlayedTimeLabel(m_playedTimeLabel);
    m_positionSlider->setRemainingTimeLabel(m_remainingTimeLabel);

    m_volumeBoostButton->setChecked(volumeBoost());
    updateJumpButtonTitles();

    auto* tap = new ui::TapGestureRecognizer(m_gesturesView);
    tap->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            toggleHUDVisibility();
    });
    auto* doubleTap = new ui::TapGestureRecognizer(m_gesturesView);
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            handleDoubleTap(r->locationInView(m_playbackView));
    });
    auto* leftSwipe = new ui::SwipeGestureRecognizer(m_gesturesView);
    leftSwipe->setDirection(ui::SwipeGestureRecognizer::Left);
    leftSwipe->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            handleLeftSwipeGesture();
    });
    auto* rightSwipe = new ui::SwipeGestureRecognizer(m_gesturesView);
    rightSwipe->setDirection(ui::SwipeGestureRecognizer::Right);
    rightSwipe->addTarget([this](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::Recognized)
            handleRightSwipeGesture();
    });
    for (ui::GestureRecognizer* other : {static_cast<ui::GestureRecognizer*>(doubleTap),
                                         static_cast<ui::GestureRecognizer*>(leftSwipe),
                                         static_cast<ui::GestureRecognizer*>(rightSwipe)})
        tap->requireGestureRecognizerToFail(other);

    // The pull-down that closes the screen starts on the gestures view too,
    // once neither a double tap nor a swipe can be meant.
    ui::PanGestureRecognizer* pull = pullToDismissGestureRecognizer();
    pull->setView(m_gesturesView);
    pull->requireGestureRecognizerToFail(doubleTap);
    pull->requireGestureRecognizerToFail(leftSwipe);
    pull->requireGestureRecognizerToFail(rightSwipe);

    installPictureObservers();
}

void KDVLCVideoPlayer::viewDidLayoutSubviews()
{
    layoutPlaybackView();

    QWidget* root = view();
    const qreal W = root->width();
    const qreal H = root->height();
    const QMarginsF insets = ui::Device::safeAreaInsets();
    const qreal t = insets.top();
    const qreal l = insets.left();
    const qreal b = insets.bottom();
    const qreal r = insets.right();

    m_gesturesView->setGeometry(0, 0, int(W), int(H));

    // Top bar: the close button, the title over the position slider with its
    // times, and the resize button.
    const qreal T = std::max<qreal>(t, 15);
    m_topView->setGeometry(frame(0, 0, W, T + 53));
    m_topViewControls->setGeometry(frame(l, T, W - l - r, 50));
    const qreal topWidth = m_topViewControls->width();
    m_closeButton->setGeometry(frame(0, 3, 44, 44));
    m_resizeButton->setGeometry(frame(topWidth - 44, 3, 44, 44));
    m_nameLabel->setGeometry(frame(52, 2, std::max<qreal>(0, topWidth - 104), 18));
    m_playedTimeLabel->setGeometry(frame(48, 22, 60, 24));
    m_remainingTimeLabel->setGeometry(frame(topWidth - 108, 22, 60, 24));
    m_positionSlider->setGeometry(frame(116, 22, std::max<qreal>(0, topWidth - 232), 24));

    // Bottom bar.
    const qreal h = W < 480 ? 80 : 50;
    m_HUDView->setGeometry(frame(0, H - (h + b + 3), W, h + b + 3));
    const qreal u = W - l - r;
    m_HUDViewControls->setGeometry(frame(l, 3, u, h));
    const QSize mainButton(44, 44);
    const QSize sideButton(36, 36);
    QRectF volumeFrame;
    if (W < 480) {
        const qreal v = u - 40;
        const qreal s = std::floor((v - 200) / 4) + 40;
        m_backwardButton->setGeometry(centredFrame({u / 2 - s, 20}, mainButton));
        m_playOrPauseButton->setGeometry(centredFrame({u / 2, 20}, mainButton));
        m_forwardButton->setGeometry(centredFrame({u / 2 + s, 20}, mainButton));
        m_audioSettingsButton->setGeometry(centredFrame({u / 2 + 2 * s, 21}, sideButton));
        m_volumeBoostButton->setGeometry(centredFrame({u / 2 - 2 * s, 20}, sideButton));
        volumeFrame = QRectF(20, 45, v, 30);
    } else {
        const qreal k = std::clamp((u - 568) / 200, 0.0, 1.0);
        volumeFrame = QRectF(10 + 5 * k, 10, std::min(u / 2 - 110 - 60 * k, 300.0), 30);
        m_backwardButton->setGeometry(centredFrame({u / 2 - 55 - 25 * k, 25}, mainButton));
        m_playOrPauseButton->setGeometry(centredFrame({u / 2, 25}, mainButton));
        m_forwardButton->setGeometry(centredFrame({u / 2 + 55 + 25 * k, 25}, mainButton));
        m_volumeBoostButton->setGeometry(centredFrame({u - 85 - 30 * k, 25}, sideButton));
        m_audioSettingsButton->setGeometry(centredFrame({u - 40 - 15 * k, 25}, sideButton));
    }
    m_volumeView->setGeometry(frame(volumeFrame.x(), volumeFrame.y(), std::max<qreal>(0, volumeFrame.width()),
                                    volumeFrame.height()));

    // The small volume bar sits where the bar's volume slider is.
    const qreal holderWidth = std::min(0.7 * W, 350.0);
    const qreal volumeMiddle = (H - (h + b + 3)) + 3 + volumeFrame.center().y();
    m_simpleVolumeHolder->setGeometry(frame((W - holderWidth) / 2, volumeMiddle - 18, holderWidth, 36));
    m_simpleVolumeView->setGeometry(frame(12, 0, std::max<qreal>(0, holderWidth - 24), 36));

    // External-screen panel, scaled with the screen.
    m_airPlayViewHolder->setGeometry(0, 0, int(W), int(H));
    const qreal s = (std::min(W, H) - 320) / 448 + 1;
    const QSizeF panel(280 * s, 145 * s);
    m_airPlayView->setGeometry(frame(W / 2 - panel.width() / 2, H / 2 - 10 - panel.height() / 2, panel.width(),
                                     panel.height()));
    m_airPlayLabel->setFont(ui::Label::systemFont(15 + 7 * (s - 1)));
    m_airPlayWarningLabel->setFont(ui::Label::systemFont(14 + 5 * (s - 1)));
    m_airPlayLabel->setGeometry(frame(0, 0, panel.width(), panel.height() * 0.55));
    m_airPlayWarningLabel->setGeometry(frame(0, panel.height() * 0.55, panel.width(), panel.height() * 0.45));

    // The spinner stays in the middle of whatever shows the picture.
    if (m_activityIndicator->parentWidget() == root) {
        const QSize size = m_activityIndicator->size();
        m_activityIndicator->move(int((W - size.width()) / 2), int((H - size.height()) / 2));
    }
}

bool KDVLCVideoPlayer::eventFilter(QObject* watched, QEvent* event)
{
    if (isViewLoaded() && watched == view()) {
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

void KDVLCVideoPlayer::setHUDVisibility(bool visible, bool animated)
{
    m_hudVisibility = visible;
    if (!isViewLoaded())
        return;
    const qreal duration = animated ? 0.3 : 0;
    fade(m_HUDView, visible ? 1 : 0, duration);
    fade(m_topView, visible ? 1 : 0, duration);
    if (visible)
        scheduleHUDHide();
    else
        cancelHUDHide();
    fade(m_simpleVolumeHolder, 0, duration);
    // Status bar and home indicator follow prefersStatusBarHidden() and
    // prefersHomeIndicatorAutoHidden(); the desktop shows neither.
    viewDidLayoutSubviews();
}

void KDVLCVideoPlayer::scheduleHUDHide()
{
    cancelHUDHide();
    if (m_secondWindow || !vlcPlayer() || !vlcPlayer()->isPlaying())
        return;
    if (m_positionSlider && m_positionSlider->editInProgress())
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(3000);
    connect(timer, &QTimer::timeout, this, &KDVLCVideoPlayer::hideHudTimerFired);
    m_hideHudTimer = timer;
    timer->start();
}

void KDVLCVideoPlayer::cancelHUDHide()
{
    if (m_hideHudTimer) {
        m_hideHudTimer->stop();
        m_hideHudTimer->deleteLater();
    }
    m_hideHudTimer = nullptr;
}

void KDVLCVideoPlayer::hideHudTimerFired()
{
    cancelHUDHide();
    if (m_hudVisibility) {
        if (m_secondWindow || !vlcPlayer())
            return;
        if (vlcPlayer()->isPlaying())
            setHUDVisibility(false, true);
        return;
    }
    if (m_simpleVolumeHolder && ui::Animation::opacity(m_simpleVolumeHolder) > 0)
        setHUDVisibility(false, true);
}

void KDVLCVideoPlayer::showSimpleVolumeView()
{
    if (!isViewLoaded())
        return;
    fade(m_simpleVolumeHolder, 1, 0);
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
    const int duration = m_positionSlider ? m_positionSlider->duration() : 0;
    if (duration <= 0)
        return;
    const float step = float(seconds) / float(duration);
    const float position = std::clamp(player->position() + (forward ? step : -step), 0.0f, 1.0f);
    player->setPosition(position);
    if (!playing)
        showPlace(qint64(double(position) * duration * 1000.0), qint64(duration) * 1000);
}

void KDVLCVideoPlayer::showPlace(qint64 timeMs, qint64 lengthMs)
{
    if (lengthMs <= 0)
        return;
    updateSlider(vlc::Time(timeMs), vlc::Time(timeMs - lengthMs), float(double(timeMs) / double(lengthMs)));
}

void KDVLCVideoPlayer::goForward()
{
    jump(KDVLCVideoPlayerSettings::rewindSeconds(), true);
    scheduleHUDHide();
}

void KDVLCVideoPlayer::goBackward()
{
    jump(KDVLCVideoPlayerSettings::rewindSeconds(), false);
    scheduleHUDHide();
}

void KDVLCVideoPlayer::updateJumpButtonTitles()
{
    if (!isViewLoaded())
        return;
    static const QList<int> steps = {10, 20, 30, 60, 120, 300};
    const QStringList names = KDVLCVideoPlayerSettings::rewindTimeCompactNames();
    const int index = int(steps.indexOf(KDVLCVideoPlayerSettings::rewindSeconds()));
    const QString title = names.value(index < 0 ? int(steps.indexOf(30)) : index);
    m_forwardButton->setTitle(title);
    m_backwardButton->setTitle(title);
}

bool KDVLCVideoPlayer::volumeBoost()
{
    return foundation::UserDefaults::standardUserDefaults().boolForKey(
        QString::fromLatin1(KDVLCVideoPlayerSettings::kVolumeBoostKey));
}

void KDVLCVideoPlayer::changeVolumeBoostMode()
{
    const bool boost = !volumeBoost();
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(boost, QString::fromLatin1(KDVLCVideoPlayerSettings::kVolumeBoostKey));
    defaults.synchronize();
    if (m_volumeBoostButton)
        m_volumeBoostButton->setChecked(boost);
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
    switch (doubleTapType().value_or(Type::playPause)) {
    case Type::off:
        return;
    case Type::playPause:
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
        const qreal width = m_playbackView ? m_playbackView->width() : 0;
        if (locationInPlaybackView.x() > width / 2)
            swipeRight();
        else
            swipeLeft();
        return;
    }
    }
}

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
    if (m_positionSlider)
        m_positionSlider->updateWithTime(time, remaining, position);
}

// ---------------------------------------------------------------------------
// Confirmation animations

void KDVLCVideoPlayer::showSwipeAnimation(bool forward)
{
    if (!m_playbackView)
        return;
    if (m_swipeAnimationIcons.isEmpty()) {
        for (int i = 0; i < 3; ++i) {
            auto* icon = new ui::ImageView(m_playbackView);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            icon->setContentMode(ui::ImageView::ContentMode::Center);
            icon->hide();
            m_swipeAnimationIcons.append(icon);
        }
    }
    QImage arrow = animationSymbol(QStringLiteral("play.fill"), 30, 25);
    if (!forward)
        arrow = arrow.transformed(QTransform().rotate(180));
    const qreal width = m_playbackView->width();
    const qreal anchorX = (forward ? 0.75 : 0.25) * width;
    const qreal anchorY = m_playbackView->height() / 2.0;
    const QSize iconSize = arrow.isNull() ? QSize() : arrow.deviceIndependentSize().toSize();

    for (int i = 0; i < m_swipeAnimationIcons.size(); ++i) {
        ui::ImageView* icon = m_swipeAnimationIcons.at(i);
        icon->hide();
        icon->setImage(arrow);
        icon->resize(iconSize);
        const qreal offset = (i - 1) * qreal(iconSize.width());
        const qreal centreX = forward ? anchorX + offset : anchorX - offset;
        icon->move(int(std::lround(centreX - iconSize.width() / 2.0)),
                   int(std::lround(anchorY - iconSize.height() / 2.0)));
        ui::Animation::animateOpacity(icon, 0.9, 0);
        QPointer<ui::ImageView> guard(icon);
        auto appear = [guard] {
            if (!guard)
                return;
            guard->show();
            guard->raise();
            ui::Animation::animateOpacity(guard, 0, 0.5, [guard](bool finished) {
                if (guard && finished)
                    guard->hide();
            });
        };
        if (i == 0)
            appear();
        else
            QTimer::singleShot(i * 100, icon, appear);
    }
}

void KDVLCVideoPlayer::showPlayPauseAnimation(bool play)
{
    if (!m_playbackView)
        return;
    if (!m_playPauseAnimationIcon) {
        m_playPauseAnimationIcon = new ui::ImageView(m_playbackView);
        m_playPauseAnimationIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_playPauseAnimationIcon->setContentMode(ui::ImageView::ContentMode::Center);
    }
    ui::ImageView* icon = m_playPauseAnimationIcon;
    icon->hide();
    ui::Animation::animateOpacity(icon, 0.9, 0);
    const QImage symbol = animationSymbol(play ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"), 50, 40);
    icon->setImage(symbol);
    const QSize size = symbol.isNull() ? QSize() : symbol.deviceIndependentSize().toSize();
    icon->resize(size);
    icon->move((m_playbackView->width() - size.width()) / 2, (m_playbackView->height() - size.height()) / 2);
    icon->show();
    icon->raise();
    QPointer<ui::ImageView> guard(icon);
    ui::Animation::animateOpacity(icon, 0, 0.6, [guard](bool finished) {
        if (guard && finished)
            guard->hide();
    });
}
