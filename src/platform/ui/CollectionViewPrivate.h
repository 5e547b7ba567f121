#pragma once

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCellReuse.h"
#include "platform/ui/CollectionViewLayoutDriver.h"
#include "platform/ui/CollectionViewScrolling.h"
#include "platform/ui/CollectionViewSelection.h"

#include <QList>

#include <functional>
#include <optional>

namespace ui {

// The private part of a collection view: its parts (reuse queues, layout
// driver, scrolling, selection) and the changes of its data carried over to
// them (reloads and batch updates), for CollectionView and the classes it
// lets in (the diffable data source).
//
// Main thread only. Owned by its CollectionView, which deletes it; the
// parts hold references to one another and to the view, all of the same
// lifetime.
class CollectionView::Private {
public:
    explicit Private(CollectionView* owner)
        : q(owner)
        , reuse(shown)
        , layout(owner, shown, reuse, scrolling, selection)
        , scrolling(owner, layout, selection)
        , selection(owner, shown, layout, scrolling)
    {
    }

    struct PendingUpdates {
        QList<int> deletedSections;
        QList<int> insertedSections;
        QList<int> reloadedSections;
        QList<IndexPath> deletedItems;
        QList<IndexPath> insertedItems;
        QList<IndexPath> reloadedItems;
        bool any = false;
    };

    CollectionView* q;
    QWidget* content = nullptr;
    ShownViews shown;
    CollectionViewCellReuse reuse;
    CollectionViewLayoutDriver layout;
    CollectionViewScrolling scrolling;
    CollectionViewSelection selection;

    int batchDepth = 0;
    PendingUpdates pending;

    // Carries shown cells, the selection and the pressed item over to new
    // index paths after a change of the data, then runs one pass.
    void applyMapping(const std::function<std::optional<IndexPath>(const IndexPath&)>& map,
                      const std::function<bool(const IndexPath&)>& reloaded,
                      const QList<IndexPath>& reconfigured = {});
    void applyPendingUpdates();
    void noteUpdate();
};

} // namespace ui
