/*
 * Applies snapshots to a diffable data source attached to a shown collection view, then checks
 * where the data source finds an item and which cell the view shows for it. The fixture builds a
 * new view, layout and data source for each test, and its cell provider logs the items it is asked
 * for, which tells a kept cell from a newly configured one. The usual order is to apply a first
 * state, record cells or layout passes, clear the log, apply a second state and compare. The last
 * test works mainly on a snapshot alone, without applying it.
 */
#include "CollectionViewTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using namespace cvtest;
using ui::IndexPath;
using ui::ItemIdentifier;

namespace {

// The end is exclusive: range(1, 21) gives 1 to 20, and equal bounds give an empty list. Lists
// that start at 1 hold item n at index n - 1, so item 5 is at index 4; the literal index paths in
// the tests count on this.
QList<ItemIdentifier> range(ItemIdentifier from, ItemIdentifier to)
{
    QList<ItemIdentifier> items;
    for (ItemIdentifier i = from; i < to; ++i)
        items.append(i);
    return items;
}

// A 300x400 view over a 3-column grid of 100x50 cells fed by a diffable data
// source whose cells carry their item identifier as their label.
class DiffableDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout = new GridLayout;
        view = std::make_unique<ui::CollectionView>(layout);
        registerTestClasses(view.get());
        view->resize(300, 400);
        view->show();
        // Runs the events that resizing and showing leave pending, so the view has settled before
        // the data source is attached.
        QCoreApplication::processEvents();
        dataSource = std::make_unique<ui::CollectionViewDiffableDataSource>(
            view.get(), [this](ui::CollectionView* cv, const IndexPath& ip, ItemIdentifier item) {
                // Logged on each provider call, whether for a new cell or a reconfigured one, so
                // tests clear the list just before the apply they measure.
                provided.append(item);
                // The unchecked cast relies on registerTestClasses having registered TestCell
                // under "cell".
                auto* cell = static_cast<TestCell*>(cv->dequeueReusableCell(QStringLiteral("cell"), ip));
                // The suffix is read through the captured fixture when the provider runs. Changing
                // it between applies therefore marks the cells configured since then, while
                // untouched cells keep their old label.
                cell->label = QString::number(item) + suffix;
                return cell;
            });
    }

    // Appending items without naming a section puts them in the last section, so each section has
    // to be added right before its own items.
    ui::DiffableSnapshot snapshotOf(const QList<QPair<QString, QList<ItemIdentifier>>>& sections)
    {
        ui::DiffableSnapshot s;
        for (const auto& [name, items] : sections) {
            s.appendSections({name});
            s.appendItems(items);
        }
        return s;
    }

    // Every shown cell sits at its item's index path, shows its item and has
    // its item's frame.
    void expectCellsMatchItems()
    {
        // Precondition: the shown cells were all configured with the current suffix, and no shown
        // item is listed twice. A failed ASSERT leaves this helper only; the calling test goes on.
        for (const IndexPath& ip : view->indexPathsForVisibleItems()) {
            const std::optional<ItemIdentifier> item = dataSource->itemIdentifierForIndexPath(ip);
            ASSERT_TRUE(item.has_value());
            ui::CollectionViewCell* cell = view->cellForItemAtIndexPath(ip);
            EXPECT_EQ(labelOf(cell), QString::number(*item) + suffix) << ip.section << "/" << ip.item;
            EXPECT_EQ(QRectF(cell->geometry()), view->layoutAttributesForItemAtIndexPath(ip)->frame);
            // Checks the reverse lookup against the forward one. A second copy of an identifier
            // would fail here, because the lookup answers with the first place.
            EXPECT_EQ(dataSource->indexPathForItemIdentifier(*item), ip);
        }
    }

    // Kept to read prepareCount, which counts layout passes; the fixture does not delete it.
    GridLayout* layout = nullptr;
    std::unique_ptr<ui::CollectionView> view;
    // Declared after the view so that it is destroyed first, while the view it was built on still
    // exists.
    std::unique_ptr<ui::CollectionViewDiffableDataSource> dataSource;
    QList<ItemIdentifier> provided;
    QString suffix;
};

TEST_F(DiffableDataSourceTest, InsertDeleteAndMoveKeepTheCellsOfItemsThatStay)
{
    dataSource->applySnapshot(snapshotOf({{"main", range(1, 21)}}), false);
    EXPECT_EQ(view->numberOfItemsInSection(0), 20);
    // Maps items to their cells by parsing the labels back into numbers. This works while the
    // suffix is empty; a label such as "5*" would parse as 0.
    QHash<ItemIdentifier, ui::CollectionViewCell*> before;
    for (ui::CollectionViewCell* cell : view->visibleCells())
        before.insert(labelOf(cell).toULongLong(), cell);
    ASSERT_EQ(before.size(), 20);
    expectCellsMatchItems();
    const int passes = layout->prepareCount;
    provided.clear();

    // 3 deleted, 100 inserted at the front, 10 moved to the end.
    QList<ItemIdentifier> next = range(1, 21);
    next.removeAll(3);
    next.removeAll(10);
    next.prepend(100);
    next.append(10);
    // The new order is 100, 1, 2, 4 to 9, 11 to 20, 10. Item 4 moves from index 3 to 3, since the
    // insertion in front and the deletion of 3 cancel out, and the count stays at 20.
    dataSource->applySnapshot(snapshotOf({{"main", next}}), true);

    // Deletions, insertion and move together cost a single layout pass.
    EXPECT_EQ(layout->prepareCount, passes + 1);
    // The moved item 10 is absent from the log: a move carries the cell along without configuring
    // it again.
    EXPECT_EQ(provided, QList<ItemIdentifier>({100}));
    EXPECT_FALSE(dataSource->indexPathForItemIdentifier(3).has_value());
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(100), IndexPath({0, 0}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(1), IndexPath({0, 1}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(4), IndexPath({0, 3}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(10), IndexPath({0, 19}));
    for (ItemIdentifier item : next) {
        // Item 100 had no cell before, so there is nothing to compare it with.
        if (item == 100)
            continue;
        EXPECT_EQ(view->cellForItemAtIndexPath(*dataSource->indexPathForItemIdentifier(item)), before.value(item))
            << item;
    }
    EXPECT_EQ(view->visibleCells().size(), 20);
    expectCellsMatchItems();
    EXPECT_EQ(dataSource->snapshot().itemIdentifiersInSection("main"), next);
    // Cells stack in item order again after items moved past others.
    const auto stacked = [this] {
        QList<ui::CollectionViewCell*> cells;
        for (QObject* child : view->contentWidget()->children()) {
            auto* cell = qobject_cast<ui::CollectionViewCell*>(child);
            if (cell && cell->isVisible())
                cells.append(cell);
        }
        return cells;
    };
    EXPECT_EQ(stacked(), view->visibleCells());
    // Swaps 100 at index 0 with 6 at index 5, this time without animation, to check that the
    // stacking order follows on that path too.
    std::swap(next[0], next[5]);
    dataSource->applySnapshot(snapshotOf({{"main", next}}), false);
    EXPECT_EQ(stacked(), view->visibleCells());
    expectCellsMatchItems();
}

TEST_F(DiffableDataSourceTest, ItemsMoveBetweenSectionsAndSectionsComeAndGo)
{
    dataSource->applySnapshot(snapshotOf({{"a", {1, 2, 3}}, {"b", {4, 5, 6}}}), false);
    ui::CollectionViewCell* cell5 = view->cellForItemAtIndexPath(IndexPath{1, 1});
    view->selectItemAtIndexPath(IndexPath{1, 1}, false);
    provided.clear();

    // The new section c comes first and the old two trade order. Item 5 moves up within b, 6
    // crosses from b to a, and 2 and 3 disappear.
    dataSource->applySnapshot(snapshotOf({{"c", {7}}, {"b", {5, 4}}, {"a", {1, 6}}}), false);
    EXPECT_EQ(view->numberOfSections(), 3);
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(5), IndexPath({1, 0}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(6), IndexPath({2, 1}));
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{1, 0}), cell5);
    // The selection belongs to the item, not the place: 5 was selected at 1/1 and is now selected
    // at 1/0.
    EXPECT_EQ(view->indexPathsForSelectedItems(), QList<IndexPath>({IndexPath{1, 0}}));
    EXPECT_EQ(provided, QList<ItemIdentifier>({7}));
    expectCellsMatchItems();

    // An item given twice keeps its first place.
    dataSource->applySnapshot(snapshotOf({{"a", {1, 2, 1}}}), false);
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(1), IndexPath({0, 0}));
    // Both copies count as rows, though the lookup knows just the first.
    EXPECT_EQ(view->numberOfItemsInSection(0), 3);
}

TEST_F(DiffableDataSourceTest, ReconfigureRunsTheProviderAgainOnTheSameCell)
{
    // Sixty items make 20 rows of 50, far more than the 400 high view shows. Item 50 is in the row
    // at 800, so it has no cell to reconfigure.
    dataSource->applySnapshot(snapshotOf({{"main", range(1, 61)}}), false);
    auto* cell = dynamic_cast<TestCell*>(view->cellForItemAtIndexPath(IndexPath{0, 4}));
    ASSERT_NE(cell, nullptr);
    const int reuses = cell->reuses;
    provided.clear();

    ui::DiffableSnapshot s = dataSource->snapshot();
    // Has to change before the apply, because the provider runs during it.
    suffix = "*";
    s.reconfigureItems({5, 50, 1000}); // 50 has no cell, 1000 is unknown
    dataSource->applySnapshot(s, false);
    EXPECT_EQ(provided, QList<ItemIdentifier>({5}));
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 4}), cell);
    EXPECT_EQ(cell->label, "5*");
    // An unchanged reuse count shows that the cell was configured in place rather than recycled
    // and dequeued again.
    EXPECT_EQ(cell->reuses, reuses);
    // Item 6 was not named, so it keeps the label without the suffix.
    EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{0, 5})), "6");
    // Reconfigure requests are used up by the apply. A snapshot taken afterwards does not carry
    // them into the next one.
    EXPECT_TRUE(dataSource->snapshot().reconfiguredItemIdentifiers().isEmpty());
}

TEST_F(DiffableDataSourceTest, ManyItemsArrivingInBatchesStayCorrect)
{
    ui::DiffableSnapshot s;
    s.appendSections({"main"});
    for (ItemIdentifier from = 0; from < 10000; from += 100) {
        s.appendItems(range(from, from + 100));
        dataSource->applySnapshot(s, true);
        // Taking the snapshot anew makes each round the current state plus 100 appended items.
        s = dataSource->snapshot();
    }
    EXPECT_EQ(s.numberOfItems(), 10000);
    EXPECT_EQ(view->numberOfItemsInSection(0), 10000);
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(9999), IndexPath({0, 9999}));
    // Only the first screen's items ever needed a cell.
    EXPECT_LE(provided.size(), 36);

    view->scrollToItemAtIndexPath(IndexPath{0, 9999}, ui::CollectionView::ScrollPosition::Bottom);
    expectCellsMatchItems();
    EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{0, 9999})), "9999");
}

// A snapshot taken from the data source that only had items inserted or
// appended: the items land where asked, the cells of the items that stay are
// kept (and reconfigured ones set again in place), only new items with room
// on screen get a cell, and every item is found at its new place.
TEST_F(DiffableDataSourceTest, InsertionsIntoATakenSnapshotMoveTheShownCellsAlong)
{
    dataSource->applySnapshot(snapshotOf({{"main", range(1, 21)}, {"tail", {500}}}), false);
    QHash<ItemIdentifier, ui::CollectionViewCell*> before;
    for (ui::CollectionViewCell* cell : view->visibleCells())
        before.insert(labelOf(cell).toULongLong(), cell);
    ASSERT_EQ(before.size(), 21);
    const int passes = layout->prepareCount;
    provided.clear();

    ui::DiffableSnapshot s = dataSource->snapshot();
    // Three calls on one snapshot: the later ones move the earlier insertions along.
    s.insertItems({100, 101, 102}, {0, 5, 22}, "main");
    s.appendItems({103}, "main");
    s.insertItems({104, 105}, {0, 2}, "main");
    s.reconfigureItems({7, 500});
    QList<ItemIdentifier> expected = range(1, 21);
    // Inserting one by one in ascending order gives the same result as the batch calls, since a
    // later insertion does not shift an earlier one.
    expected.insert(0, 100);
    expected.insert(5, 101);
    expected.insert(22, 102);
    expected.append(103);
    expected.insert(0, 104);
    expected.insert(2, 105);
    ASSERT_EQ(s.itemIdentifiersInSection("main"), expected);
    suffix = "*";
    dataSource->applySnapshot(s, false);

    EXPECT_EQ(layout->prepareCount, passes + 1);
    EXPECT_EQ(dataSource->snapshot().itemIdentifiersInSection("main"), expected);
    EXPECT_EQ(view->numberOfItemsInSection(0), 26);
    // Sorted because the order in which cells are configured is not part of what is checked. The
    // list holds the six new items and the two reconfigured ones.
    QList<ItemIdentifier> providedSorted = provided;
    std::sort(providedSorted.begin(), providedSorted.end());
    EXPECT_EQ(providedSorted, QList<ItemIdentifier>({7, 100, 101, 102, 103, 104, 105, 500}));
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dataSource->indexPathForItemIdentifier(expected.at(i)), IndexPath({0, i}));
        if (before.contains(expected.at(i))) {
            EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, i}), before.value(expected.at(i))) << expected.at(i);
        }
    }
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(500), IndexPath({1, 0}));
    EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{1, 0})), "500*");
    // Item 7 started at index 6 and has four insertions before it: 104, 100, 105 and 101.
    EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{0, 10})), "7*");
    EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{0, 11})), "8");
    // expectCellsMatchItems() does not fit here, as kept cells lack the suffix that new and
    // reconfigured ones carry. The star is stripped before comparing.
    for (const IndexPath& ip : view->indexPathsForVisibleItems()) {
        ui::CollectionViewCell* cell = view->cellForItemAtIndexPath(ip);
        EXPECT_EQ(labelOf(cell).remove('*'), QString::number(*dataSource->itemIdentifierForIndexPath(ip)));
        EXPECT_EQ(QRectF(cell->geometry()), view->layoutAttributesForItemAtIndexPath(ip)->frame);
    }
}

// Snapshots that are not the current state plus insertions are compared as a
// whole: one taken before another apply, one that also gained a section, one
// inserting an identifier listed already, and one taken from another data
// source.
TEST_F(DiffableDataSourceTest, SnapshotsThatAreNotJustInsertionsAreComparedWhole)
{
    dataSource->applySnapshot(snapshotOf({{"main", range(1, 11)}}), false);
    ui::DiffableSnapshot stale = dataSource->snapshot();
    stale.insertItems({50}, {0}, "main");
    dataSource->applySnapshot(snapshotOf({{"main", {3, 2, 1}}}), false);
    // The result has to be 50 followed by 1 to 10, eleven items. Adding just the insertion to the
    // current 3, 2, 1 would give four.
    dataSource->applySnapshot(stale, false);
    EXPECT_EQ(view->numberOfItemsInSection(0), 11);
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(50), IndexPath({0, 0}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(10), IndexPath({0, 10}));
    expectCellsMatchItems();

    ui::DiffableSnapshot grown = dataSource->snapshot();
    grown.appendItems({60}, "main");
    grown.appendSections({"more"});
    grown.appendItems({70}, "more");
    dataSource->applySnapshot(grown, false);
    EXPECT_EQ(view->numberOfSections(), 2);
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(60), IndexPath({0, 11}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(70), IndexPath({1, 0}));
    expectCellsMatchItems();

    ui::DiffableSnapshot twice = dataSource->snapshot();
    twice.insertItems({5, 80}, {0, 1}, "main"); // 5 is listed already: it keeps its first place
    dataSource->applySnapshot(twice, false);
    // Main held 50, 1 to 10 and 60, so 12 items plus 2. The older copy of 5 is still listed at
    // index 7, but the lookup gives index 0.
    EXPECT_EQ(view->numberOfItemsInSection(0), 14);
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(5), IndexPath({0, 0}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(80), IndexPath({0, 1}));
    EXPECT_EQ(dataSource->indexPathForItemIdentifier(50), IndexPath({0, 2}));

    // Declared before its data source, so it outlives it when the locals are destroyed in reverse
    // order.
    ui::CollectionView otherView(new GridLayout);
    registerTestClasses(&otherView);
    ui::CollectionViewDiffableDataSource other(&otherView, [](ui::CollectionView* cv, const IndexPath& ip, ItemIdentifier) {
        return cv->dequeueReusableCell(QStringLiteral("cell"), ip);
    });
    other.applySnapshot(snapshotOf({{"main", {1}}}), false);
    ui::DiffableSnapshot foreign = other.snapshot();
    foreign.appendItems({2}, "main");
    // The foreign snapshot replaces the whole state with 1 and 2, so 50 and the section "more" are
    // gone.
    dataSource->applySnapshot(foreign, false);
    EXPECT_EQ(dataSource->snapshot().itemIdentifiersInSection("main"), QList<ItemIdentifier>({1, 2}));
    EXPECT_FALSE(dataSource->indexPathForItemIdentifier(50).has_value());
    expectCellsMatchItems();
}

TEST_F(DiffableDataSourceTest, EveryItemIsFoundAfterTheListGrowsShrinksAndReorders)
{
    // Pointer-like identifiers (16 apart), then a short list with 0 and small
    // counters, then two sections in an interleaved order: each apply starts
    // the index over, and what is no longer listed is not found.
    QList<ItemIdentifier> pointers;
    for (ItemIdentifier i = 0; i < 5000; ++i)
        pointers.prepend(0x7f3a00000000ull + 16 * i);
    QList<ItemIdentifier> even;
    QList<ItemIdentifier> odd;
    for (ItemIdentifier i = 0; i < 3000; ++i)
        (i % 2 ? odd : even).prepend(i * 7919 % 3001);
    const QList<QList<QPair<QString, QList<ItemIdentifier>>>> snapshots = {
        {{"main", pointers}},
        {{"main", {0, 1, 2, 3, 64, 128, 0x7f3a00000000ull}}},
        {{"even", even}, {"odd", odd}},
    };
    QList<ItemIdentifier> before;
    for (const auto& sections : snapshots) {
        dataSource->applySnapshot(snapshotOf(sections), false);
        QList<ItemIdentifier> listed;
        for (int s = 0; s < sections.size(); ++s) {
            const QList<ItemIdentifier>& items = sections.at(s).second;
            for (int i = 0; i < items.size(); ++i)
                ASSERT_EQ(dataSource->indexPathForItemIdentifier(items.at(i)), IndexPath({s, i})) << items.at(i);
            listed += items;
        }
        // Looks up what the previous round listed, skipping identifiers that carry over, such as
        // 0x7f3a00000000 from the first list to the second.
        for (ItemIdentifier gone : std::as_const(before)) {
            if (!listed.contains(gone)) {
                ASSERT_EQ(dataSource->indexPathForItemIdentifier(gone), std::nullopt) << gone;
            }
        }
        before = listed;
    }
    expectCellsMatchItems();
}

TEST_F(DiffableDataSourceTest, SnapshotBookkeeping)
{
    ui::DiffableSnapshot s;
    s.appendItems({1}); // no section yet: ignored
    EXPECT_EQ(s.numberOfItems(), 0);
    s.appendSections({"a", "b", "a"});
    EXPECT_EQ(s.sectionIdentifiers(), QStringList({"a", "b"}));
    // Goes to b, the last section added; the repeated "a" did not create a new one.
    s.appendItems({1, 2});
    s.appendItems({3}, "a");
    s.appendItems({4}, "missing");
    EXPECT_EQ(s.itemIdentifiersInSection("a"), QList<ItemIdentifier>({3}));
    EXPECT_EQ(s.itemIdentifiersInSection("b"), QList<ItemIdentifier>({1, 2}));
    EXPECT_EQ(s.numberOfItems(), 3);
    EXPECT_EQ(s.numberOfSections(), 2);

    // Insertion places must ascend within the section's new length, one per item.
    s.insertItems({7, 8}, {1, 1}, "b");
    s.insertItems({7, 8}, {0, 4}, "b");
    s.insertItems({7, 8}, {0}, "b");
    s.insertItems({7}, {-1}, "b");
    s.insertItems({7}, {0}, "missing");
    EXPECT_EQ(s.itemIdentifiersInSection("b"), QList<ItemIdentifier>({1, 2}));
    // The new length is 2 + 2 = 4, so 3 is the highest valid place and puts 8 at the end.
    s.insertItems({7, 8}, {0, 3}, "b");
    EXPECT_EQ(s.itemIdentifiersInSection("b"), QList<ItemIdentifier>({7, 1, 2, 8}));

    // Destroying the data source has to clear the view's pointer to it, as the view lives on.
    dataSource.reset();
    EXPECT_EQ(view->dataSource(), nullptr);
}

} // namespace
