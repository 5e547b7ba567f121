#pragma once

#include "platform/ui/CollectionViewCellReuse.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <map>

namespace ui {

class CollectionViewScrolling;
class CollectionViewSelection;

// The layout side of a collection view: the counts as of the last reload or
// update, the passes that ask the layout for the content size and for the
// attributes of what is in sight, and the placing of the cells and
// supplementary views those attributes call for (from the data source, taken
// out of their places when no longer wanted, raised in z-index order).
//
// A pass is asked for with setNeedsLayout() and runs once from the event
// loop, or at once through pass(); a move of the bounds places views again
// (boundsDidMove), with a pass when the layout says the move invalidates it.
//
// Main thread only. Owned by the collection view's private part, like the
// reuse queues, scrolling and selection it is given, which live as long as
// it does; the views are children of the content widget.
class CollectionViewLayoutDriver {
public:
    CollectionViewLayoutDriver(CollectionView* view, ShownViews& shown, CollectionViewCellReuse& reuse,
                               CollectionViewScrolling& scrolling, CollectionViewSelection& selection)
        : q(view)
        , m_shown(shown)
        , m_reuse(reuse)
        , m_scrolling(scrolling)
        , m_selection(selection)
    {
    }

    // A frame in whole pixels, as views are placed.
    static QRect roundedFrame(const QRectF& frame);

    // Counts as of the last reload or update.
    QList<int> counts;
    bool countsValid = false;
    void loadCounts();
    bool isValid(const IndexPath& ip) const
    {
        return ip.section >= 0 && ip.section < counts.size() && ip.item >= 0 && ip.item < counts.at(ip.section);
    }

    QSizeF boundsSize;
    QSizeF contentSize;
    bool everLaidOut = false;
    bool inPass = false;
    // Views of equal z-index stack in item order: set when shown cells
    // overtook one another, so that the next placing restacks.
    bool restackPending = false;

    // Runs a pass now: new counts if they were let go, the layout prepared
    // for the viewport's size, the content and visible views placed again,
    // and the keyboard focus kept in the list.
    void pass();
    // A pass from the event loop (one, however often asked).
    void setNeedsLayout();
    bool isPassPending() const { return m_passPending; }

    // Places the views in sight (with a margin) as the layout has them.
    void updateVisible();
    // Shows a cell at a place; its attributes are applied unless nullptr.
    void showCell(const IndexPath& ip, CollectionViewCell* cell, const LayoutAttributesPtr& attributes);

    // The content offset moved (bounds at `offset`, same size).
    void boundsDidMove(const QPointF& offset);
    // After a resize of the viewport.
    void viewportSizeMaybeChanged();

private:
    void adopt(CollectionReusableView* view);
    QRectF visibleRectWithMargin() const;
    static bool update(ShownView& shown, const LayoutAttributesPtr& attributes);
    void restackViews();

    CollectionView* q;
    ShownViews& m_shown;
    CollectionViewCellReuse& m_reuse;
    CollectionViewScrolling& m_scrolling;
    CollectionViewSelection& m_selection;
    bool m_passPending = false;
    bool m_passScheduled = false;
};

} // namespace ui
