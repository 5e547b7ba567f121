/*
 * Keeps cells and supplementary views in circulation: views whose places go away are queued by
 * key, and a later dequeue takes one back instead of building a new one. Two routes run ahead of
 * the queues, a view kept at its place through a reload and the cell of an item configured again;
 * each is offered first, then settled once the data source has answered. A reload therefore runs
 * keepShownForReload(), then an offer and settleOffer() per place, then enqueueReloadLeftovers().
 * The shown views are shared with the owner by reference, so changes here empty its maps too.
 */
#include "platform/ui/CollectionViewCellReuse.h"

namespace ui {

// Compares view pointers across both maps, since they are keyed by place; the cost grows with the
// number of shown views.
bool ShownViews::contains(const CollectionReusableView* view) const
{
    for (const auto& [ip, shown] : cells) {
        if (shown.view == view)
            return true;
    }
    for (const auto& [key, shown] : supplementaries) {
        if (shown.view == view)
            return true;
    }
    return false;
}

void CollectionViewCellReuse::registerCell(const QString& reuseIdentifier, CollectionView::CellFactory factory)
{
    // A second registration under the same identifier replaces the factory; views already queued
    // there stay and are still handed out.
    m_cellFactories.insert(reuseIdentifier, std::move(factory));
}

void CollectionViewCellReuse::registerSupplementary(const QString& queueKey,
                                                    CollectionView::ReusableViewFactory factory)
{
    m_supplementaryFactories.insert(queueKey, std::move(factory));
}

bool CollectionViewCellReuse::isCellClassRegistered(const QString& reuseIdentifier) const
{
    return m_cellFactories.contains(reuseIdentifier);
}

CollectionView::CellFactory CollectionViewCellReuse::cellFactory(const QString& reuseIdentifier) const
{
    return m_cellFactories.value(reuseIdentifier);
}

CollectionView::ReusableViewFactory CollectionViewCellReuse::supplementaryFactory(const QString& queueKey) const
{
    return m_supplementaryFactories.value(queueKey);
}

CollectionReusableView* CollectionViewCellReuse::takeQueued(const QString& queueKey)
{
    if (m_placeCandidate && m_placeCandidateKey == queueKey) {
        // Clearing the offer as it is taken makes a second dequeue of the same key fall through to
        // the queue, so one view can't fill two places.
        CollectionReusableView* kept = std::exchange(m_placeCandidate, nullptr);
        kept->prepareForReuse();
        return kept;
    }
    auto queue = m_queues.find(queueKey);
    if (queue == m_queues.end() || queue->isEmpty())
        return nullptr;
    CollectionReusableView* view = queue->takeLast();
    // Without this, endPlacing() would hide a view that has just been given a place again.
    if (!m_hideLater.isEmpty())
        m_hideLater.removeOne(view);
    view->prepareForReuse();
    return view;
}

void CollectionViewCellReuse::endPlacing()
{
    // With two nested passes the count goes 2, 1, 0, and only the last step hides anything.
    if (--m_placing > 0)
        return;
    // The list is emptied before any hide() runs, and the QPointers turn null for views destroyed
    // in the meantime.
    const QList<QPointer<CollectionReusableView>> views = std::exchange(m_hideLater, {});
    for (const QPointer<CollectionReusableView>& view : views) {
        if (view)
            view->hide();
    }
}

void CollectionViewCellReuse::enqueue(CollectionReusableView* view, const QString& kind)
{
    if (!view)
        return;
    if (m_placing > 0)
        m_hideLater.append(view);
    else
        view->hide();
    if (auto* cell = qobject_cast<CollectionViewCell*>(view)) {
        // A cell queued while pressed would otherwise come back highlighted for another item.
        cell->setHighlighted(false);
        m_queues[view->reuseIdentifier()].append(view);
    } else {
        m_queues[supplementaryQueueKey(kind, view->reuseIdentifier())].append(view);
    }
}

void CollectionViewCellReuse::enqueueAllCells()
{
    for (auto& [ip, shown] : m_shown.cells)
        enqueue(shown.view, QString());
    m_shown.cells.clear();
}

void CollectionViewCellReuse::enqueueAllSupplementaries()
{
    for (auto& [key, shown] : m_shown.supplementaries)
        enqueue(shown.view, key.first);
    m_shown.supplementaries.clear();
}

void CollectionViewCellReuse::keepShownForReload()
{
    // Views still kept from an earlier reload must be queued first, as the assignments below would
    // overwrite their entries and lose track of them.
    enqueueReloadLeftovers();
    m_reloadKept.cells = std::exchange(m_shown.cells, {});
    m_reloadKept.supplementaries = std::exchange(m_shown.supplementaries, {});
}

void CollectionViewCellReuse::enqueueReloadLeftovers()
{
    for (auto& [ip, shown] : m_reloadKept.cells)
        enqueue(shown.view, QString());
    m_reloadKept.cells.clear();
    for (auto& [key, shown] : m_reloadKept.supplementaries)
        enqueue(shown.view, key.first);
    m_reloadKept.supplementaries.clear();
}

template<typename Key>
void CollectionViewCellReuse::enqueueUnwanted(std::map<Key, ShownView>& kept,
                                              const std::map<Key, LayoutAttributesPtr>& wanted,
                                              const std::function<QString(const Key&)>& kindOf)
{
    // With places 0, 1 and 2 kept and 1, 2 and 3 wanted, 0 is queued while 1 and 2 stay; 3 has no
    // view here and is ignored. erase() returns the next valid iterator.
    for (auto it = kept.begin(); it != kept.end();) {
        if (!wanted.count(it->first)) {
            enqueue(it->second.view, kindOf(it->first));
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
}

void CollectionViewCellReuse::enqueueUnwanted(
    ShownViews& views, const std::map<IndexPath, LayoutAttributesPtr>& wantedCells,
    const std::map<SupplementaryKey, LayoutAttributesPtr>& wantedSupplementaries)
{
    enqueueUnwanted<IndexPath>(views.cells, wantedCells, [](const IndexPath&) { return QString(); });
    enqueueUnwanted<SupplementaryKey>(views.supplementaries, wantedSupplementaries,
                                      [](const SupplementaryKey& key) { return key.first; });
}

template<typename Key>
ShownView CollectionViewCellReuse::offerKept(std::map<Key, ShownView>& kept, const Key& key, const QString& kind)
{
    auto found = kept.find(key);
    if (found == kept.end())
        return {};
    ShownView shown = std::move(found->second);
    // From here the view is in neither map, so the caller must pass the result to settleOffer() or
    // the view is left unqueued.
    kept.erase(found);
    m_placeCandidate = shown.view;
    m_placeCandidateKey = queueKeyOf(shown.view, kind);
    return shown;
}

ShownView CollectionViewCellReuse::offerKeptCell(const IndexPath& indexPath)
{
    return offerKept(m_reloadKept.cells, indexPath, QString());
}

ShownView CollectionViewCellReuse::offerKeptSupplementary(const SupplementaryKey& key)
{
    return offerKept(m_reloadKept.supplementaries, key, key.first);
}

bool CollectionViewCellReuse::settleOffer(const ShownView& offered, CollectionReusableView* given,
                                          const QString& kind)
{
    // An offer lasts for one place only; left standing, it could be taken by the dequeue for the
    // next one.
    m_placeCandidate = nullptr;
    if (!offered.view || offered.view == given)
        return offered.view != nullptr;
    // The data source may have dequeued the offered view and returned another. It is queued only
    // if it is neither shown nor queued already, since a double entry would hand one view to two
    // places.
    if (!m_shown.contains(offered.view) && !m_queues.value(queueKeyOf(offered.view, kind)).contains(offered.view))
        enqueue(offered.view, kind);
    return false;
}

CollectionViewCell* CollectionViewCellReuse::takeReconfigureCandidate(const QString& reuseIdentifier)
{
    // A different identifier leaves the offer standing for settleReconfigure(). Unlike
    // takeQueued(), this does not call prepareForReuse().
    if (!m_reconfigureCandidate || m_reconfigureCandidate->reuseIdentifier() != reuseIdentifier)
        return nullptr;
    return std::exchange(m_reconfigureCandidate, nullptr);
}

void CollectionViewCellReuse::settleReconfigure(CollectionViewCell* old, CollectionViewCell* given)
{
    // The candidate still being set means no dequeue took the old cell; it is queued unless the
    // data source returned that same cell directly.
    if (m_reconfigureCandidate == old && given != old)
        enqueue(old, QString());
    m_reconfigureCandidate = nullptr;
}

} // namespace ui
