/*
 * Draws a row of equally wide segments and lets the user pick one by mouse or arrow keys. Both
 * inputs end in choose(), which emits valueChanged; setItems() and setSelectedSegmentIndex()
 * change the selection silently. The selection is an index into the items, with -1 for none, and
 * segmentRect() serves hit testing and painting alike, so the two agree.
 */
#include "platform/ui/SegmentedControl.h"

#include "platform/ui/KeyboardFocus.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ui {

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
{
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    setFocusPolicy(Qt::TabFocus);
    followPointerForFocusRings();
}

SegmentedControl::SegmentedControl(const QStringList& items, QWidget* parent)
    : SegmentedControl(parent)
{
    setItems(items);
    resize(sizeHint());
}

void SegmentedControl::setItems(const QStringList& items)
{
    m_items = items;
    // The selected index survives new items as long as it is in range, even if another title now
    // stands there.
    if (m_selected >= int(m_items.size()))
        m_selected = -1;
    updateGeometry();
    update();
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    m_selected = (index >= 0 && index < int(m_items.size())) ? index : -1;
    update();
}

void SegmentedControl::setTintColor(const QColor& color)
{
    m_tintColor = color;
    update();
}

QRectF SegmentedControl::segmentRect(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
        return {};
    const qreal w = qreal(width()) / m_items.size();
    return QRectF(w * index, 0, w, height());
}

int SegmentedControl::segmentAt(const QPointF& point) const
{
    // QRectF::contains() includes the edges, so a point on a shared border goes to the left
    // segment: x = 100 with three segments over 300 gives 0.
    for (int i = 0; i < int(m_items.size()); ++i) {
        if (segmentRect(i).contains(point))
            return i;
    }
    return -1;
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetricsF fm(font());
    qreal widest = 0;
    for (const QString& item : m_items)
        widest = qMax(widest, fm.horizontalAdvance(item));
    // Every segment gets the width of the widest title plus 24: 40.3 with three items gives 192.9,
    // so 193. An empty list counts as one segment.
    return QSize(int(std::ceil((widest + 24) * qMax<qsizetype>(1, m_items.size()))), 32);
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // Only the place of release counts; outside the segments it gives -1, which choose() ignores.
    choose(segmentAt(event->position()));
}

void SegmentedControl::choose(int index)
{
    if (index < 0 || index >= numberOfSegments() || index == m_selected)
        return;
    m_selected = index;
    update();
    emit valueChanged(index);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // Arrow keys can carry the keypad modifier, so it is left out of the test.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (!plain || step == 0 || !isEnabled() || numberOfSegments() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    setKeyboardInUse(true);
    event->accept();
    // From no selection, Right takes the first segment and Left the last. At either end the clamp
    // gives the same index again, so choose() emits nothing, yet the key is still used up.
    if (m_selected < 0)
        choose(step > 0 ? 0 : numberOfSegments() - 1);
    else
        choose(std::clamp(m_selected + step, 0, numberOfSegments() - 1));
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setKeyboardInUse(true);
    QWidget::focusInEvent(event);
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void SegmentedControl::drawFocusRingIfShown(QPainter& painter)
{
    if (showsFocusRing(this))
        drawFocusRing(painter, this, QRectF(rect()), 5);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a point in, so that the one-wide outline is not cut at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_tintColor, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bounds, 4, 4);
    for (int i = 0; i < int(m_items.size()); ++i) {
        const QRectF r = segmentRect(i);
        if (i == m_selected) {
            // The clip rounds the fill at the control's outer corners; restore() lifts it before
            // the separators and titles are drawn.
            QPainterPath clip;
            clip.addRoundedRect(bounds, 4, 4);
            p.save();
            p.setClipPath(clip);
            p.fillRect(r, m_tintColor);
            p.restore();
        }
        if (i > 0) {
            p.setPen(QPen(m_tintColor, 1));
            p.drawLine(QPointF(r.left(), bounds.top()), QPointF(r.left(), bounds.bottom()));
        }
        p.setPen(i == m_selected ? QColor(Qt::white) : m_tintColor);
        const QString text = QFontMetricsF(font()).elidedText(m_items.at(i), Qt::ElideRight, r.width() - 8);
        p.drawText(r, Qt::AlignCenter, text);
    }
    drawFocusRingIfShown(p);
}

} // namespace ui
