#pragma once

#include "platform/ui/CollectionView.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <map>
#include <utility>

namespace ui {

// A view in its place: the cell or supplementary view and the attributes it
// was last given (nullptr: geometry still to be applied).
struct ShownView {
    CollectionReusableView* view = nullptr;
    LayoutAttributesPtr attributes;
};

using SupplementaryKey = std::pair<QString, IndexPath>;

// The views a collection view shows, by place. The layout driver fills them;
// the reuse queues take views out of them.
struct ShownViews {
    std::map<IndexPath, ShownView> cells;
    std::map<SupplementaryKey, ShownView> supplementaries;

    bool contains(const CollectionReusableView* view) const;
};

// The reuse side of a collection view: the registered factories, the queues
// of views that stand nowhere, and the views handed back to a dequeue call
// ahead of the queues (a shown view kept through a reload, or the cell of an
// item configured again).
//
// Queues are keyed by the cell's reuse identifier, or by kind + '\n' +
// identifier for supplementary views. A queued view is hidden and stays a
// child of the content widget; queues hand out the last view queued first.
//
// Main thread only. Owned by the collection view's private part; the views,
// queued or shown, are children of the content widget (Qt owns them), and
// the shown views are the ShownViews given at construction, which outlive
// this object.
class CollectionViewCellReuse {
public:
    explicit CollectionViewCellReuse(ShownViews& shown)
        : m_shown(shown)
    {
    }

    static QString supplementaryQueueKey(const QString& kind, const QString& identifier)
    {
        return kind + QLatin1Char('\n') + identifier;
    }
    static QString queueKeyOf(const CollectionReusableView* view, const QString& kind)
    {
        return kind.isEmpty() ? view->reuseIdentifier() : supplementaryQueueKey(kind, view->reuseIdentifier());
    }

    // Factories: cells by reuse identifier, supplementary views by queue key.
    void registerCell(const QString& reuseIdentifier, CollectionView::CellFactory factory);
    void registerSupplementary(const QString& queueKey, CollectionView::ReusableViewFactory factory);
    bool isCellClassRegistered(const QString& reuseIdentifier) const;
    // Empty when nothing (or an empty factory) is registered.
    CollectionView::CellFactory cellFactory(const QString& reuseIdentifier) const;
    CollectionView::ReusableViewFactory supplementaryFactory(const QString& queueKey) const;

    // The view offered under that queue key, else the last one queued there,
    // made ready for reuse; nullptr when there is neither.
    CollectionReusableView* takeQueued(const QString& queueKey);

    // Hides the view and queues it (`kind` empty for a cell).
    void enqueue(CollectionReusableView* view, const QString& kind);

    // While a pass places the views (between beginPlacing() and endPlacing(),
    // which may nest), the views it queues wait to be hidden: one queued and
    // taken again by the same pass stays shown rather than being hidden and
    // shown again. The last endPlacing() hides those still queued.
    void beginPlacing() { ++m_placing; }
    void endPlacing();
    void enqueueAllCells();
    void enqueueAllSupplementaries();

    // A reload begins: the shown views wait at their places, still shown.
    void keepShownForReload();
    // The kept views that no place took back are queued.
    void enqueueReloadLeftovers();
    // Takes the views whose places are no longer wanted out of `views` and
    // queues them, cells first; enqueueUnwantedKept() does so for the views
    // kept through a reload.
    void enqueueUnwanted(ShownViews& views, const std::map<IndexPath, LayoutAttributesPtr>& wantedCells,
                         const std::map<SupplementaryKey, LayoutAttributesPtr>& wantedSupplementaries);
    void enqueueUnwantedKept(const std::map<IndexPath, LayoutAttributesPtr>& wantedCells,
                             const std::map<SupplementaryKey, LayoutAttributesPtr>& wantedSupplementaries)
    {
        enqueueUnwanted(m_reloadKept, wantedCells, wantedSupplementaries);
    }
    // Takes the view kept at that place and offers it to the next dequeue of
    // its queue key; an empty ShownView when none is kept there.
    ShownView offerKeptCell(const IndexPath& indexPath);
    ShownView offerKeptSupplementary(const SupplementaryKey& key);
    // After the data source answered with `given`: whether it is the view
    // offered. An offered view that is not shown now is queued.
    bool settleOffer(const ShownView& offered, CollectionReusableView* given, const QString& kind);

    // An item configured again: its cell is handed back to the next dequeue
    // of its identifier; settleReconfigure() queues it when the data source
    // answered with another cell.
    void offerForReconfigure(CollectionViewCell* cell) { m_reconfigureCandidate = cell; }
    CollectionViewCell* takeReconfigureCandidate(const QString& reuseIdentifier);
    void settleReconfigure(CollectionViewCell* old, CollectionViewCell* given);

private:
    template<typename Key>
    void enqueueUnwanted(std::map<Key, ShownView>& kept, const std::map<Key, LayoutAttributesPtr>& wanted,
                         const std::function<QString(const Key&)>& kindOf);
    template<typename Key>
    ShownView offerKept(std::map<Key, ShownView>& kept, const Key& key, const QString& kind);

    ShownViews& m_shown;

    QHash<QString, CollectionView::CellFactory> m_cellFactories;
    QHash<QString, CollectionView::ReusableViewFactory> m_supplementaryFactories; // kind + '\n' + identifier
    QHash<QString, QList<CollectionReusableView*>> m_queues; // cell identifier, or kind + '\n' + identifier
    CollectionViewCell* m_reconfigureCandidate = nullptr;
    int m_placing = 0;
    QList<QPointer<CollectionReusableView>> m_hideLater; // queued while placing, still shown

    // During a reload, the views shown before it, by place and still shown.
    // When the pass asks the data source for a place again, the view kept
    // there is offered to the next dequeue of its identifier
    // (m_placeCandidate, under its queue key), so that a rebuilt list keeps
    // its shown views instead of hiding each one and showing another; views
    // that no place takes back are queued.
    ShownViews m_reloadKept;
    CollectionReusableView* m_placeCandidate = nullptr;
    QString m_placeCandidateKey;
};

} // namespace ui
