/*
 * Works out where a popover lies in its window: the wanted size is cut to the window, the
 * permitted sides of the source are tried in a fixed order, and the chosen frame is slid back
 * inside. frameForPopover() is static and reads nothing stored here, so its caller passes in the
 * source rectangle and the permitted directions.
 */
#include "platform/ui/PopoverPresentationController.h"

#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

// The room a popover leaves between itself and the window's edges.
constexpr qreal kEdgeMargin = 10;

} // namespace

QWidget* PopoverPresentationController::sourceView() const
{
    return m_sourceView;
}

void PopoverPresentationController::setSourceView(QWidget* view)
{
    m_sourceView = view;
}

QRectF PopoverPresentationController::frameForPopover(const QSizeF& wanted, const QRectF& source,
                                                      const QRectF& bounds, ArrowDirections permitted)
{
    // Cutting the size first keeps the lower limit of std::clamp below from exceeding the upper
    // one, which would be undefined.
    const QSizeF size(std::min(wanted.width(), bounds.width()), std::min(wanted.height(), bounds.height()));
    // isNull() holds for a rectangle of zero width and height wherever it lies, so a bare point
    // centres the popover too.
    if (source.isNull() || permitted == ArrowDirections())
        return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);

    struct Side {
        ArrowDirection arrow; // the arrow points at the source, so "up" means the popover is below
        qreal room;
        QRectF frame;
    };
    const qreal cx = source.center().x() - size.width() / 2;
    const qreal cy = source.center().y() - size.height() / 2;
    const Side sides[] = {
        {ArrowUp, bounds.bottom() - source.bottom(), QRectF(QPointF(cx, source.bottom()), size)},
        {ArrowDown, source.top() - bounds.top(), QRectF(QPointF(cx, source.top() - size.height()), size)},
        {ArrowLeft, bounds.right() - source.right(), QRectF(QPointF(source.right(), cy), size)},
        {ArrowRight, source.left() - bounds.left(), QRectF(QPointF(source.left() - size.width(), cy), size)},
    };
    const Side* chosen = nullptr;
    for (const Side& side : sides) {
        if (!permitted.testFlag(side.arrow))
            continue;
        const qreal need = (side.arrow == ArrowUp || side.arrow == ArrowDown) ? size.height() : size.width();
        if (side.room >= need) {
            chosen = &side;
            break;
        }
        // Only a fallback: with 50 below, 120 above and a height of 200, above is kept unless a
        // later side fits.
        if (!chosen || side.room > chosen->room)
            chosen = &side;
    }
    QRectF frame = chosen->frame;
    // Inside the window, whatever the side, and clear of its edges where
    // there is room for that.
    const auto inside = [](qreal start, qreal length, qreal low, qreal high) {
        // In 0 to 320, a length of 300 gets the margin and starts at 10; one of 310 gets none and
        // starts between 0 and 10.
        const qreal margin = high - low >= length + 2 * kEdgeMargin ? kEdgeMargin : 0;
        return std::clamp(start, low + margin, high - margin - length);
    };
    frame.moveLeft(inside(frame.left(), frame.width(), bounds.left(), bounds.right()));
    frame.moveTop(inside(frame.top(), frame.height(), bounds.top(), bounds.bottom()));
    return frame;
}

} // namespace ui
