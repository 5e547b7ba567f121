/*
 * Computes the frames of all pages in prepareLayout() and answers the other calls from that cache
 * until the layout is prepared again.
 */
#include "cast/KDChromecastImagePlayerLayout.h"

#include "platform/ui/CollectionView.h"

void KDChromecastImagePlayerLayout::prepareLayout()
{
    m_itemLayoutInfo.clear();
    ui::CollectionView* view = collectionView();
    // Without a view the cache stays empty, and so does every answer taken from it.
    if (!view)
        return;
    m_size = view->bounds().size();
    const int count = view->numberOfSections() > 0 ? view->numberOfItemsInSection(0) : 0;
    for (int i = 0; i < count; ++i) {
        const ui::IndexPath path{0, i};
        auto attributes = ui::CollectionViewLayoutAttributes::forCell(path);
        // In a view 400 wide, item 3 covers x from 1200 to 1600.
        attributes->frame = QRectF(i * m_size.width(), 0, m_size.width(), m_size.height());
        m_itemLayoutInfo.insert(path, attributes);
    }
}

QList<ui::LayoutAttributesPtr> KDChromecastImagePlayerLayout::layoutAttributesForElementsInRect(const QRectF& rect) const
{
    QList<ui::LayoutAttributesPtr> result;
    for (const ui::LayoutAttributesPtr& attributes : m_itemLayoutInfo)
        if (attributes->frame.intersects(rect))
            result.append(attributes);
    return result;
}

ui::LayoutAttributesPtr KDChromecastImagePlayerLayout::layoutAttributesForItemAtIndexPath(
    const ui::IndexPath& indexPath) const
{
    return m_itemLayoutInfo.value(indexPath);
}

QSizeF KDChromecastImagePlayerLayout::collectionViewContentSize() const
{
    return QSizeF(m_size.width() * m_itemLayoutInfo.size(), m_size.height());
}

bool KDChromecastImagePlayerLayout::shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds) const
{
    // Scrolling moves only the origin of the bounds and leaves the frames valid; a new size
    // changes every page.
    return newBounds.size() != m_size;
}
