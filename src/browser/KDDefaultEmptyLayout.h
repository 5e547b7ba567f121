#pragma once

#include "browser/KDCollectionViewLayout.h"

// The layout of the empty view and of empty Favorites and History results:
// the one empty-state cell fills the list in every view mode.
class KDDefaultEmptyLayout : public KDCollectionViewLayout {
public:
    explicit KDDefaultEmptyLayout(QObject* parent = nullptr);
};

class KDDefaultEmptyLayoutFormatter : public KDCollectionViewLayoutFormatter {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_bounds; }

private:
    QSizeF m_bounds;
};
