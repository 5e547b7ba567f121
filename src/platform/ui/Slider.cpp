/*
 * Draws the slider and turns pointer drags and arrow keys into value changes. All geometry is
 * worked out on demand from the widget size, the range and the images, so painting, hit testing
 * and the mapping from position to value stay in step. thumbRect() and valueForPosition() are
 * inverses of each other. A drag lasts from touchDown to touchUp: m_tracking marks it, and a
 * nonzero m_trackingKey says that a key rather than the pointer began it. Every way a drag can end
 * goes through endTracking(), which keeps the two signals paired.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/KeyboardFocus.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr qreal kDefaultTrackHeight = 2;
constexpr qreal kDefaultThumbSize = 28;

// Size in points, that is pixels divided by the image's device pixel ratio: 60 pixels at ratio 3
// give 20 points. A null image gives a default QSizeF, whose sides are -1.
QSizeF pointSize(const QImage& image)
{
    if (image.isNull())
        return {};
    return image.deviceIndependentSize();
}

} // namespace

Slider::Slider(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

Slider::~Slider() = default;

void Slider::setValue(float value)
{
    // Values outside the range are pulled to its nearer end before the comparison, so setting 5 on
    // a 0 to 1 slider already at 1 repaints nothing.
    const float clamped = std::clamp(value, m_minimum, m_maximum);
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

void Slider::setRange(float minimum, float maximum)
{
    // The swap comes before the clamp below because std::clamp is undefined when its low bound
    // exceeds its high one.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

void Slider::setKeyboardStep(float step)
{
    // A negative step counts as 0, which also takes the slider out of the Tab order.
    m_keyboardStep = std::max(0.0f, step);
    // Like the buttons, the slider takes the keyboard from Tab only: a click
    // leaves it where it was.
    setFocusPolicy(m_keyboardStep > 0 ? Qt::TabFocus : Qt::NoFocus);
    if (m_keyboardStep > 0)
        followPointerForFocusRings();
    update();
}

void Slider::setThumbImage(const QImage& image)
{
    m_thumbImage = image;
    update();
}

void Slider::setMinimumTrackImage(const QImage& image, const QMarginsF& caps)
{
    m_minimumTrack = {image, caps};
    update();
}

void Slider::setMaximumTrackImage(const QImage& image, const QMarginsF& caps)
{
    m_maximumTrack = {image, caps};
    update();
}

void Slider::setMinimumTrackTintColor(const QColor& color)
{
    m_minimumTint = color;
    update();
}

void Slider::setMaximumTrackTintColor(const QColor& color)
{
    m_maximumTint = color;
    update();
}

QSizeF Slider::thumbSize() const
{
    if (!m_thumbImage.isNull())
        return pointSize(m_thumbImage);
    return {kDefaultThumbSize, kDefaultThumbSize};
}

// The taller track image sets the height. A missing image reports -1, so with neither image set
// the maximum is not positive and the default height is used.
qreal Slider::trackHeight() const
{
    const qreal minimum = pointSize(m_minimumTrack.image).height();
    const qreal maximum = pointSize(m_maximumTrack.image).height();
    const qreal height = std::max(minimum, maximum);
    return height > 0 ? height : kDefaultTrackHeight;
}

QRectF Slider::trackRect() const
{
    const qreal h = trackHeight();
    return QRectF(0, (height() - h) / 2, width(), h);
}

// The thumb's left edge travels the width less the thumb's own width, so the thumb stays inside
// the slider at both ends. At width 200 with the 28 point thumb and a range of 0 to 1, the value
// 0.5 gives travel 172, left edge 86 and centre 100. An empty range puts the thumb at the left
// instead of dividing by zero.
QRectF Slider::thumbRect(float value) const
{
    const QSizeF thumb = thumbSize();
    const qreal travel = std::max<qreal>(0, width() - thumb.width());
    const float span = m_maximum - m_minimum;
    const qreal fraction = span > 0 ? (std::clamp(value, m_minimum, m_maximum) - m_minimum) / span : 0;
    return QRectF(travel * fraction, (height() - thumb.height()) / 2, thumb.width(), thumb.height());
}

// Undoes thumbRect(): with width 200 and a 28 point thumb, x = 100 gives (100 - 14) / 172 = 0.5.
// Positions within half a thumb of an edge, or beyond it, give the end of the range.
float Slider::valueForPosition(qreal x) const
{
    const qreal thumbWidth = thumbSize().width();
    const qreal travel = width() - thumbWidth;
    // With no room to travel every position means the minimum, and the division below is avoided.
    if (travel <= 0)
        return m_minimum;
    const qreal fraction = std::clamp((x - thumbWidth / 2) / travel, 0.0, 1.0);
    return m_minimum + float(fraction) * (m_maximum - m_minimum);
}

QSize Slider::sizeHint() const
{
    const QSizeF thumb = thumbSize();
    return QSize(200, int(std::ceil(std::max(thumb.height(), trackHeight()))));
}

void Slider::drawStretched(QPainter& painter, const TrackImage& track, const QRectF& target)
{
    if (target.width() <= 0 || target.height() <= 0)
        return;
    const QImage& image = track.image;
    // Caps are given in points but image slices are cut in pixels, so the ratio converts between
    // the two.
    const qreal dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const qreal imageWidth = image.width();
    const qreal left = std::round(std::clamp(track.caps.left() * dpr, 0.0, imageWidth));
    // The right cap may take only what the left one leaves, so the slices never overlap. For a 20
    // pixel wide image at ratio 2 with caps of 8 points each, left is 16 and right is cut from 16
    // to 4.
    const qreal right = std::round(std::clamp(track.caps.right() * dpr, 0.0, imageWidth - left));
    // Caps are drawn at their point size, shrunk together when the target is narrower.
    qreal leftTarget = left / dpr;
    qreal rightTarget = right / dpr;
    if (leftTarget + rightTarget > target.width()) {
        // Two 10 point caps in a target 10 wide get a shrink of 0.5 and become 5 each. The middle
        // is then 0 wide and is skipped below.
        const qreal shrink = target.width() / (leftTarget + rightTarget);
        leftTarget *= shrink;
        rightTarget *= shrink;
    }
    // Each slice is drawn from its own copy so smooth scaling never blends
    // in the pixels of the neighbouring slice.
    const int h = image.height();
    const int l = int(left);
    const int r = int(right);
    if (l > 0)
        painter.drawImage(QRectF(target.left(), target.top(), leftTarget, target.height()), image.copy(0, 0, l, h));
    const int middleSource = image.width() - l - r;
    const qreal middleTarget = target.width() - leftTarget - rightTarget;
    if (middleSource > 0 && middleTarget > 0)
        painter.drawImage(QRectF(target.left() + leftTarget, target.top(), middleTarget, target.height()),
                          image.copy(l, 0, middleSource, h));
    if (r > 0)
        painter.drawImage(QRectF(target.right() - rightTarget, target.top(), rightTarget, target.height()),
                          image.copy(image.width() - r, 0, r, h));
}

void Slider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        p.setOpacity(0.5);

    const QRectF track = trackRect();
    const QRectF thumb = thumbRect();
    // Both track parts meet under the thumb's centre, where the thumb hides the seam.
    const qreal split = thumb.center().x();
    const QRectF minimumPart(track.left(), track.top(), std::max<qreal>(0, split - track.left()), track.height());
    const QRectF maximumPart(split, track.top(), std::max<qreal>(0, track.right() - split), track.height());

    // Draws one side of the track. An image keeps its own height, centred on the track, even when
    // the other side's image is taller; without one the tint fills a rounded bar over the full
    // width, so only the outer end shows as round.
    auto drawPart = [&](const TrackImage& image, const QColor& tint, const QRectF& part, const QRectF& clip) {
        if (!image.image.isNull()) {
            const qreal h = pointSize(image.image).height();
            const QRectF target(track.left(), track.center().y() - h / 2, track.width(), h);
            p.save();
            p.setClipRect(clip);
            drawStretched(p, image, target);
            p.restore();
        } else if (part.width() > 0) {
            QPainterPath path;
            path.addRoundedRect(track, track.height() / 2, track.height() / 2);
            p.save();
            p.setClipRect(clip);
            p.fillPath(path, tint);
            p.restore();
        }
    };
    // Each part is the whole track image clipped at the thumb, so both ends keep their caps.
    drawPart(m_minimumTrack, m_minimumTint, minimumPart,
             QRectF(0, 0, split, height()));
    drawPart(m_maximumTrack, m_maximumTint, maximumPart,
             QRectF(split, 0, width() - split, height()));

    if (!m_thumbImage.isNull()) {
        p.drawImage(thumb, m_thumbImage);
    } else {
        p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        p.setBrush(Qt::white);
        // Pulling the ellipse in by half a point keeps its outline from being cut at the widget's
        // edge.
        p.drawEllipse(thumb.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (showsFocusRing(this))
        drawFocusRing(p, this, QRectF(rect()));
}

// Shared by press and move. With a grab 5 points right of the thumb's centre, a pointer at 105
// gives the value for 100, so the thumb does not jump when it is picked up.
void Slider::moveTo(qreal x)
{
    const float value = valueForPosition(x - m_grabOffset);
    if (value == m_value)
        return;
    m_value = value;
    update();
    emit valueChanged(m_value);
}

void Slider::endTracking(bool inside)
{
    // The state is cleared before the signal, so a slot on touchUp already sees isTracking() as
    // false.
    m_tracking = false;
    m_trackingKey = 0;
    emit touchUp(inside);
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    // A drag begun by a key is finished before the pointer may start its own, otherwise two
    // touchDown signals would share one touchUp.
    if (m_trackingKey)
        endTracking(true);
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPointF point = event->position();
    const QRectF thumb = thumbRect();
    m_tracking = true;
    // A press on the thumb keeps the distance to its centre while dragging.
    m_grabOffset = thumb.adjusted(-4, -4, 4, 4).contains(point) ? point.x() - thumb.center().x() : 0;
    emit touchDown();
    // A slot on touchDown may have ended the drag, for example by disabling the slider, and then
    // no value may follow.
    if (m_tracking)
        moveTo(point.x());
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    moveTo(event->position().x());
}

void Slider::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of another button during a drag leaves the drag running.
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The value follows the moves only: a release reported far away (a
    // cancelled touch) must not throw the thumb to an end.
    endTracking(rect().contains(event->position().toPoint()));
}

void Slider::keyPressEvent(QKeyEvent* event)
{
    float direction = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        direction = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        direction = 1;
        break;
    default:
        break;
    }
    // Arrow keys may carry the keypad flag; any other modifier is a different command.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Keys the slider has no use for go to the base class, which ignores them so that a parent
    // widget can handle them.
    if (direction == 0 || !plain || m_keyboardStep <= 0 || !isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    setKeyboardInUse(true);
    if (m_tracking && !m_trackingKey)
        return; // the pointer is dragging the thumb
    // The last step is shortened to fit: from 0.95 with a step of 0.1 in a range up to 1 the value
    // becomes 1.
    const float value = std::clamp(m_value + direction * m_keyboardStep, m_minimum, m_maximum);
    if (value == m_value)
        return; // at the end already: nothing to report
    // Only the first press that changes the value opens a drag. Auto-repeat and further arrow
    // presses continue it, so holding a key gives one touchDown, a run of valueChanged and one
    // touchUp.
    if (!m_trackingKey) {
        m_tracking = true;
        m_trackingKey = event->key();
        emit touchDown();
        if (!m_tracking)
            return; // the drag was ended from touchDown
    }
    m_value = value;
    update();
    emit valueChanged(m_value);
}

void Slider::keyReleaseEvent(QKeyEvent* event)
{
    // A held key also produces releases marked as auto-repeat. Skipping them keeps the drag open
    // until the key that began it is really let go.
    if (m_trackingKey && event->key() == m_trackingKey && !event->isAutoRepeat()) {
        event->accept();
        endTracking(true);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void Slider::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setKeyboardInUse(true);
    QWidget::focusInEvent(event);
    update();
}

void Slider::focusOutEvent(QFocusEvent* event)
{
    // The key that began a drag is let go elsewhere.
    if (m_trackingKey)
        endTracking(true);
    QWidget::focusOutEvent(event);
    update();
}

// A drag cut short this way reports touchUp(false), like a release outside the slider.
void Slider::changeEvent(QEvent* event)
{
    // Disabling in the middle of a drag ends it.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_tracking)
        endTracking(false);
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace ui
