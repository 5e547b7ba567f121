#pragma once

#include <QPointer>
#include <QWidget>

class KDCollectionViewTemplateProtocol;
class KDShadowView;

// One column of the column stack: its content view and the shadow view that
// shows at its right edge while it is shrunk. The stack owns both widgets
// (they are its children, also while out of sight).
class KDHierarchyColumn {
public:
    KDHierarchyColumn(QWidget* collectionView, KDShadowView* shadowView);

    QWidget* collectionView() const { return m_collectionView; }
    // The content view as a column (null when it is not one).
    KDCollectionViewTemplateProtocol* column() const;
    KDShadowView* shadowView() const;

private:
    QPointer<QWidget> m_collectionView;
    QPointer<KDShadowView> m_shadowView;
};
