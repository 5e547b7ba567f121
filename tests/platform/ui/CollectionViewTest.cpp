/*
 * Checks ui::CollectionView from outside, against a grid whose frames can be worked out by hand. A
 * test loads a number of items into the fixture's view, scrolls, clicks, resizes or updates, and
 * compares what the view reports with what the helpers recorded: cells made, reused and shown,
 * layout passes, items asked for and delegate calls. The data source's counts and the layout's
 * fields are plain members that tell the view nothing, so a change to them goes with a reload or
 * update call, or with an invalidation. In the 3-column grid an item stands in row item / 3 and
 * column item % 3.
 */
#include "CollectionViewTestSupport.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace cvtest;
using ui::IndexPath;

namespace {

// Puts the calls it gets into one list, so that a test compares their order as well as their
// number. The question whether an item may be selected is not listed; a refusal shows as a missing
// "select" entry.
class RecordingDelegate : public ui::CollectionViewDelegate {
public:
    QStringList calls;
    QSet<int> refused; // items of section 0 that may not be selected

    bool shouldSelectItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override
    {
        // Looks at the item number alone, so a number in the set is refused in whatever section it
        // is asked for.
        return !refused.contains(ip.item);
    }
    void didSelectItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { add("select", ip); }
    void didDeselectItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { add("deselect", ip); }
    void didHighlightItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { add("highlight", ip); }
    void didUnhighlightItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { add("unhighlight", ip); }
    void scrollViewWillBeginDragging(ui::CollectionView*) override { calls.append("drag"); }

private:
    // Builds entries such as "select 0-61" for item 61 of section 0, the form the tests compare
    // with.
    void add(const char* what, const IndexPath& ip)
    {
        calls.append(QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(ip.section).arg(ip.item));
    }
};

// A 300x400 view over a 3-column grid of 100x50 cells.
class CollectionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is static and outlives a test, so it has to start again at zero before the
        // view makes its first cell.
        TestCell::created = 0;
        layout = new GridLayout;
        view = std::make_unique<ui::CollectionView>(layout);
        registerTestClasses(view.get());
        view->setDataSource(&dataSource);
        view->setDelegate(&delegate);
        view->resize(300, 400);
    }

    // Loads one section of the given size. The view is shown first because isVisible() is true
    // only for a widget whose parents are shown too, and the pending events are run before the
    // reload so that they do not add layout passes to a count a test takes afterwards.
    void show(int items)
    {
        dataSource.counts = {items};
        view->show();
        QCoreApplication::processEvents();
        view->reloadData();
    }

    // Counts the shown cells together with the hidden ones waiting for reuse, which stay children
    // of the content widget.
    int liveCells() const { return int(view->contentWidget()->findChildren<TestCell*>().size()); }
    // Counts through the widgets and not through visibleCells(), so that a queued cell left on
    // screen by mistake makes the two numbers differ.
    int shownCells() const
    {
        int n = 0;
        for (TestCell* c : view->contentWidget()->findChildren<TestCell*>())
            n += c->isVisible() ? 1 : 0;
        return n;
    }

    // Declared before the view on purpose: members are destroyed in reverse order, so the view
    // goes first and its data source and delegate outlive it.
    CountsDataSource dataSource;
    RecordingDelegate delegate;
    GridLayout* layout = nullptr;
    std::unique_ptr<ui::CollectionView> view;
};

TEST_F(CollectionViewTest, FirstPassShowsOnlyTheItemsNearTheVisibleArea)
{
    show(1000);
    ASSERT_EQ(view->viewport()->size(), QSize(300, 400));
    EXPECT_EQ(view->numberOfSections(), 1);
    EXPECT_EQ(view->numberOfItemsInSection(0), 1000);
    // 1000 items in 3 columns need (1000 + 2) / 3 = 334 rows, the last one holding a single item.
    EXPECT_EQ(view->contentSize(), QSizeF(300, 334 * 50));
    EXPECT_EQ(view->bounds(), QRectF(0, 0, 300, 400));

    // 400 points visible plus half a screen below: rows 0..11.
    const QList<IndexPath> visible = view->indexPathsForVisibleItems();
    EXPECT_EQ(visible.size(), 36);
    EXPECT_FALSE(visible.contains(IndexPath{0, 36}));
    ui::CollectionViewCell* cell = view->cellForItemAtIndexPath(IndexPath{0, 4});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(labelOf(cell), "0-4");
    // Item 4 is in row 1, column 1. The geometry is in content coordinates, which scrolling does
    // not change.
    EXPECT_EQ(cell->geometry(), QRect(100, 50, 100, 50));
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(view->indexPathForCell(cell), IndexPath({0, 4}));
    EXPECT_EQ(cell->contentView()->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 334 * 50 - 400);
}

TEST_F(CollectionViewTest, ScrollingFarDownReusesABoundedNumberOfCells)
{
    show(3000);
    const int initial = TestCell::created;
    int maxLive = 0;
    // 3000 items make 1000 rows, 50000 points high. The steps of 130 are shorter than the view, so
    // no row is jumped over, and the last ones pass the greatest offset, 50000 - 400 = 49600,
    // where the view must stop.
    for (int y = 0; y < 50000; y += 130) {
        view->setContentOffset(QPointF(0, y));
        maxLive = std::max(maxLive, liveCells());
        // Checked at each step, since a cell left visible after its item scrolled away could be
        // taken for reuse again before the loop ends.
        ASSERT_EQ(shownCells(), int(view->visibleCells().size()));
    }
    EXPECT_EQ(view->contentOffset(), QPointF(0, 50000 - 400));
    // Never more than the rows of the visible area and its margins (800
    // points: at most 17 rows of 50 partly in it), with one spare row.
    EXPECT_LE(maxLive, 18 * 3);
    // Equal numbers mean that no cell was destroyed on the way: those that scrolled out were
    // queued and used again.
    EXPECT_EQ(TestCell::created, liveCells());
    EXPECT_GE(TestCell::created, initial);
    // Each item comes into reach once during the loop, and at most 54 cells serve 3000 items, so
    // about 2900 reuses are to be expected; the limit of 1000 leaves ample room.
    int reuses = 0;
    for (TestCell* c : view->contentWidget()->findChildren<TestCell*>())
        reuses += c->reuses;
    EXPECT_GT(reuses, 1000);

    // The cells shown at the end belong to the end of the list.
    ui::CollectionViewCell* last = view->cellForItemAtIndexPath(IndexPath{0, 2999});
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(labelOf(last), "0-2999");
    EXPECT_EQ(last->geometry(), QRect(200, 999 * 50, 100, 50));
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 0}), nullptr);
    // The cell's top is at 49950 in the content and the view is scrolled to 49600, so it appears
    // at 350 in the viewport, the last full row.
    EXPECT_EQ(last->mapTo(view->viewport(), QPoint(0, 0)), QPoint(200, 999 * 50 - (50000 - 400)));
}

TEST_F(CollectionViewTest, HiddenAndEmptyFramesAreNeverShown)
{
    // Set before show(), whose reload makes the layout read them. The layout still returns the
    // attributes of both items, so it is the view that has to leave them out.
    layout->hiddenItems = {1};
    layout->zeroSizedItems = {2};
    show(9);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 1}), nullptr);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 2}), nullptr);
    // Leaving an item out means not even asking for its cell; making one and hiding it would not
    // do.
    EXPECT_FALSE(dataSource.asked.contains(IndexPath({0, 1})));
    EXPECT_FALSE(dataSource.asked.contains(IndexPath({0, 2})));
    EXPECT_EQ(shownCells(), 7);

    // A shown item that becomes hidden goes away; the hidden one comes back.
    layout->hiddenItems = {3};
    // The layout reads hiddenItems only while preparing, so the change needs a new pass. Item 2
    // still has an empty frame, which again leaves 9 - 2 = 7 cells.
    layout->invalidateLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 3}), nullptr);
    ASSERT_NE(view->cellForItemAtIndexPath(IndexPath{0, 1}), nullptr);
    EXPECT_EQ(shownCells(), 7);
    EXPECT_FALSE(view->indexPathForItemAtPoint(QPointF(50, 60)).has_value()); // item 3's place
}

TEST_F(CollectionViewTest, ClickSelectsTheItemUnderThePointerAfterScrolling)
{
    show(300);
    view->setContentOffset(QPointF(0, 1000));
    // Viewport (150, 25) is content (150, 1025): row 20, column 1.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(150, 25));
    // The highlight belongs to the press and ends before the selection is reported. Item 61 is 20
    // * 3 + 1.
    EXPECT_EQ(delegate.calls, QStringList({"highlight 0-61", "unhighlight 0-61", "select 0-61"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), QList<IndexPath>({IndexPath{0, 61}}));
    EXPECT_TRUE(view->cellForItemAtIndexPath(IndexPath{0, 61})->isSelected());

    delegate.calls.clear();
    // Content point (250, 1075) is row 21, column 2: item 65. With single selection the old item
    // is deselected before the new one is selected.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(250, 75));
    EXPECT_EQ(delegate.calls, QStringList({"highlight 0-65", "unhighlight 0-65", "deselect 0-61", "select 0-65"}));
    EXPECT_FALSE(view->cellForItemAtIndexPath(IndexPath{0, 61})->isSelected());
    EXPECT_EQ(view->indexPathsForSelectedItems(), QList<IndexPath>({IndexPath{0, 65}}));

    // The delegate may refuse; the selection stays.
    delegate.refused = {62};
    delegate.calls.clear();
    // Content point (250, 1025) is row 20, column 2: item 62. A refused item is still highlighted
    // by the press, but item 65 must not be deselected for it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(250, 25));
    EXPECT_EQ(delegate.calls, QStringList({"highlight 0-62", "unhighlight 0-62"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), QList<IndexPath>({IndexPath{0, 65}}));
}

TEST_F(CollectionViewTest, PressHighlightsAndADragScrollsInsteadOfSelecting)
{
    show(300);
    // At offset 0 the point (50, 200) lies on the top edge of row 4, column 0: item 12.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(50, 200));
    EXPECT_TRUE(view->cellForItemAtIndexPath(IndexPath{0, 12})->isHighlighted());
    // Two moves, yet "drag" is expected once: it marks the beginning of a drag, not each step of
    // it.
    QTest::mouseMove(view->viewport(), QPoint(50, 150));
    QTest::mouseMove(view->viewport(), QPoint(50, 100));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(50, 100));
    EXPECT_EQ(delegate.calls, QStringList({"highlight 0-12", "unhighlight 0-12", "drag"}));
    // The content follows the pointer over its whole way, 200 - 100 = 100 points, with nothing
    // taken off for the distance that tells a drag from a click.
    EXPECT_EQ(view->contentOffset(), QPointF(0, 100));
    EXPECT_TRUE(view->indexPathsForSelectedItems().isEmpty());
}

TEST_F(CollectionViewTest, ProgrammaticSelectionTellsNoDelegateAndFollowsReuse)
{
    show(300);
    view->selectItemAtIndexPath(IndexPath{0, 200}, false, ui::CollectionView::ScrollPosition::Top);
    EXPECT_TRUE(delegate.calls.isEmpty());
    // Item 200 is in row 66 (66 * 3 = 198), whose top is at 3300. That is below the greatest
    // offset of 100 * 50 - 400 = 4600, so nothing is clamped.
    EXPECT_EQ(view->contentOffset(), QPointF(0, 66 * 50));
    ASSERT_NE(view->cellForItemAtIndexPath(IndexPath{0, 200}), nullptr);
    EXPECT_TRUE(view->cellForItemAtIndexPath(IndexPath{0, 200})->isSelected());
    EXPECT_FALSE(view->cellForItemAtIndexPath(IndexPath{0, 201})->isSelected());

    // A reused cell for another item is not selected; back at the item it is.
    view->setContentOffset(QPointF(0, 0));
    // The selection belongs to the index path and not to the cell, so a cell that showed item 200
    // must lose the mark when it serves another item.
    for (ui::CollectionViewCell* cell : view->visibleCells())
        EXPECT_FALSE(cell->isSelected());
    view->setContentOffset(QPointF(0, 66 * 50));
    EXPECT_TRUE(view->cellForItemAtIndexPath(IndexPath{0, 200})->isSelected());

    view->deselectItemAtIndexPath(IndexPath{0, 200}, false);
    EXPECT_FALSE(view->cellForItemAtIndexPath(IndexPath{0, 200})->isSelected());
    view->selectItemAtIndexPath(IndexPath{0, 201}, false);
    // Passing no index path clears the whole selection.
    view->selectItemAtIndexPath(std::nullopt, false);
    EXPECT_TRUE(view->indexPathsForSelectedItems().isEmpty());
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(CollectionViewTest, ScrollToItemPlacesItAsAsked)
{
    using P = ui::CollectionView::ScrollPosition;
    // One scroll request: the offset before it, the item asked for and the offset it must end at.
    // The start is set anew for each case, so the cases do not depend on their order.
    struct Case {
        P position;
        QPointF start;
        int item;
        QPointF expected;
    };
    // Item 60 is row 20: y 1000..1050; item 2999 the last row (content 50000 high).
    const Case cases[] = {
        {P::Top, {0, 0}, 60, {0, 1000}},
        {P::Bottom, {0, 0}, 60, {0, 650}},
        {P::CenteredVertically, {0, 0}, 60, {0, 825}},
        {P::CenteredBoth, {0, 0}, 60, {0, 825}},
        {P::CenteredHorizontally, {0, 300}, 60, {0, 300}},
        {P::None, {0, 0}, 60, {0, 650}},     // just into view from above
        {P::None, {0, 2000}, 60, {0, 1000}}, // just into view from below
        {P::None, {0, 900}, 60, {0, 900}},   // already visible
        {P::Top, {0, 0}, 2999, {0, 49600}},  // clamped to the end
        {P::Top, {0, 5000}, 0, {0, 0}},
    };
    show(3000);
    for (const Case& c : cases) {
        view->setContentOffset(c.start);
        view->scrollToItemAtIndexPath(IndexPath{0, c.item}, c.position);
        EXPECT_EQ(view->contentOffset(), c.expected) << int(c.position) << " item " << c.item;
        // That case stays at offset 300, from where the view reaches down to 300 + 400 + 200 =
        // 900, so item 60 at 1000 need not have a cell.
        if (c.position != P::CenteredHorizontally) { // leaves the vertical position alone
            EXPECT_NE(view->cellForItemAtIndexPath(IndexPath{0, c.item}), nullptr);
        }
    }
}

TEST_F(CollectionViewTest, InvalidateLayoutRunsOnePassOnTheNextTurn)
{
    show(30);
    // Counted from here, because showing and reloading have already run passes of their own.
    const int passes = layout->prepareCount;
    layout->invalidateLayout();
    layout->invalidateLayout();
    layout->invalidateLayout();
    EXPECT_EQ(layout->prepareCount, passes);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->prepareCount, passes + 1);
    // A second turn shows that the three invalidations left no further pass waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->prepareCount, passes + 1);

    // layoutIfNeeded runs a pending pass at once, and then nothing is left.
    layout->invalidateLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(layout->prepareCount, passes + 2);
    // Neither a second call nor the next turn may repeat the pass: running it early has to cancel
    // the one that was due.
    view->layoutIfNeeded();
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->prepareCount, passes + 2);
}

TEST_F(CollectionViewTest, ResizeLaysOutAgainOnlyWhenTheSizeChanges)
{
    show(300);
    const int passes = layout->prepareCount;
    // Scrolling changes which cells are shown but not the frames, so the attributes already
    // prepared are enough.
    view->setContentOffset(QPointF(0, 500));
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->prepareCount, passes);

    view->resize(300, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->prepareCount, passes);

    view->resize(300, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->prepareCount, passes + 1);
    EXPECT_EQ(view->bounds(), QRectF(0, 500, 300, 600));
    // The taller view shows the rows now in reach.
    EXPECT_NE(view->cellForItemAtIndexPath(IndexPath{0, 3 * 24}), nullptr);
}

TEST_F(CollectionViewTest, BatchUpdatesKeepCellsOfSurvivingItemsInOnePass)
{
    show(20);
    view->selectItemAtIndexPath(IndexPath{0, 7}, false);
    ui::CollectionViewCell* cell5 = view->cellForItemAtIndexPath(IndexPath{0, 5});
    ui::CollectionViewCell* cell7 = view->cellForItemAtIndexPath(IndexPath{0, 7});
    ui::CollectionViewCell* cell9 = view->cellForItemAtIndexPath(IndexPath{0, 9});
    const int passes = layout->prepareCount;
    // Cleared so that the list holds just the items asked for because of the update.
    dataSource.asked.clear();

    // Old items 0 and 1 go, two new ones come at 3 and 4, item 9 is reloaded.
    view->performBatchUpdates([&] {
        dataSource.counts = {20};
        view->deleteItemsAtIndexPaths({IndexPath{0, 0}, IndexPath{0, 1}});
        view->insertItemsAtIndexPaths({IndexPath{0, 3}, IndexPath{0, 4}});
        view->reloadItemsAtIndexPaths({IndexPath{0, 9}});
    });
    // Three update calls inside the block share a single layout pass.
    EXPECT_EQ(layout->prepareCount, passes + 1);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 5}), cell5);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 7}), cell7);
    EXPECT_EQ(view->indexPathsForSelectedItems(), QList<IndexPath>({IndexPath{0, 7}}));
    EXPECT_EQ(cell5->geometry(), QRect(200, 50, 100, 50));
    // Asked again: the inserted items and the reloaded one.
    QList<IndexPath> asked = dataSource.asked;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, QList<IndexPath>({IndexPath{0, 3}, IndexPath{0, 4}, IndexPath{0, 9}}));
    EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{0, 9})), "0-9");
    // Whether the reloaded item gets its old cell back is left open; the test only requires that
    // the data source was asked for it.
    Q_UNUSED(cell9);

    // Sections: a new first section shifts the old one down.
    dataSource.counts = {2, 20};
    view->insertSections({0});
    EXPECT_EQ(view->numberOfSections(), 2);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{1, 5}), cell5);
    // The selection moves with its item, from section 0 to section 1, just as the cell does.
    EXPECT_EQ(view->indexPathsForSelectedItems(), QList<IndexPath>({IndexPath{1, 7}}));
    dataSource.counts = {20};
    view->deleteSections({0});
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 5}), cell5);
}

// A cell pushed along by an insertion keeps its size: it is moved, not given
// its attributes again; a change of size gives them again.
TEST_F(CollectionViewTest, CellsPushedAlongAreMovedWithoutNewAttributes)
{
    show(20);
    auto* cell = dynamic_cast<TestCell*>(view->cellForItemAtIndexPath(IndexPath{0, 4}));
    ASSERT_NE(cell, nullptr);
    // Taken after the first load, so that only attributes given from here on count.
    const int applied = cell->applied;

    dataSource.counts = {21};
    view->insertItemsAtIndexPaths({IndexPath{0, 0}});
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 5}), cell);
    EXPECT_EQ(cell->geometry(), QRect(200, 50, 100, 50));
    // The layout builds new attribute objects in each pass, so the view has to compare what they
    // hold: item 4 moved from (100, 50) to (200, 50) with its size unchanged.
    EXPECT_EQ(cell->applied, applied);
    EXPECT_TRUE(cell->isVisible());

    layout->itemSize = QSizeF(100, 60);
    layout->invalidateLayout();
    view->layoutIfNeeded();
    // Row 1 now starts at 60, and the new height is the change of size that applies the attributes
    // once more.
    EXPECT_EQ(cell->geometry(), QRect(200, 60, 100, 60));
    EXPECT_EQ(cell->applied, applied + 1);
}

TEST_F(CollectionViewTest, HeadersAreDequeuedAndPlacedPerSection)
{
    layout->headerHeight = 30;
    dataSource.counts = {3, 3, 3};
    view->show();
    view->reloadData();
    auto* header1 = dynamic_cast<TestHeader*>(
        view->supplementaryViewForElementKind(ui::kElementKindSectionHeader, IndexPath{1, 0}));
    ASSERT_NE(header1, nullptr);
    EXPECT_EQ(header1->label, "header 1");
    // Section 0 takes 30 for its header and 50 for its one row, so header 1 starts at 80 and the
    // items below it at 110.
    EXPECT_EQ(header1->geometry(), QRect(0, 80, 300, 30));
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{1, 0})->geometry(), QRect(0, 110, 100, 50));
}

// A reload asks for every item in sight again; the views shown at places
// still in sight stay shown and are handed back to the dequeue for their own
// place, made ready for reuse; the places gone give theirs to the queue.
TEST_F(CollectionViewTest, ReloadHandsEachPlaceBackTheViewShownThere)
{
    layout->headerHeight = 30;
    dataSource.counts = {3, 30};
    view->show();
    view->reloadData();
    const QList<ui::CollectionViewCell*> before = view->visibleCells();
    auto* kept = dynamic_cast<TestCell*>(view->cellForItemAtIndexPath(IndexPath{1, 4}));
    // Item 20 is in row 6 of its section, at 110 + 6 * 50 = 410: below the viewport but within the
    // margin of half a screen, so it has a cell.
    auto* gone = dynamic_cast<TestCell*>(view->cellForItemAtIndexPath(IndexPath{1, 20}));
    auto* header = dynamic_cast<TestHeader*>(
        view->supplementaryViewForElementKind(ui::kElementKindSectionHeader, IndexPath{1, 0}));
    ASSERT_TRUE(kept && gone && header);
    const int created = TestCell::created;
    const int reuses = kept->reuses;
    view->selectItemAtIndexPath(IndexPath{1, 4}, false);

    dataSource.counts = {3, 6};
    // New labels prove that a kept cell was filled again and does not just show its old content.
    dataSource.labelFor = [](const IndexPath& ip) { return QStringLiteral("new %1-%2").arg(ip.section).arg(ip.item); };
    dataSource.asked.clear();
    view->reloadData();

    EXPECT_EQ(dataSource.asked.size(), 3 + 6);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{1, 4}), kept);
    EXPECT_EQ(kept->label, "new 1-4");
    EXPECT_EQ(kept->reuses, reuses + 1);
    // No hide event at all since the cell was made: it may not even vanish for a moment during the
    // reload.
    EXPECT_EQ(kept->hides, 0);
    EXPECT_TRUE(kept->isVisible());
    EXPECT_FALSE(kept->isSelected()); // a reload forgets the selection
    EXPECT_EQ(kept->geometry(), QRect(100, 30 + 50 + 30 + 50, 100, 50));
    EXPECT_EQ(view->supplementaryViewForElementKind(ui::kElementKindSectionHeader, IndexPath{1, 0}), header);
    EXPECT_EQ(header->hides, 0);
    EXPECT_TRUE(header->isVisible());
    // Every cell kept its place: the shown ones are the first 9 of before.
    int keptCells = 0;
    for (ui::CollectionViewCell* cell : view->visibleCells())
        keptCells += before.contains(cell) ? 1 : 0;
    EXPECT_EQ(keptCells, 9);
    EXPECT_FALSE(gone->isVisible());
    EXPECT_EQ(shownCells(), 9);
    EXPECT_EQ(TestCell::created, created);

    // Growing again takes the queued cells: none is made.
    dataSource.counts = {3, 30};
    view->reloadData();
    EXPECT_EQ(TestCell::created, created);
    EXPECT_EQ(shownCells(), int(view->visibleCells().size()));
    EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{1, 20})), "new 1-20");
}

// The kept view goes to the queue, hidden, whenever the data source does not
// give it back for its place: another cell class there, or a data source that
// dequeues a spare first.
TEST_F(CollectionViewTest, ReloadQueuesAKeptViewItsPlaceDoesNotTakeBack)
{
    // One way for the data source not to take the kept cell back; an empty identifierFor means the
    // usual "cell".
    struct Case {
        const char* name;
        std::function<QString(const IndexPath&)> identifierFor;
        int spares;
    };
    const QList<Case> cases {
        {"another class at item 4",
         [](const IndexPath& ip) { return ip.item == 4 ? QStringLiteral("other") : QStringLiteral("cell"); }, 0},
        {"a spare dequeued before each cell", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again for each case to get a new view and layout and a zeroed cell counter.
        SetUp();
        show(12);
        auto* old4 = dynamic_cast<TestCell*>(view->cellForItemAtIndexPath(IndexPath{0, 4}));
        ASSERT_NE(old4, nullptr);

        dataSource.identifierFor = c.identifierFor;
        dataSource.sparesPerCell = c.spares;
        view->reloadData();
        EXPECT_NE(view->cellForItemAtIndexPath(IndexPath{0, 4}), old4);
        EXPECT_EQ(labelOf(view->cellForItemAtIndexPath(IndexPath{0, 4})), "0-4");
        // The spares and the cell not taken back must be hidden, or more than 12 would be counted.
        EXPECT_EQ(shownCells(), 12);
        EXPECT_EQ(int(view->visibleCells().size()), 12);
        for (ui::CollectionViewCell* cell : view->visibleCells())
            EXPECT_TRUE(cell->isVisible());

        // No view is handed out twice: the next reload still shows 12
        // different cells.
        dataSource.identifierFor = {};
        dataSource.sparesPerCell = 0;
        view->reloadData();
        const QList<ui::CollectionViewCell*> shown = view->visibleCells();
        // A cell handed out for two places would appear twice in the list but once in the set.
        EXPECT_EQ(QSet<ui::CollectionViewCell*>(shown.begin(), shown.end()).size(), 12);
        EXPECT_EQ(shownCells(), 12);
        // The view goes before its data source is overwritten; the next SetUp() makes a new one.
        view.reset();
        dataSource = CountsDataSource();
    }
}

TEST_F(CollectionViewTest, LayoutAndDataSourceChanges)
{
    show(10);
    EXPECT_EQ(layout->collectionView(), view.get());
    auto* wide = new GridLayout;
    wide->columns = 1;
    wide->itemSize = QSizeF(300, 20);
    view->setCollectionViewLayout(wide);
    EXPECT_EQ(view->collectionViewLayout(), wide);
    // Putting a layout in place prepares it once, without an invalidation by the caller.
    EXPECT_EQ(wide->prepareCount, 1);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 9})->geometry(), QRect(0, 180, 300, 20));
    // An identifier that was never registered gives no cell.
    EXPECT_EQ(view->dequeueReusableCell("unknown", IndexPath{}), nullptr);

    // Without a data source the view must count no sections and let go of the cells it showed.
    view->setDataSource(nullptr);
    view->layoutIfNeeded();
    EXPECT_EQ(view->numberOfSections(), 0);
    EXPECT_TRUE(view->visibleCells().isEmpty());
}

} // namespace
