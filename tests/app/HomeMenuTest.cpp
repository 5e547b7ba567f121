// The home menu: its six entries and their commands, the tile geometry of the
// full and the shrunk home column, the menu cell's arrangement, sizes too
// small to hold anything, and the columns the entries open.
#include "app/KDMenuCell.h"
#include "app/KDMenuLayout.h"
#include "app/KDMenuLoader.h"

#include "browser/KDCollectionViewLayout.h"
#include "browser/KDEmptyView.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDListViewElement.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDSimpleImageView.h"
#include "browser/KDViewClasses.h"
#include "library/KDFavoritesCommand.h"
#include "library/KDHistoryCommand.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "settings/KDGeneralSettings.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/network/KDServersCommand.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Tiles are square, so one side stands for both width and height; x and y are in the collection
// view's content coordinates.
struct Tile {
    qreal x, y, side;
};

// Compares within 0.01 because some expected positions are not exact in floating point, such as
// the row gap of 188 / 3 = 62.67 in the wide column. The index serves the failure message alone.
void expectFrame(const QRectF& frame, const Tile& tile, int index)
{
    EXPECT_NEAR(frame.x(), tile.x, 0.01) << "entry " << index;
    EXPECT_NEAR(frame.y(), tile.y, 0.01) << "entry " << index;
    EXPECT_NEAR(frame.width(), tile.side, 0.01) << "entry " << index;
    EXPECT_NEAR(frame.height(), tile.side, 0.01) << "entry " << index;
}

// Only the size is held to zero or more. A negative x or y is legitimate, since the shrunk menu
// stacks entries above the top edge, for example at y = 212 - 280 = -68. The finite checks catch a
// NaN or an infinity from a division by a zero size.
bool finiteAndNotNegative(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && r.width() >= 0 && r.height() >= 0;
}

// A bare collection view of six items in one section, for the formatters.
class SixItems : public ui::CollectionViewDataSource {
public:
    int numberOfItemsInSection(ui::CollectionView*, int) override { return 6; }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* view, const ui::IndexPath& path) override
    {
        return view->dequeueReusableCell(QStringLiteral("cell"), path);
    }
};

// Gives a formatter a real view to measure without the home column around it. The source is
// declared before the view, so it is destroyed after it and the view's data source stays valid for
// the view's whole life.
struct BareList {
    SixItems source;
    ui::CollectionView view{nullptr};
    explicit BareList(const QSizeF& size)
    {
        // The cell class has to be registered before the reload, because SixItems dequeues its
        // cells under this same name.
        view.registerCellClass(QStringLiteral("cell"), [] { return new ui::CollectionViewCell; });
        view.setDataSource(&source);
        view.resize(size.toSize());
        view.show(); // the viewport takes its size once shown
        view.reloadData();
        // Formatter results are computed from this size, so a view that came out different would
        // make the expected numbers meaningless. The size passes through toSize() above, so whole
        // numbers are needed for the two to be equal. A constructor cannot hold an ASSERT, which
        // returns from the function.
        EXPECT_EQ(view.bounds().size(), size);
    }
};

// The column stack as the home column sees it: every column may run its
// command; pushes are recorded.
class RecordingStack : public KDCollectionViewTemplateDelegate {
public:
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol*) override { return true; }
    void collectionPushNextController(KDColumnProvider provider, const QString& name,
                                      std::optional<ui::IndexPath> selected) override
    {
        // The provider is kept and not run, so that a test decides when the column is built and
        // with which frame.
        pushes.append({std::move(provider), name, selected});
    }
    struct Push {
        KDColumnProvider provider;
        QString name;
        std::optional<ui::IndexPath> selected;
    };
    QList<Push> pushes;
};

// The fixture's members exist before SetUp runs and are destroyed after TearDown, while columns
// are locals of the test body. A column is therefore gone before the settings are reset in
// TearDown and before the stack it may point at is destroyed.
class HomeMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With animations off, frames can be compared straight after a resize instead of part way
        // through a transition.
        ui::Animation::setAnimationsEnabled(false);
        // The settings are one shared object for the process and a test here changes the view
        // mode, so they are reset both before and after each test.
        KDGeneralSettings::resetShared();
        KDMenuLoader::registerClasses();
    }
    void TearDown() override { KDGeneralSettings::resetShared(); }

    // The home column as the stack makes it, laid out at `size`.
    std::unique_ptr<KDGroupedCollectionViewHolder> homeColumn(const QSizeF& size)
    {
        QWidget* column = KDMenuLoader::homeColumn(QRectF(QPointF(0, 0), size));
        auto* holder = dynamic_cast<KDGroupedCollectionViewHolder*>(column);
        EXPECT_NE(holder, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so a wrong type is reported
        // by the EXPECT above and handed on as null, which callers assert on. The column is a raw
        // pointer owned here, hence the delete on this path and the unique_ptr on the other.
        if (!holder) {
            delete column;
            return nullptr;
        }
        holder->show();
        holder->collectionView()->layoutIfNeeded();
        QCoreApplication::processEvents();
        return std::unique_ptr<KDGroupedCollectionViewHolder>(holder);
    }

    static QRectF frameOf(KDGroupedCollectionViewHolder* holder, int item)
    {
        // Brings the layout up to date first, so a frame read after a resize or a new selection is
        // not the previous one. An item without attributes yields an empty rectangle, which
        // expectFrame rejects for any tile that has a side.
        holder->collectionView()->layoutIfNeeded();
        const auto attributes = holder->collectionView()->layoutAttributesForItemAtIndexPath({0, item});
        return attributes ? attributes->frame : QRectF();
    }

    testsupport::TestHome home;
    RecordingStack stack; // outlives the columns that point at it
};

// ---------------------------------------------------------------------------
// Entries

TEST_F(HomeMenuTest, SixEntriesInOrderWithIconsAndOpenCommands)
{
    KDMenuLoader loader;
    const KDGroupedResultPtr result = loader.getItems();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDMenuLayout"));
    ASSERT_EQ(result->sections().size(), 1);
    EXPECT_FALSE(result->sections().first()->header());

    struct Expected {
        const char* name;
        const char* icon;
        std::function<bool(const KDCommandPtr&)> isCommand;
    };
    // Music, Videos and Images share one command class, so the class alone cannot tell them apart.
    // The check also needs the browse type (1, 2 or 4) and a null folder, meaning that the entry
    // names no particular folder.
    auto browse = [](qint32 type) {
        return [type](const KDCommandPtr& c) {
            auto local = std::dynamic_pointer_cast<KDBrowseLocalCommand>(c);
            return local && local->browseType() == type && local->folder().isNull();
        };
    };
    const Expected expected[] = {
        {"Servers", "%icons%/server.png",
         [](const KDCommandPtr& c) { return bool(std::dynamic_pointer_cast<KDServersCommand>(c)); }},
        {"Favorites", "%icons%/favorites.png",
         [](const KDCommandPtr& c) { return bool(std::dynamic_pointer_cast<KDFavoritesCommand>(c)); }},
        {"History", "%icons%/history.png",
         [](const KDCommandPtr& c) { return bool(std::dynamic_pointer_cast<KDHistoryCommand>(c)); }},
        {"Music", "%icons%/music.png", browse(1)},
        {"Videos", "%icons%/video.png", browse(2)},
        {"Images", "%icons%/image.png", browse(4)},
    };

    const QList<KDListViewElementPtr> items = result->sections().first()->items();
    // Stops here when the count is wrong, because the loop below indexes both lists up to 5.
    ASSERT_EQ(items.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].name);
        const KDListViewElementPtr& row = items[i];
        EXPECT_EQ(row->name(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(row->icon(), QString::fromLatin1(expected[i].icon));
        EXPECT_EQ(row->cellClass(), QStringLiteral("KDMenuCell"));
        EXPECT_FALSE(row->mediaInfo());
        EXPECT_TRUE(row->extraCommands().isEmpty());
        ASSERT_TRUE(row->command());
        EXPECT_TRUE(expected[i].isCommand(row->command()));
        EXPECT_EQ(row->command()->type(), KDCommandTypeOpen);
        EXPECT_EQ(row->command()->name(), QStringLiteral("Open"));
    }
}

TEST_F(HomeMenuTest, LayoutAndCellAreKnownByName)
{
    KDMenuLoader::registerClasses(); // a second time changes nothing
    // These are the strings the loader puts into its result as layout class and cell class, so a
    // renamed class has to stay creatable under them. An unknown name that gave null would fail
    // the cast below, and the unique_ptr owns what is created.
    std::unique_ptr<KDCollectionViewLayout> layout(KDCollectionViewLayout::createWithClassName("KDMenuLayout"));
    ASSERT_TRUE(dynamic_cast<KDMenuLayout*>(layout.get()));
    std::unique_ptr<KDCollectionViewCell> cell(KDViewClasses::createCell(QStringLiteral("KDMenuCell")));
    EXPECT_TRUE(dynamic_cast<KDMenuCell*>(cell.get()));
}

// ---------------------------------------------------------------------------
// Full menu geometry

TEST_F(HomeMenuTest, TallColumnHasTwoColumnsOfThreeTiles)
{
    auto holder = homeColumn(QSizeF(375, 600));
    ASSERT_TRUE(holder);
    // The entries run down the first column and then down the second, so entry 3 is at the top
    // right. The sizes fill the column exactly: 2 * 180 + 3 * 5 = 375 across and 3 * 180 + 4 * 15
    // = 600 down.
    const Tile expected[] = {{5, 15, 180},  {5, 210, 180},  {5, 405, 180},
                             {190, 15, 180}, {190, 210, 180}, {190, 405, 180}};
    for (int i = 0; i < 6; ++i)
        expectFrame(frameOf(holder.get(), i), expected[i], i);
    EXPECT_EQ(holder->collectionView()->contentSize(), QSizeF(375, 600));

    // The collection view's layout is a wrapper that hands the work to a formatter, and the cast
    // shows that the full menu's one was chosen. Its size and padding are meaningful once the
    // layout has run, which the frames read above ensure.
    auto* formatter = dynamic_cast<KDMenuNormalLayout*>(
        static_cast<KDCollectionViewLayout*>(holder->collectionView()->collectionViewLayout())->currentFormatter());
    ASSERT_TRUE(formatter);
    EXPECT_EQ(formatter->size(), 180);
    EXPECT_EQ(formatter->padding(), QSizeF(5, 15));
}

TEST_F(HomeMenuTest, WideColumnHasTwoRowsOfThreeTilesAtMost256)
{
    auto holder = homeColumn(QSizeF(1024, 700));
    ASSERT_TRUE(holder);
    const qreal py = (700 - 512) / 3.0;
    // Here the entries run along the rows, so entry 3 starts the second one. With the side held at
    // 256 the rest goes into equal gaps: (1024 - 3 * 256) / 4 = 64 across, and 188 / 3 = 62.67
    // down, which puts the second row at 381.33.
    const Tile expected[] = {{64, py, 256},           {384, py, 256},           {704, py, 256},
                             {64, 2 * py + 256, 256}, {384, 2 * py + 256, 256}, {704, 2 * py + 256, 256}};
    for (int i = 0; i < 6; ++i)
        expectFrame(frameOf(holder.get(), i), expected[i], i);
}

TEST_F(HomeMenuTest, ViewModeSettingMakesNoDifference)
{
    auto holder = homeColumn(QSizeF(375, 600));
    ASSERT_TRUE(holder);
    for (int mode : {1, 2, 3, 0}) {
        SCOPED_TRACE(mode);
        KDGeneralSettings::shared().setViewMode(mode);
        QCoreApplication::processEvents();
        // Entry 3 is the telling one to probe: it is at the top of the second column only while
        // the tiles run down the columns. In a single column, or with the tiles running along rows
        // of two, it would be further down.
        expectFrame(frameOf(holder.get(), 3), {190, 15, 180}, 3);
        auto* cell = dynamic_cast<KDMenuCell*>(holder->collectionView()->cellForItemAtIndexPath({0, 3}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->label()->text(), QStringLiteral("Music"));
        EXPECT_TRUE(cell->label()->isVisibleTo(cell));
        // 180 x 180 tile: label 22 high, icon min(143, trunc(20 * -64 / 180 + 128)) = 120.
        EXPECT_EQ(cell->image()->size(), QSize(120, 120));
    }
}

// ---------------------------------------------------------------------------
// Shrunk menu geometry

TEST_F(HomeMenuTest, ShrunkColumnCentresOpenedEntryWithOthersStacked)
{
    auto holder = homeColumn(QSizeF(375, 500));
    ASSERT_TRUE(holder);
    // The selection is set before the column is narrowed, so the layout that follows the resize
    // already knows which entry to centre.
    holder->setSelected(ui::IndexPath{0, 4}); // Videos opened
    holder->resize(80, 500);
    QCoreApplication::processEvents();

    auto* layout = static_cast<KDCollectionViewLayout*>(holder->collectionView()->collectionViewLayout());
    // Called for its side effect: it runs the pending layout, so that the formatter read next is
    // the one for the 80-point width and its sizes are computed.
    frameOf(holder.get(), 0);
    auto* formatter = dynamic_cast<KDMenuMinimizedLayout*>(layout->currentFormatter());
    ASSERT_TRUE(formatter);
    EXPECT_EQ(formatter->minimizedSize(), 76);
    EXPECT_EQ(formatter->minimizedSmallSize(), 60);

    const qreal top = 250 - 38;
    // The big tile is 80 - 4 = 76 wide and the small ones 0.8 of that, 60.8 cut to 60 and centred
    // at (80 - 60) / 2 = 10. Small tiles are 60 + 10 = 70 apart above the opened one, and the next
    // below starts 76 + 10 = 86 after its top. With top at 212, entry 0 lands at -68, above the
    // visible strip.
    const Tile expected[] = {{10, top - 4 * 70, 60}, {10, top - 3 * 70, 60}, {10, top - 2 * 70, 60},
                             {10, top - 70, 60},     {2, top, 76},           {10, top + 86, 60}};
    for (int i = 0; i < 6; ++i)
        expectFrame(frameOf(holder.get(), i), expected[i], i);

    // The opened entry's cell shows only its icon, 10 points inside the tile.
    auto* cell = dynamic_cast<KDMenuCell*>(holder->collectionView()->cellForItemAtIndexPath({0, 4}));
    ASSERT_TRUE(cell);
    // The icon keeps 5 points free on each side of the 76-point tile, which leaves 66.
    EXPECT_EQ(cell->image()->geometry(), QRect(5, 5, 66, 66));
    EXPECT_FALSE(cell->label()->isVisibleTo(cell));

    // Back to full width: tiles again, names shown.
    holder->setSelected(std::nullopt);
    holder->resize(375, 600);
    QCoreApplication::processEvents();
    expectFrame(frameOf(holder.get(), 3), {190, 15, 180}, 3);
    // The cell is looked up again because the new layout may have put another cell object at this
    // index. Its name must be visible again after having been hidden in the shrunk form.
    cell = dynamic_cast<KDMenuCell*>(holder->collectionView()->cellForItemAtIndexPath({0, 4}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->label()->isVisibleTo(cell));
}

TEST_F(HomeMenuTest, ShrunkFirstAndLastEntries)
{
    struct Case {
        int selected;
        int probe;
        Tile tile;
    };
    // 100 x 400 strip: big 96, small 76 (trunc 76.8), top = 200 - 48 = 152.
    const Case cases[] = {
        {0, 0, {2, 152, 96}},
        {0, 1, {12, 152 + 86 + 20, 76}},
        {5, 5, {2, 152, 96}},
        {5, 4, {12, 152 - 86, 76}},
        {5, 0, {12, 152 - 5 * 86, 76}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // The formatter is driven by hand in the order it needs: view, selection, prepareLayout,
        // then the frames. The list is declared before it, so the view is still alive when the
        // formatter is destroyed.
        BareList list(QSizeF(100, 400));
        KDMenuMinimizedLayout formatter;
        formatter.setCollectionView(&list.view);
        formatter.setSelected(ui::IndexPath{0, c.selected});
        formatter.prepareLayout();
        expectFrame(formatter.frameForItemAtIndexPath({0, c.probe}), c.tile, c.probe);
        // The content size stays that of the view even when tiles lie outside it.
        EXPECT_EQ(formatter.collectionViewContentSize(), QSizeF(100, 400));
    }
}

// ---------------------------------------------------------------------------
// Menu cell

TEST_F(HomeMenuTest, CellIconShrinksBetween128And200PointsWide)
{
    struct Case {
        qreal w, h;
        int lh;   // label height
        int icon; // icon side
    };
    // The label heights are an eighth of the cell's height, cut to a whole number and held to 25:
    // 100 gives 12, 60 gives 7, 400 gives 25. The icon is also limited to the height less the
    // label and 15 points. Its side jumps at the lower bound, from 128 in a cell 128 wide to 92 in
    // one 129 wide, so both sides of that edge are covered.
    const Case cases[] = {
        {150, 200, 25, 106}, // trunc(50 * -64 / 150 + 128) = 106
        {128, 200, 25, 128}, // 128 wide: min(h - lh - 15, 128)
        {128, 100, 12, 73},  // 128 wide, short: 100 - 12 - 15
        {100, 60, 7, 38},    // narrow and short
        {200, 200, 25, 128}, // from 200 on the full 128
        {300, 120, 15, 90},  // wide but short: 120 - 15 - 15
        {129, 400, 25, 92},  // just above 128: trunc(71 * -64 / 129 + 128)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        KDMenuCell cell;
        cell.applyLayoutWithSize(QSizeF(c.w, c.h));
        const int icon = c.icon;
        // The icon is centred on (w / 2, cy), the name 5 points below it.
        const qreal cy = c.h * 0.5 - (c.lh + 5) / 2;
        // Mind the mix of divisions: (c.lh + 5) / 2 and the icon / 2 of the label's line are
        // whole-number ones, while icon / 2.0 is not. For 128 x 100, with label 12 and icon 73, cy
        // is 50 - 8 = 42 and the label starts at 42 + 36 + 5 = 83. Turning them into real
        // divisions would shift the expected rectangles for odd values.
        EXPECT_EQ(cell.image()->geometry(), QRectF(c.w / 2 - icon / 2.0, cy - icon / 2.0, icon, icon).toRect());
        EXPECT_EQ(cell.label()->geometry(), QRectF(5, cy + icon / 2 + 5, c.w - 10, c.lh).toRect());
        EXPECT_EQ(cell.label()->font(), ui::Label::systemFont(c.lh * 16.0 / 25 + 4));
    }
}

TEST_F(HomeMenuTest, CellShowsEntryWithWhiteCentredNameUnderIcon)
{
    KDMenuCell cell;
    // A new cell has these sizes before any layout has been applied to it.
    EXPECT_EQ(cell.image()->size(), QSize(128, 128));
    EXPECT_EQ(cell.label()->size(), QSize(128, 25));
    // Masked to the horizontal part, so the vertical alignment is left open by this test.
    EXPECT_EQ(cell.label()->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(cell.label()->textColor(), QColor(Qt::white));
    EXPECT_EQ(cell.label()->shadowColor(), QColor(Qt::black));
    EXPECT_EQ(cell.label()->shadowOffset(), QPointF(1, 1));
    EXPECT_EQ(cell.label()->font(), ui::Label::systemFont(20));
    EXPECT_EQ(cell.accessibilityTraits(), KDCollectionViewCell::AccessibilityTraitButton);

    const auto row = KDListViewElement::elementWithName(QStringLiteral("History"),
                                                        QStringLiteral("%icons%/history.png"), nullptr,
                                                        QStringLiteral("KDMenuCell"), nullptr);
    cell.setItem(row, false);
    EXPECT_EQ(cell.label()->text(), QStringLiteral("History"));
    EXPECT_EQ(cell.accessibleName(), QStringLiteral("History"));
    EXPECT_EQ(cell.image()->iconName(), QStringLiteral("%icons%/history.png"));
    EXPECT_EQ(cell.popoverView(), cell.image());

    // Label height 25 gives the 20-point font back; 15 gives 13.6 points.
    cell.applyLayoutWithSize(QSizeF(256, 256));
    EXPECT_EQ(cell.label()->font(), ui::Label::systemFont(20));
    cell.applyLayoutWithSize(QSizeF(120, 120));
    EXPECT_EQ(cell.label()->font(), ui::Label::systemFont(15 * 16.0 / 25 + 4));
}

// ---------------------------------------------------------------------------
// Sizes too small to hold anything

TEST_F(HomeMenuTest, TinySizesGiveNoNegativeOrUndefinedGeometry)
{
    // Plain subtraction would go negative at these sizes: a strip 3 wide less 4 gives -1, a label
    // 3 wide less 10 gives -7, and an icon in a cell 3 high less 15 gives -12. Sizes with one side
    // tiny and the other at 500 exercise each direction separately.
    const QSizeF sizes[] = {{0, 0}, {3, 3}, {3, 0}, {0, 3}, {3, 500}, {500, 3}};
    for (const QSizeF& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        BareList list(size);

        // Both formatters are asked directly on the same view, because the home column would pick
        // just one of them for a given size.
        KDMenuNormalLayout normal;
        normal.setCollectionView(&list.view);
        normal.prepareLayout();
        EXPECT_GE(normal.size(), 0);
        EXPECT_GE(normal.padding().width(), 0);
        EXPECT_GE(normal.padding().height(), 0);

        KDMenuMinimizedLayout minimized;
        minimized.setCollectionView(&list.view);
        minimized.setSelected(ui::IndexPath{0, 2});
        minimized.prepareLayout();
        EXPECT_GE(minimized.minimizedSize(), 0);
        EXPECT_GE(minimized.minimizedSmallSize(), 0);

        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(finiteAndNotNegative(normal.frameForItemAtIndexPath({0, i}))) << i;
            EXPECT_TRUE(finiteAndNotNegative(minimized.frameForItemAtIndexPath({0, i}))) << i;
        }

        KDMenuCell cell;
        cell.applyLayoutWithSize(size);
        EXPECT_TRUE(finiteAndNotNegative(cell.image()->geometry()));
        EXPECT_TRUE(finiteAndNotNegative(cell.label()->geometry()));
        EXPECT_TRUE(std::isfinite(cell.label()->font().pointSizeF()) || cell.label()->font().pixelSize() > 0);
        // The same cell goes from the full to the shrunk arrangement, as a cell on screen does
        // when the column narrows. The icon alone is checked, since the shrunk form hides the
        // name.
        cell.minimizedView_applyLayoutWithSize(size);
        EXPECT_TRUE(finiteAndNotNegative(cell.image()->geometry()));
    }

    // The whole home column squeezed to nothing and back.
    auto holder = homeColumn(QSizeF(0, 0));
    ASSERT_TRUE(holder);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(finiteAndNotNegative(frameOf(holder.get(), i))) << i;
    holder->resize(3, 3);
    QCoreApplication::processEvents();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(finiteAndNotNegative(frameOf(holder.get(), i))) << i;
    // Nothing computed at the tiny sizes may stick: entry 3 has to be exactly where a column made
    // at 375 x 600 puts it.
    holder->resize(375, 600);
    QCoreApplication::processEvents();
    expectFrame(frameOf(holder.get(), 3), {190, 15, 180}, 3);
}

// ---------------------------------------------------------------------------
// The columns the entries open

TEST_F(HomeMenuTest, EveryEntryPushesItsColumnTitledWithItsName)
{
    auto holder = homeColumn(QSizeF(375, 600));
    ASSERT_TRUE(holder);
    holder->setHierarchyDelegate(&stack);

    // With nothing stored and an empty Documents folder Favorites shows its
    // hint cell and History says it is empty; the local roots list their
    // entry points ((Files), (Library), ...); Servers is the grouped servers
    // screen.
    const char* names[] = {"Servers", "Favorites", "History", "Music", "Videos", "Images"};
    const int rows[] = {0, 0, 0, 3, 3, 2};
    // Indexed by entry and read for Favorites and History alone, so three elements are enough; the
    // null for Servers is a placeholder. Likewise, rows is read from entry 3 on.
    const char* emptyCells[] = {nullptr, "KDEmptyFavoritesCell", "KDDefaultEmptyCell"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        stack.pushes.clear();
        // Stands in for a tap. Selecting the entry runs its command, which reaches the recording
        // stack as a push with a provider, a title and the selected path.
        holder->collectionView()->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, i});
        ASSERT_EQ(stack.pushes.size(), 1);
        const RecordingStack::Push push = stack.pushes.first();
        EXPECT_EQ(push.name, QString::fromLatin1(names[i]));
        ASSERT_TRUE(push.selected);
        EXPECT_EQ(*push.selected, (ui::IndexPath{0, i}));

        // Running the recorded provider builds the column at the given frame. The caller owns the
        // widget, and the unique_ptr frees it at the end of each round, including those left by
        // continue.
        std::unique_ptr<QWidget> column(push.provider(QRectF(0, 0, 300, 500)));
        if (i == 0) {
            auto* servers = dynamic_cast<KDGroupedCollectionViewHolder*>(column.get());
            ASSERT_TRUE(servers);
            EXPECT_EQ(servers->geometry(), QRect(0, 0, 300, 500));
            EXPECT_EQ(servers->collectionView()->sections().size(), 3);
            continue;
        }
        if (i < 3) {
            auto* grouped = dynamic_cast<KDGroupedCollectionViewHolder*>(column.get());
            ASSERT_TRUE(grouped);
            EXPECT_EQ(grouped->geometry(), QRect(0, 0, 300, 500));
            EXPECT_EQ(grouped->collectionView()->layoutClass(), QStringLiteral("KDDefaultEmptyLayout"));
            const auto sections = grouped->collectionView()->sections();
            ASSERT_EQ(sections.size(), 1);
            ASSERT_EQ(sections.first()->items().size(), 1);
            EXPECT_EQ(sections.first()->items().first()->cellClass(), QString::fromLatin1(emptyCells[i]));
            continue;
        }
        auto* list = dynamic_cast<KDPlainCollectionViewHolder*>(column.get());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->geometry(), QRect(0, 0, 300, 500));
        // The list is shown and the pending events are run before its loader is examined; the
        // result has to be done, with its rows in place, by the end of that one call.
        column->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(list->loader());
        EXPECT_EQ(list->loader()->result(), KDLoaderResultDone);
        EXPECT_EQ(list->items().size(), rows[i]);
        if (rows[i] == 0) {
            ASSERT_TRUE(list->emptyView());
            EXPECT_TRUE(list->emptyView()->isVisibleTo(list));
        }
    }
}

} // namespace
