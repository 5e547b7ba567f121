#include "platform/ui/CollectionView.h"

#include "platform/ui/KeyboardFocus.h"

#include "platform/ui/CollectionViewPrivate.h"

#include <QGraphicsOpacityEffect>
#include <QPalette>
#include <QResizeEvent>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

const char* const kOwnOpacityEffect = "vtCollectionOpacityEffect";

} // namespace

// ---------------------------------------------------------------------------
// Reusable views and cells

CollectionReusableView::CollectionReusableView(QWidget* parent)
    : QWidget(parent)
{
}

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes)
{
    setGeometry(CollectionViewLayoutDriver::roundedFrame(attributes.frame));
    setVisible(!attributes.hidden);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (attributes.alpha < 1.0) {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            effect->setProperty(kOwnOpacityEffect, true);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(std::max<qreal>(0.0, attributes.alpha));
    } else if (effect && effect->property(kOwnOpacityEffect).toBool()) {
        setGraphicsEffect(nullptr);
    }
}

CollectionViewCell::CollectionViewCell(QWidget* parent)
    : CollectionReusableView(parent)
    , m_contentView(new QWidget(this))
{
    m_contentView->setGeometry(rect());
}

void CollectionViewCell::setBackgroundView(QWidget* view)
{
    if (m_backgroundView == view)
        return;
    delete m_backgroundView.data();
    m_backgroundView = view;
    if (view) {
        // A background is drawn in its palette's window colour; left alone it
        // would take the scroll area's base role (white) from its parents.
        view->setBackgroundRole(QPalette::Window);
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
    updateBackgrounds();
}

void CollectionViewCell::setSelectedBackgroundView(QWidget* view)
{
    if (m_selectedBackgroundView == view)
        return;
    delete m_selectedBackgroundView.data();
    m_selectedBackgroundView = view;
    if (view) {
        view->setBackgroundRole(QPalette::Window);
        view->setParent(this);
        view->setGeometry(rect());
    }
    updateBackgrounds();
}

void CollectionViewCell::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateBackgrounds();
}

void CollectionViewCell::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    updateBackgrounds();
}

void CollectionViewCell::resizeEvent(QResizeEvent* event)
{
    CollectionReusableView::resizeEvent(event);
    const QRect r = rect();
    m_contentView->setGeometry(r);
    if (m_backgroundView)
        m_backgroundView->setGeometry(r);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setGeometry(r);
}

void CollectionViewCell::updateBackgrounds()
{
    // Bottom to top: background, selected background, content.
    if (m_selectedBackgroundView) {
        m_selectedBackgroundView->setVisible(m_selected || m_highlighted);
        m_selectedBackgroundView->lower();
    }
    if (m_backgroundView)
        m_backgroundView->lower();
    m_contentView->raise();
}

// ---------------------------------------------------------------------------
// Collection view internals

void CollectionView::Private::applyMapping(const std::function<std::optional<IndexPath>(const IndexPath&)>& map,
                                           const std::function<bool(const IndexPath&)>& reloaded,
                                           const QList<IndexPath>& reconfigured)
{
    layout.loadCounts();
    std::map<IndexPath, ShownView> moved;
    std::optional<IndexPath> lastTo;
    for (auto& [ip, cell] : shown.cells) {
        const std::optional<IndexPath> to = map(ip);
        if (!to || !layout.isValid(*to) || (reloaded && reloaded(ip)) || moved.count(*to)) {
            reuse.enqueue(cell.view, QString());
            continue;
        }
        // The cell keeps what it was given: if only its place changed,
        // the pass just moves it.
        moved[*to] = ShownView{cell.view, cell.attributes};
        // Views of equal z-index stack in item order: a cell overtaking
        // another calls for a restack.
        layout.restackPending |= lastTo && *to < *lastTo;
        lastTo = *to;
    }
    shown.cells = std::move(moved);
    reuse.enqueueAllSupplementaries();

    QList<IndexPath> newSelection;
    for (const IndexPath& ip : std::as_const(selection.selected)) {
        const std::optional<IndexPath> to = map(ip);
        if (to && layout.isValid(*to) && !newSelection.contains(*to))
            newSelection.append(*to);
    }
    selection.selected = newSelection;
    if (selection.pressed)
        selection.pressed = map(*selection.pressed);
    if (selection.focused) {
        // An item that went leaves the focus at its place.
        const std::optional<IndexPath> to = map(*selection.focused);
        if (to && layout.isValid(*to))
            selection.focused = to;
    }

    for (const IndexPath& ip : reconfigured) {
        auto found = shown.cells.find(ip);
        if (found == shown.cells.end() || !q->m_dataSource)
            continue;
        auto* old = static_cast<CollectionViewCell*>(found->second.view);
        shown.cells.erase(found);
        reuse.offerForReconfigure(old);
        CollectionViewCell* cell = q->m_dataSource->cellForItemAtIndexPath(q, ip);
        reuse.settleReconfigure(old, cell);
        if (!cell)
            continue;
        layout.showCell(ip, cell, nullptr);
    }
    layout.pass();
}

void CollectionView::Private::applyPendingUpdates()
{
    PendingUpdates u = std::move(pending);
    pending = PendingUpdates();
    if (!u.any)
        return;
    auto sortedUnique = [](QList<int> list) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    };
    const QList<int> deletedSections = sortedUnique(u.deletedSections);
    const QList<int> insertedSections = sortedUnique(u.insertedSections);
    const QList<int> reloadedSections = sortedUnique(u.reloadedSections);
    QHash<int, QList<int>> deletedItems;  // by old section
    QHash<int, QList<int>> insertedItems; // by new section
    for (const IndexPath& ip : std::as_const(u.deletedItems))
        deletedItems[ip.section].append(ip.item);
    for (const IndexPath& ip : std::as_const(u.insertedItems))
        insertedItems[ip.section].append(ip.item);
    for (auto& list : deletedItems)
        list = sortedUnique(list);
    for (auto& list : insertedItems)
        list = sortedUnique(list);
    QList<IndexPath> reloadedItems = u.reloadedItems;
    std::sort(reloadedItems.begin(), reloadedItems.end());

    auto shift = [](int index, const QList<int>& deleted, const QList<int>& inserted) -> int {
        if (std::binary_search(deleted.begin(), deleted.end(), index))
            return -1;
        index -= int(std::lower_bound(deleted.begin(), deleted.end(), index) - deleted.begin());
        for (int at : inserted) {
            if (at <= index)
                ++index;
            else
                break;
        }
        return index;
    };
    auto map = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        const int section = shift(ip.section, deletedSections, insertedSections);
        if (section < 0)
            return std::nullopt;
        const int item = shift(ip.item, deletedItems.value(ip.section), insertedItems.value(section));
        if (item < 0)
            return std::nullopt;
        return IndexPath{section, item};
    };
    auto reloaded = [&](const IndexPath& ip) {
        return std::binary_search(reloadedSections.begin(), reloadedSections.end(), ip.section)
            || std::binary_search(reloadedItems.begin(), reloadedItems.end(), ip);
    };
    applyMapping(map, reloaded);
}

void CollectionView::Private::noteUpdate()
{
    pending.any = true;
    if (batchDepth == 0)
        applyPendingUpdates();
}

// ---------------------------------------------------------------------------
// Collection view

CollectionView::CollectionView(CollectionViewLayout* layout, QWidget* parent)
    : QAbstractScrollArea(parent)
    , d(new Private(this))
{
    setFrameShape(QFrame::NoFrame);
    // Tab and a click give a list the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    followPointerForFocusRings();
    viewport()->setAutoFillBackground(false);
    d->content = new QWidget(viewport());
    d->content->setAutoFillBackground(false);
    d->content->move(0, 0);
    d->content->show();
    // The scroll area's own bars work unseen (wheel and programmatic
    // scrolling); a thin indicator over the content's right edge shows the
    // vertical position while it moves, without taking room or clicks from
    // the content.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->scrolling.setUp();
    d->selection.setUp();
    d->layout.boundsSize = viewport()->size();
    if (layout) {
        m_layout = layout;
        layout->m_collectionView = this;
    }
    setNeedsLayout();
}

CollectionView::~CollectionView()
{
    if (m_layout) {
        m_layout->m_collectionView = nullptr;
        delete m_layout;
        m_layout = nullptr;
    }
    delete d;
    d = nullptr;
}

void CollectionView::setCollectionViewLayout(CollectionViewLayout* layout)
{
    if (layout == m_layout)
        return;
    CollectionViewLayout* old = m_layout;
    m_layout = layout;
    if (layout) {
        if (layout->m_collectionView && layout->m_collectionView != this)
            layout->m_collectionView->m_layout = nullptr;
        layout->m_collectionView = this;
    }
    if (old) {
        old->m_collectionView = nullptr;
        delete old;
    }
    d->reuse.enqueueAllSupplementaries();
    d->layout.pass();
}

void CollectionView::setDataSource(CollectionViewDataSource* dataSource)
{
    if (m_dataSource == dataSource)
        return;
    m_dataSource = dataSource;
    d->layout.countsValid = false;
    d->reuse.enqueueAllCells();
    d->reuse.enqueueAllSupplementaries();
    d->selection.selected.clear();
    d->selection.focused.reset();
    d->selection.updateRing();
    setNeedsLayout();
}

void CollectionView::registerCellClass(const QString& reuseIdentifier, CellFactory factory)
{
    d->reuse.registerCell(reuseIdentifier, std::move(factory));
}

void CollectionView::registerSupplementaryViewClass(const QString& kind, const QString& reuseIdentifier,
                                                    ReusableViewFactory factory)
{
    d->reuse.registerSupplementary(CollectionViewCellReuse::supplementaryQueueKey(kind, reuseIdentifier),
                                   std::move(factory));
}

bool CollectionView::isCellClassRegistered(const QString& reuseIdentifier) const
{
    return d->reuse.isCellClassRegistered(reuseIdentifier);
}

CollectionViewCell* CollectionView::dequeueReusableCell(const QString& reuseIdentifier, const IndexPath&)
{
    if (CollectionViewCell* cell = d->reuse.takeReconfigureCandidate(reuseIdentifier))
        return cell;
    if (CollectionViewCell* cell = takeQueuedCell(reuseIdentifier))
        return cell;
    const CellFactory factory = d->reuse.cellFactory(reuseIdentifier);
    if (!factory) {
        qWarning() << "[CollectionView] no cell class registered for" << reuseIdentifier;
        return nullptr;
    }
    CollectionViewCell* cell = factory();
    if (!cell)
        return nullptr;
    cell->m_reuseIdentifier = reuseIdentifier;
    cell->hide();
    cell->setParent(d->content);
    return cell;
}

CollectionViewCell* CollectionView::takeQueuedCell(const QString& reuseIdentifier)
{
    return static_cast<CollectionViewCell*>(d->reuse.takeQueued(reuseIdentifier));
}

CollectionReusableView* CollectionView::dequeueReusableSupplementaryView(const QString& kind,
                                                                         const QString& reuseIdentifier,
                                                                         const IndexPath&)
{
    const QString key = CollectionViewCellReuse::supplementaryQueueKey(kind, reuseIdentifier);
    if (CollectionReusableView* view = d->reuse.takeQueued(key))
        return view;
    const ReusableViewFactory factory = d->reuse.supplementaryFactory(key);
    if (!factory) {
        qWarning() << "[CollectionView] no view class registered for" << kind << reuseIdentifier;
        return nullptr;
    }
    CollectionReusableView* view = factory();
    if (!view)
        return nullptr;
    view->m_reuseIdentifier = reuseIdentifier;
    view->hide();
    view->setParent(d->content);
    return view;
}

int CollectionView::numberOfSections() const
{
    if (!d->layout.countsValid)
        d->layout.loadCounts();
    return int(d->layout.counts.size());
}

int CollectionView::numberOfItemsInSection(int section) const
{
    if (!d->layout.countsValid)
        d->layout.loadCounts();
    return section >= 0 && section < d->layout.counts.size() ? d->layout.counts.at(section) : 0;
}

void CollectionView::reloadData()
{
    d->layout.countsValid = false;
    d->pending = {};
    d->reuse.keepShownForReload();
    d->selection.selected.clear();
    d->selection.pressed.reset();
    d->layout.pass();
    d->reuse.enqueueReloadLeftovers();
}

void CollectionView::layoutIfNeeded()
{
    if (d->layout.isPassPending() || !d->layout.everLaidOut)
        d->layout.pass();
}

void CollectionView::setNeedsLayout()
{
    d->layout.setNeedsLayout();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         const std::function<void(bool finished)>& completion)
{
    ++d->batchDepth;
    if (updates)
        updates();
    --d->batchDepth;
    if (d->batchDepth == 0)
        d->applyPendingUpdates();
    if (completion)
        completion(true);
}

void CollectionView::insertItemsAtIndexPaths(const QList<IndexPath>& indexPaths)
{
    d->pending.insertedItems += indexPaths;
    d->noteUpdate();
}

void CollectionView::deleteItemsAtIndexPaths(const QList<IndexPath>& indexPaths)
{
    d->pending.deletedItems += indexPaths;
    d->noteUpdate();
}

void CollectionView::reloadItemsAtIndexPaths(const QList<IndexPath>& indexPaths)
{
    d->pending.reloadedItems += indexPaths;
    d->noteUpdate();
}

void CollectionView::insertSections(const QList<int>& sections)
{
    d->pending.insertedSections += sections;
    d->noteUpdate();
}

void CollectionView::deleteSections(const QList<int>& sections)
{
    d->pending.deletedSections += sections;
    d->noteUpdate();
}

void CollectionView::reloadSections(const QList<int>& sections)
{
    d->pending.reloadedSections += sections;
    d->noteUpdate();
}

CollectionViewCell* CollectionView::cellForItemAtIndexPath(const IndexPath& indexPath) const
{
    auto found = d->shown.cells.find(indexPath);
    return found == d->shown.cells.end() ? nullptr : static_cast<CollectionViewCell*>(found->second.view);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const
{
    for (const auto& [ip, shown] : d->shown.cells) {
        if (shown.view == cell)
            return ip;
    }
    return std::nullopt;
}

QList<CollectionViewCell*> CollectionView::visibleCells() const
{
    QList<CollectionViewCell*> result;
    result.reserve(qsizetype(d->shown.cells.size()));
    for (const auto& [ip, shown] : d->shown.cells)
        result.append(static_cast<CollectionViewCell*>(shown.view));
    return result;
}

QList<IndexPath> CollectionView::indexPathsForVisibleItems() const
{
    QList<IndexPath> result;
    result.reserve(qsizetype(d->shown.cells.size()));
    for (const auto& [ip, shown] : d->shown.cells)
        result.append(ip);
    return result;
}

CollectionReusableView* CollectionView::supplementaryViewForElementKind(const QString& kind,
                                                                        const IndexPath& indexPath) const
{
    auto found = d->shown.supplementaries.find({kind, indexPath});
    return found == d->shown.supplementaries.end() ? nullptr : found->second.view;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(const QPointF& point) const
{
    std::optional<IndexPath> best;
    int bestZ = 0;
    for (const auto& [ip, shown] : d->shown.cells) {
        if (!shown.attributes || shown.attributes->hidden)
            continue;
        // Half-open, so that a point on the line between two items belongs to one.
        const QRectF& f = shown.attributes->frame;
        if (point.x() < f.left() || point.x() >= f.right() || point.y() < f.top() || point.y() >= f.bottom())
            continue;
        if (!best || shown.attributes->zIndex > bestZ) {
            best = ip;
            bestZ = shown.attributes->zIndex;
        }
    }
    return best;
}

LayoutAttributesPtr CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const
{
    return m_layout ? m_layout->layoutAttributesForItemAtIndexPath(indexPath) : nullptr;
}

QRectF CollectionView::bounds() const
{
    return QRectF(d->scrolling.offset, d->layout.boundsSize);
}

QSizeF CollectionView::contentSize() const
{
    return d->layout.contentSize;
}

QPointF CollectionView::contentOffset() const
{
    return d->scrolling.offset;
}

void CollectionView::setContentOffset(const QPointF& offset, bool /*animated*/)
{
    d->scrolling.setContentOffset(offset);
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated)
{
    d->scrolling.scrollToItem(indexPath, position, animated);
}

bool CollectionView::showsVerticalScrollIndicator() const
{
    return d->scrolling.showsIndicator;
}

void CollectionView::setShowsVerticalScrollIndicator(bool on)
{
    d->scrolling.showsIndicator = on;
    d->scrolling.positionIndicator();
}

QList<IndexPath> CollectionView::indexPathsForSelectedItems() const
{
    return d->selection.selected;
}

void CollectionView::selectItemAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                                           ScrollPosition position)
{
    d->selection.select(indexPath, animated, position);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& indexPath, bool)
{
    d->selection.deselect(indexPath);
}

std::optional<IndexPath> CollectionView::focusedIndexPath() const
{
    return d->selection.focused;
}

void CollectionView::setFocusedIndexPath(const std::optional<IndexPath>& indexPath)
{
    d->selection.setFocused(indexPath);
}

QWidget* CollectionView::focusRing() const
{
    return d->selection.ringWidget();
}

QWidget* CollectionView::scrollIndicator() const
{
    return d->scrolling.indicatorWidget();
}

bool CollectionView::event(QEvent* event)
{
    if (d->selection.keyboardContextMenu(event))
        return true;
    return QAbstractScrollArea::event(event);
}

void CollectionView::keyPressEvent(QKeyEvent* event)
{
    d->selection.keyPress(event);
}

void CollectionView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    d->selection.focusIn(event);
}

void CollectionView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    d->selection.updateRing();
}

QWidget* CollectionView::contentWidget() const
{
    return d->content;
}

void CollectionView::setBackgroundColor(const QColor& color)
{
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    viewport()->setPalette(palette);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(color.alpha() > 0);
    viewport()->update();
}

void CollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    d->layout.viewportSizeMaybeChanged();
}

void CollectionView::scrollContentsBy(int, int)
{
    d->scrolling.scrollBarsMoved();
}

bool CollectionView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (d->selection.pointerEvent(event))
            return true;
        break;
    case QEvent::Wheel:
        if (d->scrolling.wheel(event))
            return true;
        break;
    case QEvent::Resize: {
        const bool result = QAbstractScrollArea::viewportEvent(event);
        d->layout.viewportSizeMaybeChanged();
        return result;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace ui
