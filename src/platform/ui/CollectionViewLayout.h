#pragma once

#include "platform/ui/IndexPath.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace ui {

class CollectionView;

// Where one cell or supplementary view goes. Subclasses add their own values
// and override copy()/isEqual() so that the collection view can compare a new
// pass with the last one.
class CollectionViewLayoutAttributes {
public:
    enum class Category { Cell, SupplementaryView };

    virtual ~CollectionViewLayoutAttributes() = default;

    static std::shared_ptr<CollectionViewLayoutAttributes> forCell(const IndexPath& indexPath);
    static std::shared_ptr<CollectionViewLayoutAttributes> forSupplementaryView(const QString& kind,
                                                                                const IndexPath& indexPath);

    Category category = Category::Cell;
    QString representedElementKind; // empty for cells
    IndexPath indexPath;
    QRectF frame;                   // content coordinates
    bool hidden = false;
    qreal alpha = 1.0;
    int zIndex = 0;

    virtual std::shared_ptr<CollectionViewLayoutAttributes> copy() const;
    virtual bool isEqual(const CollectionViewLayoutAttributes& other) const;
};

using LayoutAttributesPtr = std::shared_ptr<CollectionViewLayoutAttributes>;

// The kind of section header views.
inline const char* const kElementKindSectionHeader = "UICollectionElementKindSectionHeader";

// Gives every item and supplementary view of a collection view its frame.
// The collection view owns its layout. prepareLayout() runs at every layout
// pass (first layout, reloadData, applied snapshots and batch updates, and
// after invalidateLayout()); the queries below are then answered from what it
// computed.
class CollectionViewLayout : public QObject {
    Q_OBJECT
public:
    explicit CollectionViewLayout(QObject* parent = nullptr);
    ~CollectionViewLayout() override;

    CollectionView* collectionView() const { return m_collectionView; }

    virtual void prepareLayout() {}
    virtual QList<LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const;
    virtual LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const;
    virtual LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const QString& kind,
                                                                           const IndexPath& indexPath) const;
    virtual QSizeF collectionViewContentSize() const;
    // Asked when the collection view's bounds change; scrolling keeps the
    // size, so the default answers true only for a change of size.
    virtual bool shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds) const;
    // Where an inserted item starts and a deleted one ends when the change is
    // animated; the default answers the item's current attributes.
    virtual LayoutAttributesPtr initialLayoutAttributesForAppearingItemAtIndexPath(const IndexPath& indexPath) const;
    virtual LayoutAttributesPtr finalLayoutAttributesForDisappearingItemAtIndexPath(const IndexPath& indexPath) const;

    // Asks the collection view for a new pass; it runs on the next turn of
    // the event loop, or at once through CollectionView::layoutIfNeeded().
    void invalidateLayout();

private:
    friend class CollectionView;
    CollectionView* m_collectionView = nullptr;
};

} // namespace ui
