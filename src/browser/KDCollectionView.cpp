/*
 * Connects the cells of a list to the screen's delegate and keeps the selected row for the layout.
 * A dequeued KDCollectionViewCell gets this view as its delegate; its accessory tap comes back
 * here, is resolved to an index path and passed on.
 */
#include "browser/KDCollectionView.h"

KDCollectionView::KDCollectionView(const QRectF& frame, ui::CollectionViewLayout* layout, QWidget* parent)
    : ui::CollectionView(layout, parent)
{
    setGeometry(frame.toRect());
}

KDCollectionView::~KDCollectionView() = default;

void KDCollectionView::setKDDelegate(KDCollectionViewDelegate* delegate)
{
    m_kdDelegate = delegate;
    setDelegate(delegate);
}

ui::CollectionViewCell* KDCollectionView::dequeueReusableCell(const QString& reuseIdentifier,
                                                              const ui::IndexPath& indexPath)
{
    ui::CollectionViewCell* cell = ui::CollectionView::dequeueReusableCell(reuseIdentifier, indexPath);
    if (auto* kdCell = qobject_cast<KDCollectionViewCell*>(cell))
        kdCell->setDelegate(this);
    return cell;
}

void KDCollectionView::collectionViewCellAccessoryButtonTapped(KDCollectionViewCell* cell)
{
    // Looked up at the time of the tap, since a reused cell may by now show another row.
    const std::optional<ui::IndexPath> indexPath = indexPathForCell(cell);
    if (!indexPath || !m_kdDelegate)
        return;
    m_kdDelegate->accessoryButtonTappedForItemAtIndexPath(this, *indexPath);
}

void KDCollectionView::setSelected(std::optional<ui::IndexPath> selected)
{
    // Stored before the invalidation, because the layout's next pass reads selected() back from
    // this view.
    m_selected = selected;
    if (ui::CollectionViewLayout* layout = collectionViewLayout())
        layout->invalidateLayout();
}
