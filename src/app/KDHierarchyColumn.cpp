/*
 * Pairs a column's content widget with its shadow view through guarded pointers, so the accessors
 * answer null once a widget has been deleted elsewhere.
 */
#include "app/KDHierarchyColumn.h"

#include "app/KDShadowView.h"
#include "browser/KDCollectionViewTemplateProtocol.h"

KDHierarchyColumn::KDHierarchyColumn(QWidget* collectionView, KDShadowView* shadowView)
    : m_collectionView(collectionView)
    , m_shadowView(shadowView)
{
}

KDCollectionViewTemplateProtocol* KDHierarchyColumn::column() const
{
    return dynamic_cast<KDCollectionViewTemplateProtocol*>(m_collectionView.data());
}

KDShadowView* KDHierarchyColumn::shadowView() const
{
    return m_shadowView;
}
