#pragma once

#include "platform/ui/CollectionViewLayout.h"

#include <QMap>

// One page per item, side by side, each as large as the collection view.
class KDChromecastImagePlayerLayout : public ui::CollectionViewLayout {
    Q_OBJECT
public:
    using ui::CollectionViewLayout::CollectionViewLayout;

    void prepareLayout() override;
    QList<ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const override;
    ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override;
    bool shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds) const override;

private:
    QMap<ui::IndexPath, ui::LayoutAttributesPtr> m_itemLayoutInfo;
    QSizeF m_size;
};
