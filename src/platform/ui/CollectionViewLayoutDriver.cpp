/*
 * Runs the layout passes of a collection view and keeps its shown views in step with the layout's
 * answers. setNeedsLayout() queues a pass; pass() loads missing counts, has the layout prepare,
 * takes the content size and ends in updateVisible(). That gives up views no longer wanted, brings
 * those that stay to their new attributes and asks the data source for the rest. Scrolling and
 * resizing enter through boundsDidMove() and viewportSizeMaybeChanged(), which run a whole pass
 * only if the layout wants one. While inPass is set, updateVisible() does nothing, as geometry and
 * content size are still changing.
 */
#include "platform/ui/CollectionViewLayoutDriver.h"

#include "platform/ui/CollectionViewScrolling.h"
#include "platform/ui/CollectionViewSelection.h"

#include <QtDebug>

#include <algorithm>
#include <utility>
#include <vector>

namespace ui {

// Rounds the edges instead of the size, so that adjoining frames still meet: 0 to 10.4 and 10.4 to
// 20.8 become 0 to 10 and 10 to 21. A negative extent becomes 0.
QRect CollectionViewLayoutDriver::roundedFrame(const QRectF& frame)
{
    const int left = qRound(frame.left());
    const int top = qRound(frame.top());
    const int right = qRound(frame.right());
    const int bottom = qRound(frame.bottom());
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void CollectionViewLayoutDriver::loadCounts()
{
    counts.clear();
    // Holds without a data source too: the empty list is then the right answer. Negative counts
    // from a data source are taken as 0.
    countsValid = true;
    if (!q->dataSource())
        return;
    const int sections = std::max(0, q->dataSource()->numberOfSectionsInCollectionView(q));
    counts.reserve(sections);
    for (int s = 0; s < sections; ++s)
        counts.append(std::max(0, q->dataSource()->numberOfItemsInSection(q, s)));
}

void CollectionViewLayoutDriver::adopt(CollectionReusableView* view)
{
    // Qt hides a widget when its parent is set, so a view already in place is left alone.
    if (view->parentWidget() != q->contentWidget())
        view->setParent(q->contentWidget());
}

void CollectionViewLayoutDriver::showCell(const IndexPath& ip, CollectionViewCell* cell,
                                          const LayoutAttributesPtr& attributes)
{
    auto& cells = m_shown.cells;
    adopt(cell);
    // A cell may come back from another place, so its highlight and selection are set anew.
    cell->setHighlighted(false);
    cell->setSelected(m_selection.selected.contains(ip));
    cells[ip] = ShownView{cell, nullptr};
    if (attributes) {
        cell->applyLayoutAttributes(*attributes);
        // Kept as a copy, since a layout that changes its own object later would otherwise leave
        // update() no difference to find.
        cells[ip].attributes = attributes->copy();
        cell->setVisible(!attributes->hidden);
    }
}

void CollectionViewLayoutDriver::pass()
{
    // Cleared at the start, so that a request made during this pass still leads to another one.
    m_passPending = false;
    everLaidOut = true;
    inPass = true;
    if (!countsValid)
        loadCounts();
    boundsSize = q->viewport()->size();
    if (CollectionViewLayout* layout = q->collectionViewLayout()) {
        layout->prepareLayout();
        contentSize = layout->collectionViewContentSize();
    } else {
        contentSize = QSizeF();
    }
    m_scrolling.updateContentGeometry();
    // Must come before updateVisible(), which returns at once while this is set.
    inPass = false;
    updateVisible();
    m_selection.keepFocusAfterPass();
}

void CollectionViewLayoutDriver::setNeedsLayout()
{
    // Requests made before the queued call runs share it. If pass() has run directly in between,
    // the flag is down again and the queued call does nothing.
    m_passPending = true;
    if (m_passScheduled)
        return;
    m_passScheduled = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            m_passScheduled = false;
            if (m_passPending)
                pass();
        },
        Qt::QueuedConnection);
}

// Adds half the bounds on each side, so views are ready before they scroll in. Bounds of 400 by
// 600 at (0, 1000) give 800 by 1200 at (-200, 700).
QRectF CollectionViewLayoutDriver::visibleRectWithMargin() const
{
    const QRectF b = q->bounds();
    return b.adjusted(-b.width() / 2, -b.height() / 2, b.width() / 2, b.height() / 2);
}

void CollectionViewLayoutDriver::updateVisible()
{
    if (inPass)
        return;
    CollectionViewLayout* layout = q->collectionViewLayout();
    auto& cells = m_shown.cells;
    auto& supplementaries = m_shown.supplementaries;
    if (!layout) {
        m_reuse.enqueueAllCells();
        m_reuse.enqueueAllSupplementaries();
        return;
    }
    if (!countsValid)
        loadCounts();
    // Cells leaving the rectangle are mostly taken again for the places
    // entering it: they are hidden only if no place took them.
    struct Placing {
        CollectionViewCellReuse& reuse;
        explicit Placing(CollectionViewCellReuse& r)
            : reuse(r)
        {
            reuse.beginPlacing();
        }
        // Being a destructor, this ends the placing on each way out of updateVisible().
        ~Placing() { reuse.endPlacing(); }
    } placing(m_reuse);
    const QRectF rect = visibleRectWithMargin();
    std::map<IndexPath, LayoutAttributesPtr> wantedCells;
    std::map<SupplementaryKey, LayoutAttributesPtr> wantedSupplementaries;
    const QList<LayoutAttributesPtr> all = layout->layoutAttributesForElementsInRect(rect);
    for (const LayoutAttributesPtr& a : all) {
        // A layout may answer more than it was asked for, so hidden, empty and outlying places are
        // dropped here.
        if (!a || a->hidden || a->frame.isEmpty() || !a->frame.intersects(rect))
            continue;
        if (a->category == CollectionViewLayoutAttributes::Category::Cell) {
            // Keyed by index path, so the last attributes given for a place win.
            if (isValid(a->indexPath))
                wantedCells[a->indexPath] = a;
        } else if (a->indexPath.section >= 0 && a->indexPath.section < counts.size()) {
            wantedSupplementaries[{a->representedElementKind, a->indexPath}] = a;
        }
    }

    m_reuse.enqueueUnwanted(m_shown, wantedCells, wantedSupplementaries);
    m_reuse.enqueueUnwantedKept(wantedCells, wantedSupplementaries);

    bool restack = false;
    for (const auto& [ip, a] : wantedCells) {
        auto found = cells.find(ip);
        if (found != cells.end()) {
            // `|=` rather than `||`, which would skip update() for the remaining views once one
            // needs restacking.
            restack |= update(found->second, a);
            continue;
        }
        if (!q->dataSource())
            continue;
        // The offer comes before the data source is asked and is settled right after, even if no
        // cell was given, so that it does not stay open.
        const ShownView offered = m_reuse.offerKeptCell(ip);
        CollectionViewCell* cell = q->dataSource()->cellForItemAtIndexPath(q, ip);
        const bool kept = m_reuse.settleOffer(offered, cell, QString());
        if (!cell) {
            qWarning() << "[CollectionView] the data source gave no cell for" << ip.section << ip.item;
            continue;
        }
        showCell(ip, cell, a);
        // A view back at its place stays where it was stacked.
        restack |= !kept || !offered.attributes || offered.attributes->zIndex != a->zIndex;
    }
    for (const auto& [key, a] : wantedSupplementaries) {
        auto found = supplementaries.find(key);
        if (found != supplementaries.end()) {
            restack |= update(found->second, a);
            continue;
        }
        if (!q->dataSource())
            continue;
        const ShownView offered = m_reuse.offerKeptSupplementary(key);
        CollectionReusableView* view = q->dataSource()->viewForSupplementaryElementOfKind(q, key.first,
                                                                                          key.second);
        const bool kept = m_reuse.settleOffer(offered, view, key.first);
        if (!view)
            continue;
        adopt(view);
        view->applyLayoutAttributes(*a);
        view->setVisible(true);
        supplementaries[key] = ShownView{view, a->copy()};
        restack |= !kept || !offered.attributes || offered.attributes->zIndex != a->zIndex;
    }
    if (restack || restackPending)
        restackViews();
    restackPending = false;
}

// Brings a shown view to its new attributes; true when it needs restacking.
// A view whose attributes only moved (another place or index path, all
// else equal) is moved, so that items pushed along by an insertion keep
// what they arranged for their size.
bool CollectionViewLayoutDriver::update(ShownView& shown, const LayoutAttributesPtr& attributes)
{
    if (shown.attributes && shown.attributes->isEqual(*attributes))
        return false;
    LayoutAttributesPtr next = attributes->copy();
    bool moved = false;
    if (shown.attributes) {
        const CollectionViewLayoutAttributes& old = *shown.attributes;
        const QRectF frame = next->frame;
        const IndexPath indexPath = next->indexPath;
        // Borrows the old frame and index path for the comparison, so that isEqual(), with
        // whatever a subclass adds, judges the rest alone. Both are put back below.
        next->frame = old.frame;
        next->indexPath = old.indexPath;
        // The size is compared in whole pixels, as move() cannot change it: a width of 10.4 takes
        // 10 pixels at 0 but 11 at 10.4.
        moved = old.isEqual(*next) && roundedFrame(frame).size() == roundedFrame(old.frame).size();
        next->frame = frame;
        next->indexPath = indexPath;
    }
    if (moved) {
        shown.view->move(roundedFrame(next->frame).topLeft());
    } else {
        shown.view->applyLayoutAttributes(*next);
        shown.view->setVisible(true);
    }
    const bool restack = !shown.attributes || shown.attributes->zIndex != next->zIndex;
    shown.attributes = std::move(next);
    return restack;
}

// Raises the shown views in order of their z-index (cells before
// supplementary views of the same index); other children of the content
// widget stay on top.
void CollectionViewLayoutDriver::restackViews()
{
    std::vector<std::pair<int, QWidget*>> order;
    order.reserve(m_shown.cells.size() + m_shown.supplementaries.size());
    for (const auto& [ip, shown] : m_shown.cells)
        order.emplace_back(shown.attributes ? shown.attributes->zIndex : 0, shown.view);
    for (const auto& [key, shown] : m_shown.supplementaries)
        order.emplace_back(shown.attributes ? shown.attributes->zIndex : 0, shown.view);
    // A stable sort keeps cells ahead of supplementary views, and index order within them, where
    // the z-index is equal.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Stack from the top down beneath any foreign children.
    QWidget* foreignBottom = nullptr;
    // Qt keeps child widgets in stacking order from the bottom up, so the first foreign one found
    // is the lowest.
    for (QObject* child : q->contentWidget()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !qobject_cast<CollectionReusableView*>(widget)) {
            foreignBottom = widget;
            break;
        }
    }
    // With no foreign child, the topmost view is raised and the others go beneath it one by one.
    QWidget* above = foreignBottom;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (above)
            it->second->stackUnder(above);
        else
            it->second->raise();
        above = it->second;
    }
}

void CollectionViewLayoutDriver::boundsDidMove(const QPointF& offset)
{
    // A move during a pass needs nothing here, as pass() ends by updating the visible views.
    // Before the first pass there is nothing to update.
    if (inPass || !everLaidOut)
        return;
    const QRectF newBounds(offset, boundsSize);
    CollectionViewLayout* layout = q->collectionViewLayout();
    if (layout && layout->shouldInvalidateLayoutForBoundsChange(newBounds))
        pass();
    else
        updateVisible();
}

void CollectionViewLayoutDriver::viewportSizeMaybeChanged()
{
    const QSizeF size = q->viewport()->size();
    // Done even when the size turns out to be unchanged.
    m_scrolling.positionIndicator();
    if (size == boundsSize)
        return;
    // Before the first pass the size is noted and a pass queued, without asking the layout.
    if (!everLaidOut) {
        boundsSize = size;
        setNeedsLayout();
        return;
    }
    const QRectF newBounds(m_scrolling.offset, size);
    CollectionViewLayout* layout = q->collectionViewLayout();
    // Asked before boundsSize takes the new value, because the layout compares with the old
    // bounds.
    const bool invalidate = layout && layout->shouldInvalidateLayoutForBoundsChange(newBounds);
    boundsSize = size;
    if (invalidate) {
        pass();
    } else {
        // Without a pass the content size stays, but the geometry that depends on the viewport
        // must be renewed before the visible views are chosen.
        m_scrolling.updateContentGeometry();
        updateVisible();
    }
}

} // namespace ui
