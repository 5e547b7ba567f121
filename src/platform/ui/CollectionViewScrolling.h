#pragma once

#include "platform/ui/CollectionView.h"

#include <QPointF>
#include <QTimer>

class QEvent;

namespace ui {

class CollectionViewLayoutDriver;
class CollectionViewSelection;
class ScrollIndicator;

// The scrolling side of a collection view: the content offset, kept within
// the content and in step with the scroll area's (unseen) scroll bars, the
// content widget moved to it, the thin scroll indicator over the viewport's
// right edge, and the start of a user's scroll (drag of the indicator, wheel)
// told to the delegate.
//
// A change of the offset, from any side, goes through offsetDidChange():
// the visible views follow, then the delegate and the didScroll signal hear
// of it.
//
// Main thread only. Owned by the collection view's private part, like the
// layout driver and selection it is given; the indicator is a child widget
// of the collection view.
class CollectionViewScrolling {
public:
    CollectionViewScrolling(CollectionView* view, CollectionViewLayoutDriver& layout,
                            CollectionViewSelection& selection)
        : q(view)
        , m_layout(layout)
        , m_selection(selection)
    {
    }

    // Makes the indicator; called once the content widget is there.
    void setUp();

    QPointF offset;
    bool showsIndicator = true;
    QWidget* indicatorWidget() const;

    // Sizes the content widget and scroll bars to the content size and
    // clamps the offset to it.
    void updateContentGeometry();
    // Places the indicator over the viewport's right edge; `moved` (the
    // content scrolled) shows it for a while.
    void positionIndicator(bool moved = false);

    // CollectionView::setContentOffset and scrollToItemAtIndexPath.
    void setContentOffset(const QPointF& offset);
    void scrollToItem(const IndexPath& indexPath, CollectionView::ScrollPosition position, bool animated);
    // The scroll bars moved (the offset is theirs unless it is being set).
    void scrollBarsMoved();

    void beginUserScroll();
    // A wheel event over the viewport; true when it is used up here.
    bool wheel(QEvent* event);

private:
    void offsetDidChange();

    CollectionView* q;
    CollectionViewLayoutDriver& m_layout;
    CollectionViewSelection& m_selection;
    ScrollIndicator* m_indicator = nullptr;
    bool m_settingOffset = false;
    int m_offsetChanges = 0;
    bool m_wheelGesture = false;
    QTimer m_wheelTimer;
};

} // namespace ui
