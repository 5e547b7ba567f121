/*
 * Keeps the content offset, the two scroll bars, the content widget and the thin indicator in
 * step. An offset set from code is clamped, stored with its fraction and then written rounded to
 * the bars, while m_settingOffset tells scrollBarsMoved() not to read the rounded values back. An
 * offset that comes from the bars themselves is taken over as it is. m_offsetChanges counts the
 * runs of offsetDidChange(), so that the setters can see whether the bars already led there.
 * setUp() has to run before the geometry methods, which use m_indicator unchecked.
 */
#include "platform/ui/CollectionViewScrolling.h"

#include "platform/ui/CollectionViewLayoutDriver.h"
#include "platform/ui/CollectionViewSelection.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ui {

// The vertical scroll indicator: a thin rounded bar drawn over the content's
// right edge while the content moves, that fades from view when it rests.
// It takes no room, and only the bar itself takes clicks: dragging it scrolls
// the content, while the controls beside and under the rest of the strip
// (index letters, row buttons) get every other press.
class ScrollIndicator : public QWidget {
public:
    static constexpr int Width = 7;     // the strip it is drawn in
    static constexpr int BarWidth = 3;  // the bar itself
    static constexpr int ShowMs = 900;  // shown this long after the last move

    // Called when a drag of the bar starts, and with each content offset it
    // asks for.
    std::function<void()> dragStarted;
    // The offset can be below 0 or past m_maximum, as the pointer may be dragged beyond the ends
    // of the track.
    std::function<void(qreal)> draggedTo;

    explicit ScrollIndicator(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        m_hide.setSingleShot(true);
        m_hide.setInterval(ShowMs);
        // A press stops the timer, but the drag moves the content and flash() starts it again. It
        // can therefore run out while the pointer is held still, and the bar must stay then.
        QObject::connect(&m_hide, &QTimer::timeout, this, [this] {
            if (!m_dragging)
                hide();
        });
        hide();
        updateMask();
    }

    void setMetrics(qreal offset, qreal maximum, qreal page)
    {
        // Spares the new mask and repaint when nothing moved. A change of the strip's own height
        // is not seen here but in resizeEvent().
        if (offset == m_offset && maximum == m_maximum && page == m_page)
            return;
        m_offset = offset;
        m_maximum = maximum;
        m_page = page;
        updateMask();
        update();
    }
    // Shows the bar for a while, as a move of the content does.
    void flash()
    {
        show();
        raise();
        // Starting a running timer begins its time anew, so ShowMs counts from the last move.
        m_hide.start();
    }
    void rest()
    {
        m_hide.stop();
        // Ends a drag under way as well: later mouse moves do nothing until the next press.
        m_dragging = false;
        hide();
    }
    bool isDragging() const { return m_dragging; }

    // The bar's rectangle in this strip.
    QRectF barRect() const
    {
        // The bar's share of the track is the page's share of the content, but at least 24 pixels.
        // With a height of 404, a page of 404 and a maximum of 1616, the track is 400, the length
        // 400 * 404 / 2020 = 80 and the travel 320; an offset of 808 is halfway, so y is 2 + 160 =
        // 162.
        const qreal track = height() - 4;
        const qreal total = m_maximum + m_page;
        const qreal length = total > 0 ? std::max<qreal>(24.0, track * m_page / total) : track;
        const qreal travel = std::max<qreal>(0.0, track - length);
        const qreal y = 2 + (m_maximum > 0 ? travel * std::clamp(m_offset / m_maximum, 0.0, 1.0) : 0.0);
        // In a strip too low for 24 pixels the bar is cut to the track, and its travel is 0.
        return QRectF(width() - BarWidth - 2, y, BarWidth, std::min(length, track));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, m_dragging ? 140 : 90));
        p.drawRoundedRect(barRect(), BarWidth / 2.0, BarWidth / 2.0);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        updateMask();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        m_dragging = true;
        // The drag is reckoned from where it began, not from the move before, so rounding and
        // clamping on the way do not add up.
        m_pressY = event->position().y();
        m_pressOffset = m_offset;
        m_hide.stop();
        update();
        if (dragStarted)
            dragStarted();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        // The bar travels the track less its own length while the content
        // travels its whole scrollable height.
        const QRectF bar = barRect();
        // With the numbers in barRect(), 10 pixels of pointer are 10 * 1616 / 320 = 50.5 pixels of
        // content. A bar as long as its track leaves no travel, and the test below keeps that from
        // dividing by zero.
        const qreal travel = height() - 4 - bar.height();
        if (travel > 0 && draggedTo)
            draggedTo(m_pressOffset + (event->position().y() - m_pressY) * m_maximum / travel);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        update();
        // The stay in view starts over at the release, however long the drag was.
        m_hide.start();
        event->accept();
    }

private:
    // Presses reach this widget over the bar only (the whole strip's width,
    // to give the thin bar room for a pointer).
    void updateMask()
    {
        const QRectF bar = barRect();
        // Rounded outwards, so that a bar at a fraction of a pixel is covered whole: the mask
        // clips the painting as well as the presses.
        const QRect grab = QRectF(0, bar.top(), width(), bar.height()).toAlignedRect() & rect();
        // An empty mask would mean no mask at all.
        setAttribute(Qt::WA_TransparentForMouseEvents, grab.isEmpty());
        if (!grab.isEmpty())
            setMask(QRegion(grab));
    }

    QTimer m_hide;
    qreal m_offset = 0;
    qreal m_maximum = 0;
    qreal m_page = 0;
    bool m_dragging = false;
    // Pointer position in the strip and content offset at the press; they have meaning only while
    // m_dragging is set.
    qreal m_pressY = 0;
    qreal m_pressOffset = 0;
};

QWidget* CollectionViewScrolling::indicatorWidget() const
{
    return m_indicator;
}

void CollectionViewScrolling::setUp()
{
    m_indicator = new ScrollIndicator(q);
    m_indicator->dragStarted = [this] { beginUserScroll(); };
    // Goes through the view with x kept, since the bar only moves the content up and down.
    m_indicator->draggedTo = [this](qreal y) { q->setContentOffset(QPointF(offset.x(), y)); };
    m_wheelTimer.setSingleShot(true);
    // A wheel gesture has no end of its own: 300 ms without a wheel event count as one, and the
    // next event is then told as a new start.
    m_wheelTimer.setInterval(300);
    QObject::connect(&m_wheelTimer, &QTimer::timeout, q, [this] { m_wheelGesture = false; });
}

void CollectionViewScrolling::updateContentGeometry()
{
    const QSize viewportSize = q->viewport()->size();
    const QSizeF contentSize = m_layout.contentSize;
    QWidget* content = q->contentWidget();
    const qreal maxX = std::max<qreal>(0.0, contentSize.width() - viewportSize.width());
    const qreal maxY = std::max<qreal>(0.0, contentSize.height() - viewportSize.height());
    // Never smaller than the viewport, and rounded up so that the last part of a pixel is not cut
    // off: a height of 1000.4 gives 1001.
    content->resize(std::max(int(std::ceil(contentSize.width())), viewportSize.width()),
                    std::max(int(std::ceil(contentSize.height())), viewportSize.height()));
    QScrollBar* h = q->horizontalScrollBar();
    QScrollBar* v = q->verticalScrollBar();
    const QPointF clamped(std::clamp(offset.x(), 0.0, maxX), std::clamp(offset.y(), 0.0, maxY));
    // Set before the ranges, since a smaller range can change a bar's value by itself and so
    // report a move.
    m_settingOffset = true;
    const int before = m_offsetChanges;
    offset = clamped;
    // Rounded up so that the rounded offset fits: a maxY of 100.5 gives a range to 101, and
    // qRound(100.5) is 101.
    h->setRange(0, int(std::ceil(maxX)));
    h->setPageStep(std::max(1, viewportSize.width()));
    h->setSingleStep(20);
    v->setRange(0, int(std::ceil(maxY)));
    v->setPageStep(std::max(1, viewportSize.height()));
    // A wheel notch scrolls QApplication::wheelScrollLines() steps: rows.
    v->setSingleStep(m_selection.rowStep());
    h->setValue(qRound(offset.x()));
    v->setValue(qRound(offset.y()));
    m_settingOffset = false;
    content->move(-qRound(offset.x()), -qRound(offset.y()));
    // When the bars reported a move, offsetDidChange() has placed the indicator already. Otherwise
    // it is placed here without being shown, as nothing scrolled.
    if (m_offsetChanges == before)
        positionIndicator();
}

void CollectionViewScrolling::positionIndicator(bool moved)
{
    QScrollBar* v = q->verticalScrollBar();
    // Judged by the bar's range, so the range has to be up to date before this is called.
    const bool needed = showsIndicator && v->maximum() > 0;
    if (!needed) {
        m_indicator->rest();
        return;
    }
    const QRect vp = q->viewport()->geometry();
    // QRect::right() is the last pixel inside, hence the + 1: a viewport from 0 to 319 gives a
    // strip from 313 to 319.
    m_indicator->setGeometry(vp.right() - ScrollIndicator::Width + 1, vp.top(), ScrollIndicator::Width, vp.height());
    m_indicator->setMetrics(offset.y(), v->maximum(), vp.height());
    if (moved)
        m_indicator->flash();
}

void CollectionViewScrolling::offsetDidChange()
{
    // Counted first, then the content and its views are moved, so that the delegate and the
    // signal's receivers find them at the new offset.
    ++m_offsetChanges;
    q->contentWidget()->move(-qRound(offset.x()), -qRound(offset.y()));
    positionIndicator(true);
    m_layout.boundsDidMove(offset);
    if (q->delegate())
        q->delegate()->scrollViewDidScroll(q);
    emit q->didScroll();
}

void CollectionViewScrolling::setContentOffset(const QPointF& wanted)
{
    const QSize viewportSize = q->viewport()->size();
    const qreal maxX = std::max<qreal>(0.0, m_layout.contentSize.width() - viewportSize.width());
    const qreal maxY = std::max<qreal>(0.0, m_layout.contentSize.height() - viewportSize.height());
    const QPointF clamped(std::clamp(wanted.x(), 0.0, maxX), std::clamp(wanted.y(), 0.0, maxY));
    if (clamped == offset)
        return;
    // Stored before the bars are touched, because their report runs offsetDidChange(), which reads
    // it.
    offset = clamped;
    m_settingOffset = true;
    const int before = m_offsetChanges;
    q->horizontalScrollBar()->setValue(qRound(clamped.x()));
    q->verticalScrollBar()->setValue(qRound(clamped.y()));
    m_settingOffset = false;
    // A move from 10.1 to 10.4 leaves both bars at 10 and they report nothing, so the change is
    // announced here.
    if (m_offsetChanges == before)
        offsetDidChange();
}

void CollectionViewScrolling::scrollToItem(const IndexPath& indexPath, CollectionView::ScrollPosition position,
                                           bool animated)
{
    using ScrollPosition = CollectionView::ScrollPosition;
    // The frame read below must come from a finished layout. An item the layout has no attributes
    // for is not scrolled to.
    q->layoutIfNeeded();
    const LayoutAttributesPtr attributes = q->layoutAttributesForItemAtIndexPath(indexPath);
    if (!attributes)
        return;
    const QRectF frame = attributes->frame;
    const QRectF b = q->bounds();
    // Starts from the present offset, so a position that concerns one axis leaves the other alone.
    QPointF target = b.topLeft();
    // For None, with 100 to 500 in sight, an item from 480 to 540 gives 540 - 400 = 140. The top
    // is tested first, so an item sticking out both ways is shown from its top.
    switch (position) {
    case ScrollPosition::None:
        // Just far enough to bring the item into view.
        if (frame.top() < b.top())
            target.setY(frame.top());
        else if (frame.bottom() > b.bottom())
            target.setY(frame.bottom() - b.height());
        if (frame.left() < b.left())
            target.setX(frame.left());
        else if (frame.right() > b.right())
            target.setX(frame.right() - b.width());
        break;
    case ScrollPosition::Top:
        target.setY(frame.top());
        break;
    case ScrollPosition::Bottom:
        target.setY(frame.bottom() - b.height());
        break;
    case ScrollPosition::CenteredVertically:
        target.setY(frame.center().y() - b.height() / 2);
        break;
    case ScrollPosition::CenteredHorizontally:
        target.setX(frame.center().x() - b.width() / 2);
        break;
    case ScrollPosition::CenteredBoth:
        target = frame.center() - QPointF(b.width() / 2, b.height() / 2);
        break;
    }
    q->setContentOffset(target, animated);
}

void CollectionViewScrolling::scrollBarsMoved()
{
    // While the offset is being set the bars hold it rounded; reading it back would turn 10.4 into
    // 10.
    if (!m_settingOffset)
        offset = QPointF(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    offsetDidChange();
}

void CollectionViewScrolling::beginUserScroll()
{
    if (q->delegate())
        q->delegate()->scrollViewWillBeginDragging(q);
}

bool CollectionViewScrolling::wheel(QEvent* event)
{
    if (!q->isScrollEnabled()) {
        // Used up, so that the wheel scrolls neither this view nor one around it.
        event->accept();
        return true;
    }
    if (!m_wheelGesture) {
        m_wheelGesture = true;
        beginUserScroll();
    }
    // Started again by each event, so the gesture lasts as long as they come less than 300 ms
    // apart. False leaves the scrolling itself to the caller.
    m_wheelTimer.start();
    return false;
}

} // namespace ui
