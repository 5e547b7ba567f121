/*
 * Feeds a collection view from snapshots: a caller takes snapshot(), edits sections and item
 * identifiers, and gives the result to applySnapshot(), which tells the view where its old items
 * went. A snapshot carries the state number of the data source it came from and notes the places
 * of inserted items. If that state is still current and nothing but items was added,
 * applyInsertions() extends the index; otherwise applyAll() starts the index over and matches old
 * and new places by identifier. Both call store() before updateView(), which reads the new data.
 * Insertions ahead of old items leave the index outdated, marked by m_placesStale, until a lookup
 * by identifier rebuilds it.
 */
#include "platform/ui/CollectionView.h"

#include "platform/ui/CollectionViewPrivate.h"

#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

namespace ui {

// ---------------------------------------------------------------------------
// Snapshots and the diffable data source

void DiffableSnapshot::appendSections(const QStringList& sections)
{
    for (const QString& section : sections) {
        if (m_items.contains(section)) {
            qWarning() << "[CollectionView] snapshot already has section" << section;
            continue;
        }
        m_sections.append(section);
        // The entry is made even without items: the duplicate check above and the lookups in
        // appendItems() and insertItems() go by it.
        m_items.insert(section, {});
        // Noted item places cannot describe a new section, so applying this snapshot takes the
        // whole comparison.
        m_onlyInsertions = false;
    }
}

// An empty name stands for the last section. Without sections the answer is empty too, so callers
// also test m_sections.
QString DiffableSnapshot::targetSection(const QString& section) const
{
    return section.isEmpty() ? (m_sections.isEmpty() ? QString() : m_sections.last()) : section;
}

void DiffableSnapshot::appendItems(const QList<ItemIdentifier>& items, const QString& section)
{
    const QString target = targetSection(section);
    auto found = m_items.find(target);
    if (m_sections.isEmpty() || found == m_items.end()) {
        qWarning() << "[CollectionView] no section to append items to" << section;
        return;
    }
    if (items.isEmpty())
        return;
    QList<int> positions;
    // Worked out before the append, while the size is still the old one: two items added to three
    // get places 3 and 4. Without a base, noteInserted() would drop the places, so none are made.
    if (m_base != 0) {
        positions.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            positions.append(int(found->size() + i));
    }
    found->append(items);
    noteInserted(target, positions);
}

// Takes one place per item, counted in the section as it will be afterwards: X and Y at 1 and 3
// turn A B C into A X B Y C. A refused call leaves the snapshot as it was.
void DiffableSnapshot::insertItems(const QList<ItemIdentifier>& items, const QList<int>& positions,
                                   const QString& section)
{
    const QString target = targetSection(section);
    auto found = m_items.find(target);
    if (m_sections.isEmpty() || found == m_items.end()) {
        qWarning() << "[CollectionView] no section to insert items into" << section;
        return;
    }
    const qsizetype shown = found->size();
    const qsizetype total = shown + items.size();
    // Places that rise strictly within 0 to total - 1 rule out duplicates and keep `before` below
    // from going negative or past the listed items.
    bool ascending = positions.size() == items.size();
    for (qsizetype i = 0; ascending && i < positions.size(); ++i)
        ascending = positions.at(i) >= 0 && positions.at(i) < total && (i == 0 || positions.at(i) > positions.at(i - 1));
    if (!ascending) {
        qWarning() << "[CollectionView] insertion places are not ascending places of the section" << target;
        return;
    }
    if (items.isEmpty())
        return;
    // Fill from the end, moving each listed item once: the listed items from
    // `before` on go after items[i].
    found->resize(total);
    ItemIdentifier* list = found->data();
    qsizetype unplaced = shown;
    for (qsizetype i = items.size(); i-- > 0;) {
        // Of the places ahead of items[i], i belong to other new items and the rest to listed
        // ones. For Y at 3 with i = 1 that is 2, so C moves from 2 to 4; for X at 1 it is 1, so B
        // moves from 1 to 2.
        const qsizetype before = positions.at(i) - i;
        // Source and target overlap with the target further back, hence the copy from the end.
        std::move_backward(list + before, list + unplaced, list + unplaced + i + 1);
        list[positions.at(i)] = items.at(i);
        unplaced = before;
    }
    noteInserted(target, positions);
}

// Keeps m_inserted as ascending places in the section as it now stands, so `positions` must be
// places after the latest insertion.
void DiffableSnapshot::noteInserted(const QString& section, const QList<int>& positions)
{
    // Only a snapshot taken from a data source keeps track.
    if (m_base == 0)
        return;
    QList<int>& earlier = m_inserted[section];
    if (earlier.isEmpty()) {
        earlier = positions;
        return;
    }
    // Items inserted earlier move along with those inserted now.
    QList<int> merged;
    merged.reserve(earlier.size() + positions.size());
    // j counts the new places passed so far, which is how far an earlier place moves. Earlier 1, 3
    // and new 0, 2 merge to 0, 2, 3, 5: both new places come ahead of the first earlier item,
    // pushing it from 1 to 3 and the other from 3 to 5.
    qsizetype j = 0;
    for (const int at : std::as_const(earlier)) {
        while (j < positions.size() && positions.at(j) <= at + j)
            merged.append(positions.at(j++));
        merged.append(int(at + j));
    }
    while (j < positions.size())
        merged.append(positions.at(j++));
    earlier = merged;
}

// Just notes the identifiers. updateView() looks them up in a set and goes through shown cells, so
// repeated identifiers or ones without a cell have no effect.
void DiffableSnapshot::reconfigureItems(const QList<ItemIdentifier>& items)
{
    m_reconfigured.append(items);
}

QList<ItemIdentifier> DiffableSnapshot::itemIdentifiersInSection(const QString& section) const
{
    return m_items.value(section);
}

int DiffableSnapshot::numberOfItems() const
{
    qsizetype total = 0;
    for (const auto& items : m_items)
        total += items.size();
    return int(total);
}

namespace {

// States of every data source are told apart, so a snapshot taken from one is
// never read as the current state of another.
quint64 nextState()
{
    // The first state is 1, which leaves 0 to mark a snapshot that was not taken from a data
    // source.
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

CollectionViewDiffableDataSource::CollectionViewDiffableDataSource(CollectionView* collectionView,
                                                                   CellProvider cellProvider)
    : m_collectionView(collectionView)
    , m_cellProvider(std::move(cellProvider))
    , m_state(nextState())
{
    if (collectionView)
        collectionView->setDataSource(this);
}

// Detaches only while the view still uses this data source, so one set in the meantime stays.
CollectionViewDiffableDataSource::~CollectionViewDiffableDataSource()
{
    if (m_collectionView && m_collectionView->dataSource() == this)
        m_collectionView->setDataSource(nullptr);
}

// Usually empties the table without touching its slots: a slot counts as taken only if it carries
// the current generation, so raising the number frees them all.
void DiffableItemIndex::reset(qsizetype expected)
{
    // At most half full; a table far larger than needed is given back.
    size_t capacity = 16;
    // Capacities stay powers of two, which the masks in insert() and find() rely on. 100 expected
    // items give 256 slots.
    while (capacity < size_t(expected) * 2)
        capacity *= 2;
    // The generation must not wrap round, or slots left from long ago could count as taken again.
    if (m_slots.size() < capacity || m_slots.size() > capacity * 8 || m_generation == UINT32_MAX) {
        m_slots.assign(capacity, Slot());
        // Leaves as many high bits as the capacity needs: 256 slots give a shift of 56 and slot
        // numbers 0 to 255.
        m_shift = 64 - std::countr_zero(capacity);
        m_generation = 1;
    } else {
        ++m_generation;
    }
    m_count = 0;
}

size_t DiffableItemIndex::slotOf(ItemIdentifier item) const
{
    // Fibonacci hashing: the high bits of the product spread pointers and
    // small counters alike.
    return size_t((item * 0x9E3779B97F4A7C15ull) >> m_shift);
}

// Asking for as many items as there were slots at least doubles the table. With no slots yet,
// reset(0) makes the first 16.
void DiffableItemIndex::grow()
{
    const std::vector<Slot> old = std::move(m_slots);
    // Read before reset(), which starts the generation over at 1 because the table has been moved
    // away.
    const quint32 generation = m_generation;
    m_slots.clear();
    reset(qsizetype(old.size()));
    for (const Slot& slot : old) {
        if (slot.generation == generation)
            insert(slot.item, slot.at);
    }
}

// Answers false for an identifier already present and keeps its first place.
bool DiffableItemIndex::insert(ItemIdentifier item, const IndexPath& at)
{
    // Staying at most half full guarantees a free slot, without which the probing here and in
    // find() might not end.
    if (size_t(m_count + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(item);; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.generation != m_generation) {
            slot = Slot{item, at, m_generation};
            ++m_count;
            return true;
        }
        if (slot.item == item)
            return false;
    }
}

// Entries are not removed one by one, so the first free slot on the probe path proves the item
// absent.
std::optional<IndexPath> DiffableItemIndex::find(ItemIdentifier item) const
{
    if (m_slots.empty())
        return std::nullopt;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(item);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.generation != m_generation)
            return std::nullopt;
        if (slot.item == item)
            return slot.at;
    }
}

DiffableSnapshot CollectionViewDiffableDataSource::snapshot() const
{
    DiffableSnapshot snapshot = m_snapshot;
    // The stamp matches until the next store() gives the data source a new state; after that this
    // snapshot is compared whole.
    snapshot.m_base = m_state;
    return snapshot;
}

void CollectionViewDiffableDataSource::applySnapshot(const DiffableSnapshot& snapshot, bool,
                                                     const std::function<void()>& completion)
{
    const bool insertedOnly = snapshot.m_base == m_state && snapshot.m_onlyInsertions;
    // applyInsertions() may have put some items into the index before giving up. applyAll() resets
    // the index first, so nothing of that remains.
    if (!insertedOnly || !applyInsertions(snapshot))
        applyAll(snapshot);
    if (completion)
        completion();
}

void CollectionViewDiffableDataSource::applyAll(const DiffableSnapshot& snapshot)
{
    // Each identifier's new place; an identifier given twice keeps its first
    // place.
    m_indexOf.reset(snapshot.numberOfItems());
    for (int s = 0; s < snapshot.m_sections.size(); ++s) {
        const QList<ItemIdentifier> items = snapshot.m_items.value(snapshot.m_sections.at(s));
        for (int i = 0; i < items.size(); ++i) {
            if (!m_indexOf.insert(items.at(i), IndexPath{s, i}))
                qWarning() << "[CollectionView] item identifier given twice in a snapshot:" << items.at(i);
        }
    }
    m_placesStale = false;

    // Kept because store() replaces m_sectionItems, while the view asks with places from before
    // the change.
    const QList<QList<ItemIdentifier>> oldSectionItems = m_sectionItems;
    store(snapshot);
    updateView(
        [&](const IndexPath& ip) -> std::optional<IndexPath> {
            if (ip.section < 0 || ip.section >= oldSectionItems.size() || ip.item < 0
                || ip.item >= oldSectionItems.at(ip.section).size())
                return std::nullopt;
            // No result means that the identifier is not in the new snapshot, so the item is gone.
            return m_indexOf.find(oldSectionItems.at(ip.section).at(ip.item));
        },
        snapshot.m_reconfigured);
}

// Answers false, before anything is stored, when the noted places do not account for the change. A
// snapshot that merely reconfigures has no noted places and passes with each item staying where it
// is.
bool CollectionViewDiffableDataSource::applyInsertions(const DiffableSnapshot& snapshot)
{
    if (snapshot.m_sections != m_snapshot.m_sections)
        return false;
    struct Inserted {
        int section;
        QList<int> positions; // new places, ascending
    };
    std::vector<Inserted> inserted;
    QList<int> oldCounts;
    for (const QList<ItemIdentifier>& items : std::as_const(m_sectionItems))
        oldCounts.append(int(items.size()));
    for (auto it = snapshot.m_inserted.cbegin(); it != snapshot.m_inserted.cend(); ++it) {
        const int s = int(snapshot.m_sections.indexOf(it.key()));
        const QList<ItemIdentifier> items = snapshot.m_items.value(it.key());
        // The old count plus the noted places must give the new count. s is tested first, as
        // oldCounts has no entry for a missing section.
        if (s < 0 || it->isEmpty() || items.size() != oldCounts.at(s) + it->size())
            return false;
        // An identifier listed already is left to the whole comparison,
        // which starts the index over.
        for (const int at : *it) {
            // Outdated places in the index do no harm here, since insert() compares identifiers
            // alone.
            if (!m_indexOf.insert(items.at(at), IndexPath{s, at}))
                return false;
        }
        // Items appended at the end move nothing along.
        m_placesStale |= it->first() < oldCounts.at(s);
        inserted.push_back({s, *it});
    }

    store(snapshot);
    updateView(
        [&](const IndexPath& ip) -> std::optional<IndexPath> {
            if (ip.section < 0 || ip.section >= oldCounts.size() || ip.item < 0 || ip.item >= oldCounts.at(ip.section))
                return std::nullopt;
            // Each new place at or before the item's position so far pushes it one further. With
            // places 1 and 3, old item 2 goes to 3 and then to 4, while item 0 stays.
            int item = ip.item;
            for (const Inserted& in : inserted) {
                if (in.section != ip.section)
                    continue;
                for (const int at : in.positions) {
                    if (at > item)
                        break;
                    ++item;
                }
            }
            return IndexPath{ip.section, item};
        },
        snapshot.m_reconfigured);
    return true;
}

// Makes the snapshot the current data and clears its notes, so that copies handed out by
// snapshot() begin with no changes noted.
void CollectionViewDiffableDataSource::store(const DiffableSnapshot& snapshot)
{
    m_snapshot = snapshot;
    m_snapshot.m_reconfigured.clear();
    m_snapshot.m_inserted.clear();
    m_snapshot.m_onlyInsertions = true;
    m_snapshot.m_base = 0;
    // From here on, snapshots taken earlier no longer match and cannot pass as pure insertions.
    m_state = nextState();
    m_sectionItems.clear();
    m_sectionItems.reserve(m_snapshot.m_sections.size());
    for (const QString& section : std::as_const(m_snapshot.m_sections))
        m_sectionItems.append(m_snapshot.m_items.value(section));
}

// Needs store() to have run: `map` leads from old places to new ones, and the identifiers are read
// at the new ones.
void CollectionViewDiffableDataSource::updateView(const Mapping& map, const QList<ItemIdentifier>& reconfiguredItems)
{
    CollectionView* view = m_collectionView;
    // With another data source set on the view, the new data is kept but the view is left alone.
    if (!view || view->dataSource() != this)
        return;
    // Only items with a cell have anything to configure again.
    QList<IndexPath> reconfigured;
    if (!reconfiguredItems.isEmpty()) {
        const QSet<ItemIdentifier> wanted(reconfiguredItems.cbegin(), reconfiguredItems.cend());
        // The shown cells are still keyed by their old places, as applyMapping() comes after this
        // loop.
        for (const auto& [ip, shown] : view->d->shown.cells) {
            const std::optional<IndexPath> to = map(ip);
            const std::optional<ItemIdentifier> item = to ? itemIdentifierForIndexPath(*to) : std::nullopt;
            if (item && wanted.contains(*item))
                reconfigured.append(*to);
        }
    }
    view->d->applyMapping(map, {}, reconfigured);
}

// An identifier listed twice keeps its first place, as in applyAll(), because insert() refuses the
// second.
void CollectionViewDiffableDataSource::rebuildIndex() const
{
    qsizetype total = 0;
    for (const QList<ItemIdentifier>& items : m_sectionItems)
        total += items.size();
    m_indexOf.reset(total);
    for (int s = 0; s < m_sectionItems.size(); ++s) {
        const QList<ItemIdentifier>& items = m_sectionItems.at(s);
        for (int i = 0; i < items.size(); ++i)
            m_indexOf.insert(items.at(i), IndexPath{s, i});
    }
    m_placesStale = false;
}

std::optional<ItemIdentifier> CollectionViewDiffableDataSource::itemIdentifierForIndexPath(
    const IndexPath& indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= m_sectionItems.size())
        return std::nullopt;
    const QList<ItemIdentifier>& items = m_sectionItems.at(indexPath.section);
    if (indexPath.item < 0 || indexPath.item >= items.size())
        return std::nullopt;
    return items.at(indexPath.item);
}

std::optional<IndexPath> CollectionViewDiffableDataSource::indexPathForItemIdentifier(ItemIdentifier item) const
{
    // Rebuilding on demand lets several insertions in a row cost a single rebuild.
    if (m_placesStale)
        rebuildIndex();
    return m_indexOf.find(item);
}

int CollectionViewDiffableDataSource::numberOfSectionsInCollectionView(CollectionView*)
{
    return int(m_sectionItems.size());
}

int CollectionViewDiffableDataSource::numberOfItemsInSection(CollectionView*, int section)
{
    // A section out of range counts as empty.
    return section >= 0 && section < m_sectionItems.size() ? int(m_sectionItems.at(section).size()) : 0;
}

CollectionViewCell* CollectionViewDiffableDataSource::cellForItemAtIndexPath(CollectionView* collectionView,
                                                                            const IndexPath& indexPath)
{
    // Answers null for a place outside the data or when no cell provider is set.
    const std::optional<ItemIdentifier> item = itemIdentifierForIndexPath(indexPath);
    if (!item || !m_cellProvider)
        return nullptr;
    return m_cellProvider(collectionView, indexPath, *item);
}

CollectionReusableView* CollectionViewDiffableDataSource::viewForSupplementaryElementOfKind(
    CollectionView* collectionView, const QString& kind, const IndexPath& indexPath)
{
    return m_supplementary ? m_supplementary(collectionView, kind, indexPath) : nullptr;
}

} // namespace ui
