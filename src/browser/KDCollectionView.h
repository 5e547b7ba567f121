#pragma once

#include "browser/KDCollectionViewCell.h"
#include "browser/KDCollectionViewLayout.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "platform/ui/CollectionView.h"

#include <QRectF>

// The list screens' collection-view delegate: the ui delegate plus the
// accessory button of a row's cell.
class KDCollectionViewDelegate : public ui::CollectionViewDelegate {
public:
    virtual void accessoryButtonTappedForItemAtIndexPath(ui::CollectionView* collectionView,
                                                         const ui::IndexPath& indexPath)
    {
        Q_UNUSED(collectionView);
        Q_UNUSED(indexPath);
    }
};

// The collection view of the browser's lists. It is the delegate of every
// KDCollectionViewCell it hands out, forwarding their accessory button to its
// KDCollectionViewDelegate, and keeps the row opened in the next column
// (`selected`), which its layout reads to draw the shrunk column.
class KDCollectionView : public ui::CollectionView,
                         public KDCollectionViewTemplateProtocol,
                         public KDCollectionViewCellDelegate {
    Q_OBJECT
public:
    // Takes ownership of the layout; the frame is the view's geometry.
    KDCollectionView(const QRectF& frame, ui::CollectionViewLayout* layout, QWidget* parent = nullptr);
    ~KDCollectionView() override;

    // Not owned; also installed as the collection view's ui delegate.
    KDCollectionViewDelegate* kdDelegate() const { return m_kdDelegate; }
    void setKDDelegate(KDCollectionViewDelegate* delegate);

    // The base dequeue, then this view becomes the cell's delegate when it is
    // a KDCollectionViewCell.
    ui::CollectionViewCell* dequeueReusableCell(const QString& reuseIdentifier, const ui::IndexPath& indexPath);

    // KDCollectionViewCellDelegate: forwards to the delegate with the cell's
    // index path; nothing when the cell is not shown here.
    void collectionViewCellAccessoryButtonTapped(KDCollectionViewCell* cell) override;

    // KDCollectionViewTemplateProtocol (and what the layouts read).
    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return m_hierarchyDelegate; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate* delegate) override { m_hierarchyDelegate = delegate; }
    std::optional<ui::IndexPath> selected() const override { return m_selected; }
    // Keeps the selection and lays the list out again (minimized while set).
    void setSelected(std::optional<ui::IndexPath> selected) override;

private:
    KDCollectionViewDelegate* m_kdDelegate = nullptr;
    KDCollectionViewTemplateDelegate* m_hierarchyDelegate = nullptr;
    std::optional<ui::IndexPath> m_selected;
};
