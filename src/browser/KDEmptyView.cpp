/*
 * Presents a single "Empty" cell by acting as its own data source and delegate. The constructor
 * registers the cell class under the identifier that cellForItemAtIndexPath() later uses to
 * dequeue it.
 */
#include "browser/KDEmptyView.h"

#include "browser/KDDefaultEmptyCell.h"
#include "browser/KDDefaultEmptyLayout.h"
#include "browser/KDListViewElement.h"
#include "platform/foundation/Localization.h"

QString KDEmptyView::cellReuseIdentifier()
{
    return QStringLiteral("Cell");
}

KDEmptyView::KDEmptyView(const QRectF& frame, QWidget* parent)
    : ui::CollectionView(new KDDefaultEmptyLayout, parent)
{
    setGeometry(frame.toRect());
    registerCellClass(cellReuseIdentifier(), [] { return new KDDefaultEmptyCell; });
    setAlwaysBounceVertical(true);
    setBackgroundColor(Qt::transparent);
    setDataSource(this);
    setDelegate(this);
}

KDEmptyView::~KDEmptyView()
{
    // The data source and delegate bases are destroyed before the CollectionView base, so the
    // pointers to them are cleared while they still exist.
    setDataSource(nullptr);
    setDelegate(nullptr);
}

ui::CollectionViewCell* KDEmptyView::cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                            const ui::IndexPath& indexPath)
{
    ui::CollectionViewCell* cell = collectionView->dequeueReusableCell(cellReuseIdentifier(), indexPath);
    // The row is built anew for each request; a cell of another class is returned without content.
    if (auto* emptyCell = qobject_cast<KDDefaultEmptyCell*>(cell)) {
        const auto row = KDListViewElement::elementWithName(foundation::localized("Empty"),
                                                            QStringLiteral("%icons%/warning.png"), nullptr,
                                                            QStringLiteral("KDDefaultEmptyCell"), nullptr);
        emptyCell->setItem(row, true);
    }
    return cell;
}
