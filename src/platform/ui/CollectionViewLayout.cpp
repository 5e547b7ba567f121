/*
 * Builds and compares the attributes that place cells and supplementary views, and gives layouts
 * their default answers. A layout that overrides nothing places nothing and has no content size.
 * The queries for appearing and disappearing items fall back on the item's ordinary attributes, so
 * overriding layoutAttributesForItemAtIndexPath() serves all three. Requests for a new layout go
 * to the collection view, and do nothing while the layout has none.
 */
#include "platform/ui/CollectionViewLayout.h"

#include "platform/ui/CollectionView.h"

namespace ui {

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::forCell(const IndexPath& indexPath)
{
    auto attributes = std::make_shared<CollectionViewLayoutAttributes>();
    attributes->category = Category::Cell;
    attributes->indexPath = indexPath;
    return attributes;
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewLayoutAttributes::forSupplementaryView(const QString& kind, const IndexPath& indexPath)
{
    auto attributes = std::make_shared<CollectionViewLayoutAttributes>();
    attributes->category = Category::SupplementaryView;
    attributes->representedElementKind = kind;
    attributes->indexPath = indexPath;
    return attributes;
}

// Makes an object of the base type, so values added by a subclass are cut off unless it overrides
// this.
std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::copy() const
{
    return std::make_shared<CollectionViewLayoutAttributes>(*this);
}

bool CollectionViewLayoutAttributes::isEqual(const CollectionViewLayoutAttributes& other) const
{
    // qFuzzyCompare() measures relative to the smaller value, so nothing but an exact 0 would
    // match 0. Adding 1 to both sides makes an alpha of 0 and one of 1e-13 equal.
    return category == other.category && representedElementKind == other.representedElementKind
        && indexPath == other.indexPath && frame == other.frame && hidden == other.hidden
        && qFuzzyCompare(alpha + 1.0, other.alpha + 1.0) && zIndex == other.zIndex;
}

CollectionViewLayout::CollectionViewLayout(QObject* parent)
    : QObject(parent)
{
}

CollectionViewLayout::~CollectionViewLayout() = default;

QList<LayoutAttributesPtr> CollectionViewLayout::layoutAttributesForElementsInRect(const QRectF&) const
{
    return {};
}

LayoutAttributesPtr CollectionViewLayout::layoutAttributesForItemAtIndexPath(const IndexPath&) const
{
    return nullptr;
}

LayoutAttributesPtr CollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(const QString&,
                                                                                      const IndexPath&) const
{
    return nullptr;
}

QSizeF CollectionViewLayout::collectionViewContentSize() const
{
    return {};
}

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds) const
{
    // While this is asked, the collection view still reports its old bounds.
    if (!m_collectionView)
        return false;
    // A move from (0, 0) to (0, 40) at the same size answers false, so scrolling needs no new
    // pass.
    return newBounds.size() != m_collectionView->bounds().size();
}

LayoutAttributesPtr CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(
    const IndexPath& indexPath) const
{
    return layoutAttributesForItemAtIndexPath(indexPath);
}

LayoutAttributesPtr CollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    const IndexPath& indexPath) const
{
    return layoutAttributesForItemAtIndexPath(indexPath);
}

void CollectionViewLayout::invalidateLayout()
{
    if (m_collectionView)
        m_collectionView->setNeedsLayout();
}

} // namespace ui
