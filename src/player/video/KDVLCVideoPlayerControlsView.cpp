// The engine video player's views: building them, their geometry, the bars'
// fades and the small confirmation animations.
#include "player/video/KDVLCVideoPlayerControlsView.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Symbols.h"
#include "platform/vlc/VideoView.h"
#include "player/video/KDVLCGradientView.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KDVLCVolumeView.h"

#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QWidget>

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
    // A plain child widget doesn't paint its palette's window colour by itself; without this flag
    // the colour set above would stay unseen.
    view->setAutoFillBackground(true);
}

// Fades a view; a (nearly) transparent view lets taps through to what lies
// below it, as an invisible view does not take touches.
void fade(QWidget* view, qreal alpha, qreal duration)
{
    if (!view)
        return;
    // Set at once, before the fade runs: a bar on its way out already lets clicks through to the
    // gestures view, and one on its way in already takes them.
    view->setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0.01);
    ui::Animation::animateOpacity(view, alpha, duration);
}

// Pixel frames from point frames. A centre on a whole or half point keeps
// exact: the size is made even or odd to match it.
int fittedLength(qreal centre, int length)
{
    // Doubling turns whole and half centres into integers, and an odd result means a half. A
    // centre of 187.5 doubles to 375, so a length of 44 becomes 45 and covers 165 to 210 exactly.
    // For any other centre the length is kept and the position is rounded.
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

// Rounds the two edges, not the size, so frames that share an edge in points also share it in
// pixels. For x 0.4 and width 10.2 the edges are 0 and 11, giving a width of 11 where rounding the
// width alone gives 10. Negative sizes become 0.
QRect frame(qreal x, qreal y, qreal w, qreal h)
{
    const int left = int(std::lround(x));
    const int top = int(std::lround(y));
    return QRect(left, top, std::max(0, int(std::lround(x + w)) - left), std::max(0, int(std::lround(y + h)) - top));
}

// Blurs the alpha of a premultiplied image in place (three box passes each way).
void blurAlpha(QImage& image, int radius)
{
    // Each pass slides a window of 2 * radius + 1 pixels along a row or column and writes its
    // average, so the cost per pixel doesn't grow with the radius. The colour is overwritten with
    // black, which makes this fit for shadows only.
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
            // The line is copied first because the loop below overwrites pixels that the window
            // still has to subtract later.
            for (int i = 0; i < length; ++i)
                line[i] = qAlpha(pixel(i));
            int sum = 0;
            // Sum for the window around pixel 0. Places beyond the ends count as transparent, so
            // alpha thins out towards the border.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? line[i] : 0;
            for (int i = 0; i < length; ++i) {
                const int a = sum / (2 * radius + 1);
                pixel(i) = qRgba(0, 0, 0, a);
                const int out = i - radius;
                const int in = i + radius + 1;
                // Moves the window on by one: the pixel entering on the right is added and the one
                // leaving on the left taken off. With radius 1, the alphas 0, 255, 0 keep a sum of
                // 255 throughout and become 85, 85, 85.
                sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    // Repeating the box average brings it close to a Gaussian blur, without the hard edges of a
    // single pass.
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
    // The margin is in device pixels: radius 5 at a ratio of 2 gives 10 on every side.
    const int margin = int(std::ceil(radius * dpr));
    QImage shadow(source.width() + 2 * margin, source.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        // The braces end the painter before the blur touches the pixels, since an image must not
        // be changed directly while a painter is active on it.
        QPainter p(&shadow);
        p.drawImage(QPoint(margin, margin), source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // SourceIn keeps the alpha already drawn and replaces the colour, turning the picture into
        // a black silhouette.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), Qt::black);
    }
    // A third of the margin, because three passes each spread the alpha by one radius: a margin of
    // 10 gives radius 3 and a spread of 9, which still fits.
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

// Picks the symbol's size by device kind and adds a shadow of 5 points at half opacity, which
// keeps the white shape visible on bright pictures. The image that comes back is larger than the
// size asked for, so callers measure it before placing it.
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
    // A null selected image falls back to the normal one, so buttons with a single picture can
    // pass {} and look the same in both states.
    PlayerButton(const QImage& normal, const QImage& selected, QWidget* parent)
        : ui::Button(parent)
        , m_normal(normal)
        , m_selected(selected.isNull() ? normal : selected)
    {
        setCheckable(true);
        // Without this a clicked button could take the keyboard focus from the root view, and
        // Space would press the button instead of reaching the player's keys.
        setFocusPolicy(Qt::NoFocus);
        setTintColor(Qt::white);
        setImage(m_normal);
        connect(this, &QAbstractButton::toggled, this, [this](bool on) { setImage(on ? m_selected : m_normal); });
    }

protected:
    // Qt calls this on a click to flip a checkable button. Left empty, it makes setChecked() the
    // only way to change the state, so the picture follows the player and not the press.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent* event) override
    {
        // Buttons without a title are left to the base class; the rest of this method draws
        // picture and title itself so that the text can lie over the picture. It has to repeat the
        // dimming for the disabled and pressed states.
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
    // Labels let the mouse through, so they don't block whatever lies beneath them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Creates every widget once, and leaves size and place to layout(). Siblings stack in the order
// they are created, so moving a line here can change which widget is in front and gets the clicks.
// The small volume bar ends up faded out.
KDVLCVideoPlayerControlsView::KDVLCVideoPlayerControlsView(QWidget* rootView)
    : root(rootView)
{
    fillWith(root, Qt::black);
    // Lets the root hold the keyboard focus that the player gives it when the screen is shown.
    root->setFocusPolicy(Qt::StrongFocus);

    // From back to front: the picture, the spinner, the external-screen
    // panel, the gestures, the two bars and the small volume bar.
    playbackView = new vlc::VideoView(root);

    activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Large, root);
    activityIndicator->setColor(Qt::white);
    activityIndicator->resize(activityIndicator->sizeHint());

    airPlayViewHolder = new KDVLCGradientView(root);
    airPlayViewHolder->hide();
    airPlayView = new QWidget(airPlayViewHolder);
    airPlayLabel = makeLabel(airPlayView, 15, Qt::white, Qt::AlignHCenter);
    airPlayLabel->setText(foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "This video is playing on the external display")));
    airPlayLabel->setNumberOfLines(0);
    airPlayLabel->setLineBreakMode(ui::Label::LineBreakMode::WordWrap);
    airPlayWarningLabel = makeLabel(airPlayView, 14, QColor(170, 170, 170), Qt::AlignHCenter);
    airPlayWarningLabel->setNumberOfLines(0);
    airPlayWarningLabel->setLineBreakMode(ui::Label::LineBreakMode::WordWrap);

    // Lies above the picture and below the bars: taps on the picture arrive here, while visible
    // bars keep their own.
    gesturesView = new QWidget(root);

    const QColor barColor(0, 0, 0, 150);
    topView = new QWidget(root);
    fillWith(topView, barColor);
    topViewControls = new QWidget(topView);
    closeButton = new PlayerButton(namedImage("Close"), {}, topViewControls);
    // The normal picture is the first one and the checked state shows the second; the play button
    // likewise shows Pause while checked.
    resizeButton = new PlayerButton(namedImage("Fit"), namedImage("Fill"), topViewControls);
    nameLabel = makeLabel(topViewControls, 14, Qt::white, Qt::AlignHCenter);
    playedTimeLabel = makeLabel(topViewControls, 13, Qt::white, Qt::AlignRight);
    playedTimeLabel->setText(QStringLiteral("--:--"));
    remainingTimeLabel = makeLabel(topViewControls, 13, Qt::white, Qt::AlignLeft);
    remainingTimeLabel->setText(QStringLiteral("--:--"));
    positionSlider = new KDVLCSlider(topViewControls);

    HUDView = new QWidget(root);
    fillWith(HUDView, barColor);
    HUDViewControls = new QWidget(HUDView);
    backwardButton = new PlayerButton(namedImage("Backward"), {}, HUDViewControls);
    playOrPauseButton = new PlayerButton(namedImage("Play"), namedImage("Pause"), HUDViewControls);
    forwardButton = new PlayerButton(namedImage("Forward"), {}, HUDViewControls);
    audioSettingsButton = new PlayerButton(namedImage("Settings"), {}, HUDViewControls);
    volumeBoostButton = new PlayerButton(namedImage("BoostOff"), namedImage("BoostOn"), HUDViewControls);
    volumeView = new KDVLCVolumeView(false, HUDViewControls);

    simpleVolumeHolder = new QWidget(root);
    fillWith(simpleVolumeHolder, barColor);
    simpleVolumeView = new KDVLCVolumeView(true, simpleVolumeHolder);
    fade(simpleVolumeHolder, 0, 0);
}

// Places everything from the root's current size and the given insets and keeps no state of its
// own, so it can run as often as needed. Inner widgets are placed relative to their containers.
void KDVLCVideoPlayerControlsView::layout(const QMarginsF& insets)
{
    const qreal W = root->width();
    const qreal H = root->height();
    const qreal t = insets.top();
    const qreal l = insets.left();
    const qreal b = insets.bottom();
    const qreal r = insets.right();

    gesturesView->setGeometry(0, 0, int(W), int(H));

    // Top bar: the close button, the title over the position slider with its
    // times, and the resize button.
    const qreal T = std::max<qreal>(t, 15);
    topView->setGeometry(frame(0, 0, W, T + 53));
    topViewControls->setGeometry(frame(l, T, W - l - r, 50));
    const qreal topWidth = topViewControls->width();
    closeButton->setGeometry(frame(0, 3, 44, 44));
    resizeButton->setGeometry(frame(topWidth - 44, 3, 44, 44));
    // For a width of 375: the close button ends at 44, the played time runs from 48 to 108, the
    // slider from 116 to 259, the remaining time from 267 to 327, and the resize button starts at
    // 331. The title spans 52 to 323 above them.
    nameLabel->setGeometry(frame(52, 2, std::max<qreal>(0, topWidth - 104), 18));
    playedTimeLabel->setGeometry(frame(48, 22, 60, 24));
    remainingTimeLabel->setGeometry(frame(topWidth - 108, 22, 60, 24));
    positionSlider->setGeometry(frame(116, 22, std::max<qreal>(0, topWidth - 232), 24));

    // Bottom bar.
    const qreal h = W < 480 ? 80 : 50;
    HUDView->setGeometry(frame(0, H - (h + b + 3), W, h + b + 3));
    const qreal u = W - l - r;
    HUDViewControls->setGeometry(frame(l, 3, u, h));
    const QSize mainButton(44, 44);
    const QSize sideButton(36, 36);
    QRectF volumeFrame;
    if (W < 480) {
        const qreal v = u - 40;
        // Distance between neighbouring button centres, a fixed 40 plus a quarter of the spare
        // width. For u 375, v is 335 and s is 33 + 40 = 73, so the five centres lie at 41.5,
        // 114.5, 187.5, 260.5 and 333.5.
        const qreal s = std::floor((v - 200) / 4) + 40;
        backwardButton->setGeometry(centredFrame({u / 2 - s, 20}, mainButton));
        playOrPauseButton->setGeometry(centredFrame({u / 2, 20}, mainButton));
        forwardButton->setGeometry(centredFrame({u / 2 + s, 20}, mainButton));
        audioSettingsButton->setGeometry(centredFrame({u / 2 + 2 * s, 21}, sideButton));
        volumeBoostButton->setGeometry(centredFrame({u / 2 - 2 * s, 20}, sideButton));
        volumeFrame = QRectF(20, 45, v, 30);
    } else {
        // k runs from 0 at a width of 568 to 1 at 768 and spreads the row smoothly between the
        // two. At 668 it is 0.5: the volume slider covers 12.5 to 206.5, and the backward button,
        // centred on 266.5, begins near 244, so they stay apart.
        const qreal k = std::clamp((u - 568) / 200, 0.0, 1.0);
        volumeFrame = QRectF(10 + 5 * k, 10, std::min(u / 2 - 110 - 60 * k, 300.0), 30);
        backwardButton->setGeometry(centredFrame({u / 2 - 55 - 25 * k, 25}, mainButton));
        playOrPauseButton->setGeometry(centredFrame({u / 2, 25}, mainButton));
        forwardButton->setGeometry(centredFrame({u / 2 + 55 + 25 * k, 25}, mainButton));
        volumeBoostButton->setGeometry(centredFrame({u - 85 - 30 * k, 25}, sideButton));
        audioSettingsButton->setGeometry(centredFrame({u - 40 - 15 * k, 25}, sideButton));
    }
    volumeView->setGeometry(frame(volumeFrame.x(), volumeFrame.y(), std::max<qreal>(0, volumeFrame.width()),
                                    volumeFrame.height()));

    // The small volume bar sits where the bar's volume slider is.
    const qreal holderWidth = std::min(0.7 * W, 350.0);
    // Turns the slider's middle into root coordinates: the top of the bar, plus the 3 that its
    // controls sit lower, plus the middle within them. With H 667, no bottom inset and the narrow
    // layout this is 584 + 3 + 60 = 647.
    const qreal volumeMiddle = (H - (h + b + 3)) + 3 + volumeFrame.center().y();
    simpleVolumeHolder->setGeometry(frame((W - holderWidth) / 2, volumeMiddle - 18, holderWidth, 36));
    simpleVolumeView->setGeometry(frame(12, 0, std::max<qreal>(0, holderWidth - 24), 36));

    // External-screen panel, scaled with the screen.
    airPlayViewHolder->setGeometry(0, 0, int(W), int(H));
    // Scale 1 for a shorter side of 320 and 2 for 768. Over that range the panel grows from 280 by
    // 145 to 560 by 290, and the two fonts from 15 to 22 and from 14 to 19.
    const qreal s = (std::min(W, H) - 320) / 448 + 1;
    const QSizeF panel(280 * s, 145 * s);
    airPlayView->setGeometry(frame(W / 2 - panel.width() / 2, H / 2 - 10 - panel.height() / 2, panel.width(),
                                     panel.height()));
    airPlayLabel->setFont(ui::Label::systemFont(15 + 7 * (s - 1)));
    airPlayWarningLabel->setFont(ui::Label::systemFont(14 + 5 * (s - 1)));
    airPlayLabel->setGeometry(frame(0, 0, panel.width(), panel.height() * 0.55));
    airPlayWarningLabel->setGeometry(frame(0, panel.height() * 0.55, panel.width(), panel.height() * 0.45));

    // The spinner stays in the middle of whatever shows the picture.
    if (activityIndicator->parentWidget() == root) {
        const QSize size = activityIndicator->size();
        activityIndicator->move(int((W - size.width()) / 2), int((H - size.height()) / 2));
    }
}

// The small volume bar fades out in both directions: when the bars appear they bring their own
// volume slider, and when they go it goes with them.
void KDVLCVideoPlayerControlsView::setBarsVisible(bool visible, qreal duration)
{
    fade(HUDView, visible ? 1 : 0, duration);
    fade(topView, visible ? 1 : 0, duration);
    fade(simpleVolumeHolder, 0, duration);
}

void KDVLCVideoPlayerControlsView::showSimpleVolume()
{
    // Appears at once with duration 0. Nothing here takes it away again; that is up to the
    // caller's timer and setBarsVisible().
    fade(simpleVolumeHolder, 1, 0);
}

bool KDVLCVideoPlayerControlsView::simpleVolumeShown() const
{
    // The holder is faded and not hidden, so its opacity has to be asked for, not isVisible().
    return simpleVolumeHolder && ui::Animation::opacity(simpleVolumeHolder) > 0;
}

void KDVLCVideoPlayerControlsView::setJumpTitle(const QString& title)
{
    forwardButton->setTitle(title);
    backwardButton->setTitle(title);
}

// Three arrows light up one after another in the direction of the jump and fade away. They are
// children of the playback view, created on first use and then reused, so a quick second jump
// restarts the same three.
void KDVLCVideoPlayerControlsView::showSwipeAnimation(bool forward)
{
    if (!playbackView)
        return;
    if (swipeAnimationIcons.isEmpty()) {
        for (int i = 0; i < 3; ++i) {
            auto* icon = new ui::ImageView(playbackView);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            icon->setContentMode(ui::ImageView::ContentMode::Center);
            icon->hide();
            swipeAnimationIcons.append(icon);
        }
    }
    QImage arrow = animationSymbol(QStringLiteral("play.fill"), 30, 25);
    // The symbol points to the right; half a turn makes it point back.
    if (!forward)
        arrow = arrow.transformed(QTransform().rotate(180));
    const qreal width = playbackView->width();
    const qreal anchorX = (forward ? 0.75 : 0.25) * width;
    const qreal anchorY = playbackView->height() / 2.0;
    const QSize iconSize = arrow.isNull() ? QSize() : arrow.deviceIndependentSize().toSize();

    for (int i = 0; i < swipeAnimationIcons.size(); ++i) {
        ui::ImageView* icon = swipeAnimationIcons.at(i);
        icon->hide();
        icon->setImage(arrow);
        icon->resize(iconSize);
        // The first arrow sits one width behind the anchor and the last one width ahead. With a
        // view 400 wide and arrows 30 wide the forward centres are 270, 300, 330 and the backward
        // ones 130, 100, 70, so both runs travel the way they point.
        const qreal offset = (i - 1) * qreal(iconSize.width());
        const qreal centreX = forward ? anchorX + offset : anchorX - offset;
        icon->move(int(std::lround(centreX - iconSize.width() / 2.0)),
                   int(std::lround(anchorY - iconSize.height() / 2.0)));
        // Restores the starting opacity, which the previous run faded to 0.
        ui::Animation::animateOpacity(icon, 0.9, 0);
        QPointer<ui::ImageView> guard(icon);
        auto appear = [guard] {
            if (!guard)
                return;
            guard->show();
            guard->raise();
            ui::Animation::animateOpacity(guard, 0, 0.5, [guard](bool finished) {
                // Hides the arrow only after a completed fade, so that one cut short by a new run
                // doesn't hide the arrow that run is showing. The guard covers a view destroyed in
                // the meantime.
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

// Flashes one symbol in the middle of the picture and fades it over 0.6 seconds. The icon is kept
// for the next time, so its opacity, image and size are set afresh on every call, while it is
// hidden, to avoid a flicker of the old symbol.
void KDVLCVideoPlayerControlsView::showPlayPauseAnimation(bool play)
{
    if (!playbackView)
        return;
    if (!playPauseAnimationIcon) {
        playPauseAnimationIcon = new ui::ImageView(playbackView);
        playPauseAnimationIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        playPauseAnimationIcon->setContentMode(ui::ImageView::ContentMode::Center);
    }
    ui::ImageView* icon = playPauseAnimationIcon;
    icon->hide();
    ui::Animation::animateOpacity(icon, 0.9, 0);
    const QImage symbol = animationSymbol(play ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"), 50, 40);
    icon->setImage(symbol);
    const QSize size = symbol.isNull() ? QSize() : symbol.deviceIndependentSize().toSize();
    icon->resize(size);
    icon->move((playbackView->width() - size.width()) / 2, (playbackView->height() - size.height()) / 2);
    icon->show();
    // Puts the symbol in front of its siblings in the playback view, such as the swipe arrows.
    icon->raise();
    QPointer<ui::ImageView> guard(icon);
    ui::Animation::animateOpacity(icon, 0, 0.6, [guard](bool finished) {
        if (guard && finished)
            guard->hide();
    });
}
