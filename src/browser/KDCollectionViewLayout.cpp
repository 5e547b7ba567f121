/*
 * Computes where the cells and section headers of a browser list go. Each layout pass settles the
 * view mode, builds a formatter for it, lets that compute, and then takes the frames from it. Item
 * attributes are made on demand and kept until the next pass, while header attributes are made
 * during the pass. Queries from the collection view are answered from these tables, so they
 * reflect the row counts, size and selection of the last prepareLayout(). A registry of factories
 * creates layouts by class name.
 */
#include "browser/KDCollectionViewLayout.h"

#include "browser/KDDefaultEmptyLayout.h"
#include "browser/KDDefaultGroupedLayout.h"
#include "browser/KDDefaultPlainLayout.h"
#include "browser/KDFavoritesLayout.h"
#include "browser/KDServersLayout.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CollectionView.h"
#include "settings/KDGeneralSettings.h"

#include <QHash>

// ---------------------------------------------------------------------------
// KDCollectionViewLayoutAttributes

std::shared_ptr<KDCollectionViewLayoutAttributes> KDCollectionViewLayoutAttributes::forCell(
    const ui::IndexPath& indexPath)
{
    auto attributes = std::make_shared<KDCollectionViewLayoutAttributes>();
    attributes->category = Category::Cell;
    attributes->indexPath = indexPath;
    return attributes;
}

std::shared_ptr<KDCollectionViewLayoutAttributes> KDCollectionViewLayoutAttributes::forSupplementaryView(
    const QString& kind, const ui::IndexPath& indexPath)
{
    auto attributes = std::make_shared<KDCollectionViewLayoutAttributes>();
    attributes->category = Category::SupplementaryView;
    attributes->representedElementKind = kind;
    attributes->indexPath = indexPath;
    return attributes;
}

ui::LayoutAttributesPtr KDCollectionViewLayoutAttributes::copy() const
{
    // Copies as the derived type, so minimized and viewMode survive the copy.
    return std::make_shared<KDCollectionViewLayoutAttributes>(*this);
}

bool KDCollectionViewLayoutAttributes::isEqual(const ui::CollectionViewLayoutAttributes& other) const
{
    // Plain base attributes count as different, even with the same frame. A change of mode or of
    // the minimized state alone also makes two attributes unequal, although the base comparison
    // knows nothing of these fields.
    const auto* mine = dynamic_cast<const KDCollectionViewLayoutAttributes*>(&other);
    if (!mine || mine->minimized != minimized || mine->viewMode != viewMode)
        return false;
    return ui::CollectionViewLayoutAttributes::isEqual(other);
}

// ---------------------------------------------------------------------------
// KDCollectionViewLayoutFormatter

KDCollectionViewLayoutFormatter::KDCollectionViewLayoutFormatter() = default;
KDCollectionViewLayoutFormatter::~KDCollectionViewLayoutFormatter() = default;

ui::CollectionView* KDCollectionViewLayoutFormatter::collectionView() const
{
    return m_collectionView.data();
}

void KDCollectionViewLayoutFormatter::setCollectionView(ui::CollectionView* collectionView)
{
    m_collectionView = collectionView;
}

// The empty default frame has a meaning for the layout: a cell with an empty frame is marked
// hidden, and a section whose header frame is empty gets no header.
QRectF KDCollectionViewLayoutFormatter::frameForItemAtIndexPath(const ui::IndexPath&) const
{
    return QRectF();
}

QRectF KDCollectionViewLayoutFormatter::frameForSupplementaryViewAtIndexPath(const ui::IndexPath&) const
{
    return QRectF();
}

QSizeF KDCollectionViewLayoutFormatter::collectionViewContentSize() const
{
    return QSizeF(0, 0);
}

// Formatters get zero instead of a negative side, and a zero size when there is no collection
// view, so their arithmetic can start from sizes that are not negative.
QSizeF KDCollectionViewLayoutFormatter::boundsSize() const
{
    if (!m_collectionView)
        return QSizeF(0, 0);
    const QSizeF size = m_collectionView->bounds().size();
    return QSizeF(qMax<qreal>(size.width(), 0), qMax<qreal>(size.height(), 0));
}

int KDCollectionViewLayoutFormatter::numberOfSections() const
{
    return m_collectionView ? qMax(m_collectionView->numberOfSections(), 0) : 0;
}

int KDCollectionViewLayoutFormatter::numberOfItemsInSection(int section) const
{
    return m_collectionView ? qMax(m_collectionView->numberOfItemsInSection(section), 0) : 0;
}

// ---------------------------------------------------------------------------
// The minimized strip

void kdlayout::MinimizedStrip::prepare(const QSizeF& bounds)
{
    // Must run before frame(), which reads both sizes. The small side is derived from the already
    // clamped big one.
    minimizedSize = kdlayout::clampSide(kdlayout::truncated(bounds.width() - 4));
    minimizedSmallSize = kdlayout::clampSide(kdlayout::truncated(minimizedSize * 0.8));
}

// The selected row is a big square in the centre of the bounds, and the others are small squares
// stacked above and below it with gaps of 10. Take bounds of 104 by 500 with sides 100 and 80: the
// selected square covers 200 to 300, the row before it 110 to 190 and the row after it 310 to 390.
QRectF kdlayout::MinimizedStrip::frame(const QSizeF& bounds, int index, int selectedIndex, bool isSelected) const
{
    const int big = minimizedSize;
    const int small = minimizedSmallSize;
    const qreal top = bounds.height() / 2 - big / 2;
    if (isSelected)
        return QRectF(bounds.width() / 2 - big / 2, top, big, big);
    const int d = index - selectedIndex;
    // Offsets are counted from the top of the big square in steps of the small side. Rows below
    // must also clear the extra height of the big one, here 100 - 80 = 20; rows above need no
    // correction.
    const int e = d > 0 ? big - small : 0;
    return QRectF(bounds.width() / 2 - small / 2, top + qreal(d) * (small + 10) + e, small, small);
}

// ---------------------------------------------------------------------------
// KDCollectionViewLayout: class registry

namespace {

QHash<QString, KDCollectionViewLayout::LayoutClass>& layoutRegistry()
{
    // Built on first use, so a registration made during static initialization of another source
    // file still finds a complete table.
    static QHash<QString, KDCollectionViewLayout::LayoutClass> registry = [] {
        QHash<QString, KDCollectionViewLayout::LayoutClass> r;
        r.insert(QStringLiteral("KDDefaultPlainLayout"), [] { return new KDDefaultPlainLayout; });
        r.insert(QStringLiteral("KDDefaultGroupedLayout"), [] { return new KDDefaultGroupedLayout; });
        r.insert(QStringLiteral("KDDefaultEmptyLayout"), [] { return new KDDefaultEmptyLayout; });
        r.insert(QStringLiteral("KDFavoritesLayout"), [] { return new KDFavoritesLayout; });
        r.insert(QStringLiteral("KDServersLayout"), [] { return new KDServersLayout; });
        r.insert(QStringLiteral("KDServersNoNetworkLayout"), [] { return new KDServersNoNetworkLayout; });
        return r;
    }();
    return registry;
}

} // namespace

void KDCollectionViewLayout::registerLayoutClass(const QString& name, LayoutClass factory)
{
    if (name.isEmpty() || !factory)
        return;
    // An existing entry with the same name is replaced, and this includes the built-in ones.
    layoutRegistry().insert(name, std::move(factory));
}

KDCollectionViewLayout* KDCollectionViewLayout::createWithClassName(const QString& name)
{
    // An unknown name yields an empty factory, and the caller then gets null. The built-in
    // factories create their layout without a parent, so the caller has to take ownership.
    const LayoutClass factory = layoutRegistry().value(name);
    return factory ? factory() : nullptr;
}

// ---------------------------------------------------------------------------
// KDCollectionViewLayout

int KDCollectionViewLayout::effectiveViewMode(int storedMode, int currentMode, const QSizeF& boundsSize)
{
    switch (storedMode) {
    case 1:
    case 2:
    case 3:
        return storedMode;
    case 0: {
        // Stored mode 0 picks by the shorter side: 1024 by 768 gives mode 1, 320 by 480 gives mode
        // 2, and 265 by 900 gives mode 3. Empty bounds count as 0 and give mode 3.
        const int m = kdlayout::truncated(qMin(boundsSize.width(), boundsSize.height()));
        if (m > 600)
            return 1;
        if (m <= 265)
            return 3;
        return 2;
    }
    default:
        // An unknown stored value keeps the mode of the previous pass.
        return currentMode;
    }
}

KDCollectionViewLayout::KDCollectionViewLayout(QObject* parent)
    : ui::CollectionViewLayout(parent)
{
    // The callback captures this layout, so the destructor has to remove the observer.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDGeneralSettings::viewModeChangedNotification(), nullptr,
        [this](const foundation::Notification&) { invalidateLayout(); }, this);
}

KDCollectionViewLayout::~KDCollectionViewLayout()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// The order of the steps matters. The selection decides between the minimized formatter and a mode
// formatter, the formatter needs its inputs before it computes, and the item and header tables ask
// it for frames afterwards.
void KDCollectionViewLayout::prepareLayout()
{
    ui::CollectionView* view = collectionView();

    // 1. The row opened in the next column, if any: column views say it
    // through their column protocol; any other collection view has none.
    const auto* column = dynamic_cast<const KDCollectionViewTemplateProtocol*>(view);
    m_selected = column ? column->selected() : std::nullopt;

    // 2. The effective view mode.
    const QSizeF bounds = view ? view->bounds().size() : QSizeF(0, 0);
    m_viewMode = effectiveViewMode(KDGeneralSettings::shared().viewMode(), m_viewMode, bounds);

    // 3. A new formatter of that mode; without one the last formatter stays.
    FormatterClass formatterClass;
    // A selected row outranks the view mode, but m_viewMode is still updated above and written to
    // the attributes.
    if (m_selected)
        formatterClass = m_minimizedViewFormatter;
    else if (m_viewMode == 3)
        formatterClass = m_columnsViewFormatter;
    else if (m_viewMode == 2)
        formatterClass = m_tilesViewFormatter;
    else if (m_viewMode == 1)
        formatterClass = m_iconsViewFormatter;
    if (formatterClass) {
        // A factory may return null; the formatter of the last pass then stays and is prepared
        // again with the new inputs.
        if (std::unique_ptr<KDCollectionViewLayoutFormatter> formatter = formatterClass())
            m_currentFormatter = std::move(formatter);
    }

    // 4. Hand over what the formatter reads, then let it compute.
    if (m_currentFormatter) {
        m_currentFormatter->setCollectionView(view);
        m_currentFormatter->setSelected(m_selected);
        m_currentFormatter->setAlphabetLineDelta(m_alphabetLineDelta);
        m_currentFormatter->setErrorRowHeight(m_errorRowHeight);
        m_currentFormatter->prepareLayout();
    }

    prepareItemLayout();
    prepareSupplementaryViewLayout();
}

// Rebuilds the per-section counts and, where needed, the frame table. The old attributes must be
// emptied before the resize, because the recorded index paths refer to the old section and row
// counts and could lie outside the new ones.
void KDCollectionViewLayout::prepareItemLayout()
{
    m_itemCounts.clear();
    m_itemFrames.clear();
    // Attributes are made anew at every pass; the slots of a long list are
    // kept, and only those filled since the last pass are emptied.
    for (const ui::IndexPath& made : m_madeItemAttributes)
        m_itemAttributes[size_t(made.section)][size_t(made.item)].reset();
    m_madeItemAttributes.clear();
    m_framesFollowItemOrder = m_currentFormatter && m_currentFormatter->framesFollowItemOrder();
    ui::CollectionView* view = collectionView();
    const int sections = view ? qMax(view->numberOfSections(), 0) : 0;
    m_itemCounts.reserve(size_t(sections));
    for (int section = 0; section < sections; ++section)
        m_itemCounts.push_back(qMax(view->numberOfItemsInSection(section), 0));
    m_itemAttributes.resize(size_t(sections));
    for (int section = 0; section < sections; ++section)
        m_itemAttributes[size_t(section)].resize(size_t(m_itemCounts[size_t(section)]));
    // With frames in item order the formatter is asked whenever a frame is needed, so a long list
    // costs no frame table. Without a formatter itemFrame() returns an empty rectangle and needs
    // no table either.
    if (m_framesFollowItemOrder || !m_currentFormatter)
        return;
    m_itemFrames.resize(size_t(sections));
    for (int section = 0; section < sections; ++section) {
        std::vector<QRectF>& frames = m_itemFrames[size_t(section)];
        frames.reserve(size_t(m_itemCounts[size_t(section)]));
        for (int item = 0; item < m_itemCounts[size_t(section)]; ++item)
            frames.push_back(m_currentFormatter->frameForItemAtIndexPath(ui::IndexPath{section, item}));
    }
}

int KDCollectionViewLayout::itemsInSection(int section) const
{
    // A section outside the last pass counts as empty, so callers can check an index path against
    // this one number.
    return section >= 0 && size_t(section) < m_itemCounts.size() ? m_itemCounts[size_t(section)] : 0;
}

// Precondition: the index path lies within the counts of the last pass, as the table is read
// without a check. appendItemsInRect() and layoutAttributesForItemAtIndexPath() see to that.
QRectF KDCollectionViewLayout::itemFrame(const ui::IndexPath& indexPath) const
{
    if (!m_currentFormatter)
        return QRectF();
    if (m_framesFollowItemOrder)
        return m_currentFormatter->frameForItemAtIndexPath(indexPath);
    return m_itemFrames[size_t(indexPath.section)][size_t(indexPath.item)];
}

// Fills the slot on the first request and returns the same shared object until the next pass. The
// index path must be within range, as for itemFrame().
KDLayoutAttributesPtr KDCollectionViewLayout::itemAttributes(const ui::IndexPath& indexPath) const
{
    KDLayoutAttributesPtr& attributes = m_itemAttributes[size_t(indexPath.section)][size_t(indexPath.item)];
    if (!attributes) {
        // Recorded so that the next prepareItemLayout() can empty this slot without walking the
        // whole list.
        m_madeItemAttributes.push_back(indexPath);
        attributes = KDCollectionViewLayoutAttributes::forCell(indexPath);
        attributes->frame = itemFrame(indexPath);
        // An item for which the formatter has no place stays hidden.
        attributes->hidden = attributes->frame.isEmpty();
        attributes->minimized = m_selected.has_value();
        attributes->viewMode = m_viewMode;
    }
    return attributes;
}

void KDCollectionViewLayout::prepareSupplementaryViewLayout()
{
    m_supplementaryLayoutInfo.clear();
    ui::CollectionView* view = collectionView();
    // The minimized strip shows no headers, so the table stays empty while a row is selected.
    if (!view || m_selected || !m_currentFormatter)
        return;
    const int sections = qMax(view->numberOfSections(), 0);
    const QString kind = QString::fromLatin1(ui::kElementKindSectionHeader);
    for (int section = 0; section < sections; ++section) {
        const ui::IndexPath indexPath{section, 0};
        const QRectF frame = m_currentFormatter->frameForSupplementaryViewAtIndexPath(indexPath);
        if (frame.isEmpty())
            continue;
        // Headers are stored by section number, and item 0 merely completes their index path. A
        // skipped section has no entry, so a later lookup yields null.
        KDLayoutAttributesPtr attributes = KDCollectionViewLayoutAttributes::forSupplementaryView(kind, indexPath);
        attributes->frame = frame;
        attributes->viewMode = m_viewMode;
        m_supplementaryLayoutInfo.insert(section, std::move(attributes));
    }
}

namespace {

bool frameMeets(const QRectF& frame, const QRectF& rect)
{
    // Frames that just touch the rectangle's edge do not intersect it, which agrees with the
    // comparisons in the binary searches below.
    return !frame.isEmpty() && frame.intersects(rect);
}

} // namespace

// Adds the cells of one section that meet the rectangle. When frames follow the item order, two
// binary searches narrow the range first; otherwise each item of the section is tested.
void KDCollectionViewLayout::appendItemsInRect(int section, const QRectF& rect,
                                               QList<ui::LayoutAttributesPtr>& result) const
{
    int first = 0;
    int end = itemsInSection(section);
    if (m_framesFollowItemOrder) {
        // A frame meets the rectangle only if it ends below its top and starts
        // above its bottom; in item order those frames form one run.
        const auto frameOf = [&](int item) { return itemFrame(ui::IndexPath{section, item}); };
        // First item whose bottom lies below the top of the rectangle. With rows of 50 and a
        // rectangle from 120 to 220 this is item 2, which covers 100 to 150. The search is valid
        // only if tops and bottoms do not decrease from item to item.
        int lo = 0;
        int hi = end;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (frameOf(mid).bottom() <= rect.top())
                lo = mid + 1;
            else
                hi = mid;
        }
        first = lo;
        // First item that starts at or below the bottom of the rectangle, here item 5 at 250, so
        // items 2 to 4 remain. The search can begin at the first match, since an item before it
        // ends at or above the rectangle's top.
        hi = end;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (frameOf(mid).top() < rect.bottom())
                lo = mid + 1;
            else
                hi = mid;
        }
        end = lo;
    }
    for (int item = first; item < end; ++item) {
        const ui::IndexPath indexPath{section, item};
        // Still needed after the searches, which compare heights alone: a frame can lie to the
        // side of the rectangle or be empty. Attributes are made just for the items that pass.
        if (frameMeets(itemFrame(indexPath), rect))
            result.append(itemAttributes(indexPath));
    }
}

QList<ui::LayoutAttributesPtr> KDCollectionViewLayout::layoutAttributesForElementsInRect(const QRectF& rect) const
{
    QList<ui::LayoutAttributesPtr> result;
    if (rect.isEmpty())
        return result;
    for (int section = 0; section < int(m_itemCounts.size()); ++section)
        appendItemsInRect(section, rect, result);
    for (const KDLayoutAttributesPtr& attributes : m_supplementaryLayoutInfo) {
        if (frameMeets(attributes->frame, rect))
            result.append(attributes);
    }
    return result;
}

ui::LayoutAttributesPtr KDCollectionViewLayout::layoutAttributesForItemAtIndexPath(
    const ui::IndexPath& indexPath) const
{
    // Paths outside the counts of the last pass give null, including a negative section or item.
    if (indexPath.item < 0 || indexPath.item >= itemsInSection(indexPath.section))
        return nullptr;
    return itemAttributes(indexPath);
}

ui::LayoutAttributesPtr KDCollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(
    const QString& kind, const ui::IndexPath& indexPath) const
{
    if (kind != QLatin1String(ui::kElementKindSectionHeader))
        return nullptr;
    return m_supplementaryLayoutInfo.value(indexPath.section);
}

QSizeF KDCollectionViewLayout::collectionViewContentSize() const
{
    return m_currentFormatter ? m_currentFormatter->collectionViewContentSize() : QSizeF(0, 0);
}

bool KDCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds) const
{
    const ui::CollectionView* view = collectionView();
    if (!view)
        return true;
    const QRectF current = view->bounds();
    // Scrolling moves the origin of the bounds and leaves the size alone, so it does not cause a
    // new pass; a change of width or height does.
    return newBounds.width() != current.width() || newBounds.height() != current.height();
}

ui::LayoutAttributesPtr KDCollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(
    const ui::IndexPath& indexPath) const
{
    // An appearing item starts at its normal place, with no separate start state. The disappearing
    // case below does the same, and both give null for an item outside the current counts.
    return layoutAttributesForItemAtIndexPath(indexPath);
}

ui::LayoutAttributesPtr KDCollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    const ui::IndexPath& indexPath) const
{
    return layoutAttributesForItemAtIndexPath(indexPath);
}
