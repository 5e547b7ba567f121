#include "browser/KDDefaultEmptyLayout.h"

KDDefaultEmptyLayout::KDDefaultEmptyLayout(QObject* parent)
    : KDCollectionViewLayout(parent)
{
    setIconsViewFormatter(formatterClass<KDDefaultEmptyLayoutFormatter>());
    setTilesViewFormatter(formatterClass<KDDefaultEmptyLayoutFormatter>());
    setColumnsViewFormatter(formatterClass<KDDefaultEmptyLayoutFormatter>());
    setMinimizedViewFormatter(formatterClass<KDDefaultEmptyLayoutFormatter>());
}

void KDDefaultEmptyLayoutFormatter::prepareLayout()
{
    m_bounds = boundsSize();
}

// The content never scrolls (its size is the bounds size), so the whole
// bounds start at the content's origin.
QRectF KDDefaultEmptyLayoutFormatter::frameForItemAtIndexPath(const ui::IndexPath&) const
{
    return QRectF(QPointF(0, 0), m_bounds);
}
