#pragma once

#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDGroupedLoader.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class KDGroupedCollectionView;

// The column view of a grouped list: it wraps a KDGroupedCollectionView that
// fills it and stands for it in the column stack. The inner view asks the
// holder, and the holder asks the stack with itself, since the stack knows
// the holder, not the inner view. Main thread only.
class KDGroupedCollectionViewHolder : public QWidget,
                                      public KDCollectionViewTemplateDelegate,
                                      public KDCollectionViewTemplateProtocol {
    Q_OBJECT
public:
    KDGroupedCollectionViewHolder(const QRectF& frame, KDGroupedLoaderPtr loader, QWidget* parent = nullptr);
    ~KDGroupedCollectionViewHolder() override;

    KDGroupedCollectionView* collectionView() const { return m_collectionView; }

    // KDCollectionViewTemplateDelegate, for the inner view.
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol* view) override;
    void collectionPushNextController(KDColumnProvider provider, const QString& name,
                                      std::optional<ui::IndexPath> selected) override;

    // KDCollectionViewTemplateProtocol, for the stack.
    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return m_hierarchyDelegate; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate* delegate) override { m_hierarchyDelegate = delegate; }
    // The inner view's selection. While it is set the holder is one
    // accessibility element, a "Back" button.
    std::optional<ui::IndexPath> selected() const override;
    void setSelected(std::optional<ui::IndexPath> selected) override;

    bool isAccessibilityElement() const { return m_isAccessibilityElement; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KDGroupedCollectionView* m_collectionView = nullptr;
    KDCollectionViewTemplateDelegate* m_hierarchyDelegate = nullptr;
    bool m_isAccessibilityElement = false;
};
