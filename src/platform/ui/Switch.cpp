/*
 * Keeps two things together: the checked state inherited from the button, which changes at once,
 * and the knob position from 0 to 1, which may glide after it. Clicks and setOn() both hand the
 * new state to moveKnob(), and painting reads only the knob position for the knob's place and the
 * track's colour.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/Animation.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

Switch::Switch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
    // Qt emits clicked for user clicks and for click(), but not for setChecked(), so setOn() never
    // reaches valueChanged through here.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
        moveKnob(checked, true);
        emit valueChanged(checked);
    });
}

void Switch::setOn(bool on, bool animated)
{
    {
        // Holds back the button's own toggled signal. The block ends before the knob moves.
        const QSignalBlocker blocker(this);
        setChecked(on);
    }
    moveKnob(on, animated);
}

void Switch::moveKnob(bool on, bool animated)
{
    const qreal target = on ? 1.0 : 0.0;
    // Raised on every move, even one that jumps, so the steps of an animation still running no
    // longer match and stop touching the knob.
    const int generation = ++m_knobGeneration;
    if (!animated || !isVisible() || m_knobPosition == target) {
        setKnobPosition(target);
        return;
    }
    const qreal start = m_knobPosition;
    // A later move takes over from this one.
    Animation::animate(
        0.2,
        [this, generation, start, target](qreal progress) {
            if (generation == m_knobGeneration)
                setKnobPosition(start + (target - start) * progress);
        },
        {}, this);
}

void Switch::setOnTintColor(const QColor& color)
{
    m_onTintColor = color;
    update();
}

QSize Switch::sizeHint() const { return QSize(51, 31); }

void Switch::setKnobPosition(qreal position)
{
    m_knobPosition = position;
    update();
}

// The whole widget takes clicks, including the space beside a track that is narrower than it.
bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track keeps its 51 to 31 shape inside the widget: at 102 x 40 it is about 65.8 x 40,
    // centred.
    const QSizeF track = QSizeF(sizeHint()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF trackRect(QPointF((width() - track.width()) / 2, (height() - track.height()) / 2), track);
    const qreal radius = trackRect.height() / 2;
    const QColor off(120, 120, 128, 41);
    // Blend the track colour along with the knob.
    const qreal t = m_knobPosition;
    QColor fill = QColor::fromRgbF(off.redF() + (m_onTintColor.redF() - off.redF()) * t,
                                   off.greenF() + (m_onTintColor.greenF() - off.greenF()) * t,
                                   off.blueF() + (m_onTintColor.blueF() - off.blueF()) * t,
                                   off.alphaF() + (m_onTintColor.alphaF() - off.alphaF()) * t);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(trackRect, radius, radius);

    const qreal inset = 2;
    const qreal knob = trackRect.height() - 2 * inset;
    // At 51 x 31 the knob is 27 across and has 51 - 4 - 27 = 20 points to travel, so x runs from 2
    // to 22.
    const qreal x = trackRect.left() + inset + (trackRect.width() - 2 * inset - knob) * t;
    const QRectF knobRect(x, trackRect.top() + inset, knob, knob);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(knobRect.translated(0, 1));
    p.setBrush(isDown() ? QColor(245, 245, 245) : QColor(Qt::white));
    p.drawEllipse(knobRect);
}

} // namespace ui
