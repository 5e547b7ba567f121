// Frames and content sizes of the browser's list formatters, through real
// collection views.

#include "LayoutTestSupport.h"

#include "browser/KDDefaultEmptyLayout.h"
#include "browser/KDDefaultGroupedLayout.h"
#include "browser/KDDefaultPlainLayout.h"
#include "browser/KDFavoritesLayout.h"
#include "browser/KDServersLayout.h"

#include <functional>

using namespace layouttest;

namespace {

class FormatterTest : public LayoutFixture {};

struct ItemFrame {
    int section, item;
    QRectF frame;
};

// Checks the listed items and no others, so a test can name a few representative ones. The hidden
// flag is checked apart from the frame, because an item can have attributes and still not be
// shown.
void expectItems(const ListHarness& list, std::initializer_list<ItemFrame> frames, const char* what)
{
    for (const ItemFrame& f : frames) {
        EXPECT_FALSE(list.itemHidden(f.section, f.item)) << what << " (" << f.section << "," << f.item << ")";
        expectRect(list.item(f.section, f.item), f.frame,
                   (QByteArray(what) + " item " + QByteArray::number(f.section) + ","
                    + QByteArray::number(f.item)).constData());
    }
}

// ---------------------------------------------------------------------------
// Plain family

TEST_F(FormatterTest, PlainIconsColumnsAndGaps)
{
    // alphabet is the width taken by the alphabet index. dx is both the left margin and the space
    // between columns: 420 - 2 * 200 leaves 20 for three gaps, and with the index (420 - 20 - 200)
    // / 2 = 100. Where a 200-point icon does not fit, the icon shrinks to the free width less 10,
    // so 200 - 20 - 10 = 170.
    struct Case {
        int width, alphabet;
        int columns, size;
        double dx;
        double contentHeight;
    };
    // Three icons in a 300-high list: every case scrolls (dy 49, +49 content).
    const Case cases[] = {
        {420, 0, 2, 200, 20.0 / 3, 205 * 2 + 5 + 49},
        {420, 20, 1, 200, 100, 205 * 3 + 5 + 49},
        {200, 0, 1, 190, 5, 195 * 3 + 5 + 49},
        {200, 20, 1, 170, 5, 175 * 3 + 5 + 49},
    };
    setSettings(kIcons);
    for (const Case& c : cases) {
        ListHarness list(new KDDefaultPlainLayout, {3}, c.width, 300, std::nullopt, c.alphabet);
        auto* f = dynamic_cast<KDDefaultPlainIconsLayout*>(list.layout()->currentFormatter());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->columnsCount(), c.columns) << c.width << "/" << c.alphabet;
        EXPECT_EQ(f->size(), c.size) << c.width << "/" << c.alphabet;
        EXPECT_NEAR(f->delta().x(), c.dx, 1e-9);
        const double pitch = c.size + 5;
        for (int i = 0; i < 3; ++i) {
            // Items run row by row: with two columns, item 2 wraps to column 0 of row 1, at y = 49
            // + 5 + 205 = 259. Item 1 stands at x = 20/3 + (20/3 + 200), about 213.3, because the
            // gap is not rounded.
            const QRectF expected(c.dx + (c.dx + c.size) * (i % c.columns), 49 + 5 + (i / c.columns) * pitch, c.size,
                                  c.size);
            expectRect(list.item(0, i), expected);
        }
        expectSize(list.contentSize(), QSizeF(c.width, c.contentHeight));
    }
}

// The width left beside the alphabet index decides the columns: 600 gives one, 620 gives two. The
// content is 60 per row plus 10, and half of the spare height goes above it. For three rows that
// is (300 - 190) / 2 = 55, and the first row starts 5 lower, at 60.
TEST_F(FormatterTest, PlainListColumnsWithAndWithoutTheAlphabetIndex)
{
    setSettings(kList);
    {
        // W - A = 600: one column 590 wide; 3 rows (190 + 98 <= 300) centred.
        ListHarness list(new KDDefaultPlainLayout, {3}, 620, 300, std::nullopt, 20);
        expectItems(list,
                    {{0, 0, QRectF(5, 60, 590, 60)}, {0, 1, QRectF(5, 120, 590, 60)}, {0, 2, QRectF(5, 180, 590, 60)}},
                    "alphabet");
        expectSize(list.contentSize(), QSizeF(620, 300));
    }
    {
        // Two columns of trunc(302.5); 2 rows centred at trunc(170 / 2).
        ListHarness list(new KDDefaultPlainLayout, {3}, 620, 300);
        expectItems(list,
                    {{0, 0, QRectF(5, 90, 302, 60)}, {0, 1, QRectF(312, 90, 302, 60)}, {0, 2, QRectF(5, 150, 302, 60)}},
                    "no alphabet");
        // A centred plain list reports the list's own height, not the 130 points its two rows
        // need.
        expectSize(list.contentSize(), QSizeF(620, 300));
    }
}

// A plain list scrolls when its content plus 98 exceeds the list height. Eight tiles need 8 * 85 +
// 5 = 685, which alone would fit into 700, but 783 does not. Then 49 is added once, above the
// rows, and the content becomes 734.
TEST_F(FormatterTest, PlainListsCentreShortContentAndScrollLongContent)
{
    setSettings(kTiles);
    {
        // 3 tiles: content 260 (+ 98 not above 700) is centred, no scrolling.
        ListHarness list(new KDDefaultPlainLayout, {3}, 400, 700);
        expectItems(list, {{0, 0, QRectF(5, 225, 390, 80)}, {0, 2, QRectF(5, 395, 390, 80)}}, "centred");
        expectSize(list.contentSize(), QSizeF(400, 700));
    }
    {
        // 8 tiles: content 685 scrolls, starts below the 49-point search band.
        ListHarness list(new KDDefaultPlainLayout, {8}, 400, 700);
        expectItems(list, {{0, 0, QRectF(5, 54, 390, 80)}, {0, 7, QRectF(5, 649, 390, 80)}}, "scrolling");
        expectSize(list.contentSize(), QSizeF(400, 734));
    }
    {
        // The alphabet index narrows the tiles.
        ListHarness list(new KDDefaultPlainLayout, {8}, 400, 700, std::nullopt, 20);
        expectItems(list, {{0, 0, QRectF(5, 54, 370, 80)}}, "alphabet");
    }
}

// The second section of a plain list holds the loader-state row. It is compared with the fourth
// item of a four-item list instead of with fixed numbers, so one rule covers four formatters with
// different geometry.
TEST_F(FormatterTest, LoaderStateRowFollowsTheLastItemInEveryMode)
{
    struct Mode {
        int mode;
        std::optional<ui::IndexPath> selected;
        const char* name;
    };
    const Mode modes[] = {{kIcons, std::nullopt, "icons"},
                          {kTiles, std::nullopt, "tiles"},
                          {kList, std::nullopt, "list"},
                          {kIcons, ui::IndexPath{0, 1}, "minimized"}};
    for (const Mode& m : modes) {
        setSettings(m.mode);
        ListHarness loading(new KDDefaultPlainLayout, {3, 1}, 640, 500, m.selected);
        ListHarness four(new KDDefaultPlainLayout, {4}, 640, 500, m.selected);
        // Checked first, since two hidden items with empty frames could also compare equal.
        EXPECT_FALSE(loading.itemHidden(1, 0)) << m.name;
        expectRect(loading.item(1, 0), four.item(0, 3), m.name);
        expectRect(loading.item(0, 2), four.item(0, 2), m.name);
    }
}

TEST_F(FormatterTest, MinimizedStripOfWidth80)
{
    // S = 76, s = 60: the selected row centred, the others at a pitch of 70,
    // the row after it 76 + 10 below its top. The same strip in each family.
    struct Family {
        std::function<KDCollectionViewLayout*()> make;
        // The families with sections get an empty one in the middle, which must add neither a row
        // nor a gap to the strip.
        QList<int> counts;
        QList<ui::IndexPath> order; // the five rows in list order
        const char* name;
    };
    const Family families[] = {
        {[] { return new KDDefaultPlainLayout; }, {5}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, "plain"},
        {[] { return new KDDefaultGroupedLayout; }, {2, 0, 3}, {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}}, "grouped"},
        {[] { return new KDFavoritesLayout; }, {2, 0, 3}, {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}}, "favourites"},
    };
    // The list is 600 high, so the selected row has its centre at 300 and its top at 300 - 38 =
    // 262. Going up, the tops are 262 - 70 = 192 and 122; going down, 262 + 76 + 10 = 348 and 418.
    // Each row is also centred across the width: (80 - 60) / 2 = 10 and (80 - 76) / 2 = 2.
    const QRectF expected[] = {QRectF(10, 122, 60, 60), QRectF(10, 192, 60, 60), QRectF(2, 262, 76, 76),
                               QRectF(10, 348, 60, 60), QRectF(10, 418, 60, 60)};
    for (const Family& f : families) {
        ListHarness list(f.make(), f.counts, 80, 600, f.order[2]);
        for (int k = 0; k < 5; ++k)
            expectRect(list.item(f.order[k].section, f.order[k].item), expected[k], f.name);
        expectSize(list.contentSize(), QSizeF(80, 600));
        EXPECT_TRUE(list.header(0).isNull()) << f.name;
    }
}

// ---------------------------------------------------------------------------
// Grouped family

TEST_F(FormatterTest, GroupedSectionsFormOneSequence)
{
    // Sections of 2, 0 and 3 items: five items, no gap, no headers.
    struct Case {
        int mode;
        // k is the item's place counted through all sections, so an extra offset at a section
        // border would show as a mismatch. List and tiles fit into 700 and are centred: 5 * 60 +
        // 10 = 310 leaves 195 above, 5 * 85 + 5 = 430 leaves 135. Icons need 5 * 205 + 5 = 1030
        // and start at the top, with no 49-point band.
        std::function<QRectF(int k)> frame;
        QSizeF content;
    };
    const Case cases[] = {
        {kList, [](int k) { return QRectF(5, 195 + 5 + 60 * k, 390, 60); }, QSizeF(400, 310)},
        {kTiles, [](int k) { return QRectF(5, 135 + 5 + 85 * k, 390, 80); }, QSizeF(400, 430)},
        {kIcons, [](int k) { return QRectF(100, 5 + 205 * k, 200, 200); }, QSizeF(400, 1030)},
    };
    const ui::IndexPath order[] = {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}};
    for (const Case& c : cases) {
        setSettings(c.mode);
        ListHarness list(new KDDefaultGroupedLayout, {2, 0, 3}, 400, 700);
        for (int k = 0; k < 5; ++k)
            expectRect(list.item(order[k].section, order[k].item), c.frame(k));
        expectSize(list.contentSize(), c.content);
        // Five attributes for the whole content, each of them a cell, show that no section got a
        // header.
        const QList<ui::LayoutAttributesPtr> all = list.everything();
        EXPECT_EQ(all.size(), 5) << c.mode;
        for (const ui::LayoutAttributesPtr& a : all)
            EXPECT_EQ(a->category, ui::CollectionViewLayoutAttributes::Category::Cell);
    }
}

TEST_F(FormatterTest, GroupedListWithoutSectionsLaysOutNothing)
{
    for (int mode : {kIcons, kTiles, kList}) {
        setSettings(mode);
        ListHarness list(new KDDefaultGroupedLayout, {}, 400, 700);
        EXPECT_TRUE(list.everything().isEmpty()) << mode;
        EXPECT_EQ(list.contentSize().width(), 400);
    }
}

// ---------------------------------------------------------------------------
// Favourites family

TEST_F(FormatterTest, FavouritesIconsTwoSectionsOnA1024x768Screen)
{
    // Four 200-point icons leave 224 of 1024, split over five gaps of 44.8. The content is 5 + (55
    // + 2 * 205) + (55 + 205) = 730, so (768 - 730) / 2 = 19 goes above it.
    setSettings(kIcons);
    ListHarness list(new KDFavoritesLayout, {5, 2}, 1024, 768);
    auto* f = dynamic_cast<KDFavoritesIconsLayout*>(list.layout()->currentFormatter());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->columnsCount(), 4);
    EXPECT_EQ(f->size(), 200);
    EXPECT_NEAR(f->delta().x(), 44.8, 1e-9);
    EXPECT_NEAR(f->delta().y(), 19, 1e-9);
    // Running totals: entry n counts the items and rows before section n, and one more entry at
    // the end holds the sums. Each section starts a new row, so five and two items in four columns
    // take 2 + 1 = 3 rows, although seven items in one sequence would need two.
    const QList<KDFavoritesSectionInfo_Icons> info = f->sectionsInfo();
    ASSERT_EQ(info.size(), 3);
    EXPECT_EQ(info[1].prevItemsCount, 5);
    EXPECT_EQ(info[1].prevRowsCount, 2);
    EXPECT_EQ(info[2].prevItemsCount, 7);
    EXPECT_EQ(info[2].prevRowsCount, 3);

    // The reported height leaves out the 19 points of centring, while the frames below include
    // them: header 0 is at 19 + 5, its items 55 lower, and header 1 at 24 + 55 + 410 = 489.
    expectSize(list.contentSize(), QSizeF(1024, 730));
    expectRect(list.header(0), QRectF(5, 24, 1014, 50), "header 0");
    expectRect(list.header(1), QRectF(5, 489, 1014, 50), "header 1");
    const double x[] = {44.8, 289.6, 534.4, 779.2};
    expectItems(list,
                {{0, 0, QRectF(x[0], 79, 200, 200)},
                 {0, 1, QRectF(x[1], 79, 200, 200)},
                 {0, 2, QRectF(x[2], 79, 200, 200)},
                 {0, 3, QRectF(x[3], 79, 200, 200)},
                 {0, 4, QRectF(x[0], 284, 200, 200)},
                 {1, 0, QRectF(x[0], 544, 200, 200)},
                 {1, 1, QRectF(x[1], 544, 200, 200)}},
                "favourites icons");
    const auto a = std::dynamic_pointer_cast<KDCollectionViewLayoutAttributes>(
        list.layout()->layoutAttributesForSupplementaryViewOfKind(QString::fromLatin1(ui::kElementKindSectionHeader),
                                                                  {1, 0}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->viewMode, kIcons);
    EXPECT_FALSE(a->minimized);
}

// In the list mode the rows start 55 below the top of the content: 10, the 40-point header, and 5.
// Two rows make 55 + 120 = 175, and trunc((600 - 175) / 2) = 212.
TEST_F(FormatterTest, FavouritesListAndTiles)
{
    setSettings(kList);
    {
        // W = 700: two columns of trunc(342.5); content 175 centred at 212.
        ListHarness list(new KDFavoritesLayout, {3}, 700, 600);
        expectRect(list.header(0), QRectF(5, 212 + 10, 690, 40), "list header");
        expectItems(list,
                    {{0, 0, QRectF(5, 212 + 55, 342, 60)},
                     {0, 1, QRectF(352, 212 + 55, 342, 60)},
                     {0, 2, QRectF(5, 212 + 115, 342, 60)}},
                    "favourites list");
        expectSize(list.contentSize(), QSizeF(700, 175));
    }
    setSettings(kTiles);
    {
        // Sections of 1 and 2: content 85 * 3 + 50 * 3 - 45 = 360, centred at 820.
        ListHarness list(new KDFavoritesLayout, {1, 2}, 500, 2000);
        // A tiles section takes 50 for its header and 85 for each row, so header 1 follows at 825
        // + 50 + 85 = 960.
        expectRect(list.header(0), QRectF(5, 825, 490, 45), "tiles header 0");
        expectRect(list.header(1), QRectF(5, 960, 490, 45), "tiles header 1");
        expectItems(list,
                    {{0, 0, QRectF(5, 875, 490, 80)}, {1, 0, QRectF(5, 1010, 490, 80)}, {1, 1, QRectF(5, 1095, 490, 80)}},
                    "favourites tiles");
        expectSize(list.contentSize(), QSizeF(500, 360));
    }
}

// ---------------------------------------------------------------------------
// Servers family

TEST_F(FormatterTest, ServersIconsWithManualServersHidden)
{
    setSettings(kIcons);
    // Set before the list is built, so that its first layout pass already leaves the manual rows
    // out.
    KDGeneralSettings::shared().setHideManualServers(true);
    // Content 580 in a 1000-high list: everything moves down by 210.
    ListHarness list(new KDServersLayout, {2, 3, 1}, 1024, 1000);
    expectRect(list.header(0), QRectF(5, 215, 1014, 50), "auto");
    expectRect(list.header(1), QRectF(5, 475, 1014, 50), "manual");
    expectRect(list.header(2), QRectF(5, 530, 1014, 50), "other");
    // The gap is a whole number here, 44 where the favourites keep 44.8, so the second icon is at
    // 44 + 200 + 44 = 288. The hidden manual group keeps its header but takes no room for rows:
    // the next header follows 55 lower, at 530.
    expectItems(list, {{0, 0, QRectF(44, 270, 200, 200)}, {0, 1, QRectF(288, 270, 200, 200)},
                       {2, 0, QRectF(44, 585, 200, 200)}},
                "servers icons");
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(list.itemHidden(1, row)) << row;
    expectSize(list.contentSize(), QSizeF(1024, 580));
}

// Without a network the first row of section 0 becomes a notice 160 high, and the other two rows
// of that section are hidden. The next section follows as usual, at 55 + 160 + 5 = 220. The
// content of 490 exceeds the height of 400, so nothing is centred.
TEST_F(FormatterTest, ServersWithoutNetworkShowANoticeInTiles)
{
    setSettings(kTiles);
    ListHarness list(new KDServersNoNetworkLayout, {3, 2, 0}, 500, 400);
    expectRect(list.header(0), QRectF(5, 5, 490, 45), "auto");
    expectItems(list, {{0, 0, QRectF(5, 55, 490, 160)}, {1, 0, QRectF(5, 270, 490, 80)}, {1, 1, QRectF(5, 355, 490, 80)}},
                "no network");
    EXPECT_TRUE(list.itemHidden(0, 1));
    EXPECT_TRUE(list.itemHidden(0, 2));
    expectRect(list.header(1), QRectF(5, 220, 490, 45), "manual");
    expectRect(list.header(2), QRectF(5, 440, 490, 45), "other");
    expectSize(list.contentSize(), QSizeF(500, 490));
}

// In the list mode an empty section takes as much room as one with a single row: the headers stand
// at 5, 115 and 225, a step of 110 for no row and for one. In tiles the step is 50 without rows
// and 50 + 85 = 135 with one, which gives 5, 55 and 190. Both lists are lower than their content,
// so no centring shifts these numbers.
TEST_F(FormatterTest, ServersEmptySectionTakesRoomInListButNotInTiles)
{
    setSettings(kList);
    {
        ListHarness list(new KDServersLayout, {0, 1, 0}, 500, 300);
        expectRect(list.header(0), QRectF(5, 5, 490, 40), "list auto");
        expectRect(list.header(1), QRectF(5, 115, 490, 40), "list manual"); // 65 below the empty section's header end
        expectItems(list, {{1, 0, QRectF(5, 160, 490, 60)}}, "list");
        expectRect(list.header(2), QRectF(5, 225, 490, 40), "list other");
        expectSize(list.contentSize(), QSizeF(500, 335));
    }
    setSettings(kTiles);
    {
        ListHarness list(new KDServersLayout, {0, 1, 0}, 500, 200);
        expectRect(list.header(0), QRectF(5, 5, 490, 45), "tiles auto");
        expectRect(list.header(1), QRectF(5, 55, 490, 45), "tiles manual");
        expectItems(list, {{1, 0, QRectF(5, 105, 490, 80)}}, "tiles");
        expectRect(list.header(2), QRectF(5, 190, 490, 45), "tiles other");
        expectSize(list.contentSize(), QSizeF(500, 240));
    }
}

// Three items fill two lines, so the next header is at 50 + 2 * 60 + 5 = 175. With a height of 200
// the content exceeds the list and stays at the top.
TEST_F(FormatterTest, ServersListTwoColumnsOnWideLists)
{
    setSettings(kList);
    ListHarness list(new KDServersLayout, {3, 0, 0}, 700, 200);
    // w = trunc(685 / 2) = 342; a new line every second row.
    expectItems(list, {{0, 0, QRectF(5, 50, 342, 60)}, {0, 1, QRectF(352, 50, 342, 60)}, {0, 2, QRectF(5, 110, 342, 60)}},
                "two columns");
    expectRect(list.header(1), QRectF(5, 175, 690, 40), "after the rows");
}

// Both layouts must give the same strip: the no-network notice does not apply here, and both rows
// of section 0 are shown. The hidden manual row adds no pitch, so 80 + 2 * 86 = 252 is already the
// top of the selected row in section 2.
TEST_F(FormatterTest, ServersMinimizedStripCentresTheSelectedRow)
{
    setSettings(kIcons);
    KDGeneralSettings::shared().setHideManualServers(true);
    for (bool noNetwork : {false, true}) {
        KDCollectionViewLayout* layout =
            noNetwork ? static_cast<KDCollectionViewLayout*>(new KDServersNoNetworkLayout) : new KDServersLayout;
        ListHarness list(layout, {2, 1, 2}, 100, 600, ui::IndexPath{2, 0});
        // S = 96, s = 76; pitch 86, 106 after the selected row; moved by 70.
        expectItems(list,
                    {{0, 0, QRectF(12, 80, 76, 76)},
                     {0, 1, QRectF(12, 166, 76, 76)},
                     {2, 0, QRectF(2, 252, 96, 96)},
                     {2, 1, QRectF(12, 358, 76, 76)}},
                    noNetwork ? "no network" : "network");
        EXPECT_NEAR(list.item(2, 0).center().y(), 300, 1e-9);
        EXPECT_TRUE(list.itemHidden(1, 0));
        for (int s = 0; s < 3; ++s)
            EXPECT_TRUE(list.header(s).isNull());
        expectSize(list.contentSize(), QSizeF(100, 600));
    }
}

// ---------------------------------------------------------------------------
// Empty layout

TEST_F(FormatterTest, EmptyCellFillsTheListInEveryMode)
{
    // The single cell has no margins, and neither the mode nor a selection changes it. The
    // selection that turns other layouts into a narrow strip leaves this cell at full size.
    for (int mode : {kIcons, kTiles, kList}) {
        setSettings(mode);
        for (std::optional<ui::IndexPath> selected : {std::optional<ui::IndexPath>(), std::optional(ui::IndexPath{0, 0})}) {
            ListHarness list(new KDDefaultEmptyLayout, {1}, 300, 500, selected);
            expectItems(list, {{0, 0, QRectF(0, 0, 300, 500)}}, "empty");
            expectSize(list.contentSize(), QSizeF(300, 500));
            EXPECT_TRUE(list.header(0).isNull());
        }
    }
}

// ---------------------------------------------------------------------------
// Tiny and not yet laid out lists

TEST_F(FormatterTest, TinyListsNeverGetNegativeSizes)
{
    struct Family {
        std::function<KDCollectionViewLayout*()> make;
        int alphabet;
        const char* name;
    };
    const Family families[] = {
        {[] { return new KDDefaultPlainLayout; }, 0, "plain"},
        {[] { return new KDDefaultPlainLayout; }, 20, "plain with alphabet"},
        {[] { return new KDDefaultGroupedLayout; }, 0, "grouped"},
        {[] { return new KDDefaultEmptyLayout; }, 0, "empty"},
        {[] { return new KDFavoritesLayout; }, 0, "favourites"},
        {[] { return new KDServersLayout; }, 0, "servers"},
        {[] { return new KDServersNoNetworkLayout; }, 0, "servers without network"},
    };
    const QList<int> counts = {3, 2, 1};
    // Finite values are asked for separately because positive infinity would pass the >= 0 checks.
    // For y nothing more is required, so a negative y is accepted.
    const auto check = [](const QRectF& r, const QByteArray& what) {
        EXPECT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
                    && std::isfinite(r.height()))
            << what.constData();
        EXPECT_GE(r.width(), 0) << what.constData();
        EXPECT_GE(r.height(), 0) << what.constData();
        EXPECT_GE(r.x(), 0) << what.constData();
    };
    for (const Family& f : families) {
        // With mode 0 the size chooses the mode, so the automatic rule also runs on empty and
        // 3-point bounds.
        for (int mode : {kIcons, kTiles, kList, 0}) {
            for (const QSize size : {QSize(0, 0), QSize(3, 3), QSize(3, 700), QSize(0, 700)}) {
                for (bool minimized : {false, true}) {
                    setSettings(mode);
                    ListHarness list(f.make(), counts, size.width(), size.height(),
                                     minimized ? std::optional(ui::IndexPath{0, 1}) : std::nullopt, f.alphabet);
                    // Guards the loop: if the widget had taken another size, the checks below
                    // would say nothing about tiny lists.
                    ASSERT_EQ(list.view()->bounds().size(), QSizeF(size));
                    const QByteArray what = QByteArray(f.name) + " mode " + QByteArray::number(mode) + " "
                        + QByteArray::number(size.width()) + "x" + QByteArray::number(size.height())
                        + (minimized ? " minimized" : "");
                    for (int s = 0; s < counts.size(); ++s) {
                        for (int i = 0; i < counts[s]; ++i) {
                            const ui::LayoutAttributesPtr a =
                                list.layout()->layoutAttributesForItemAtIndexPath({s, i});
                            ASSERT_TRUE(a) << what.constData();
                            check(a->frame, what + " item");
                            // Hidden and empty go together in both directions: no shown item
                            // without an area, and no hidden item that still claims one.
                            EXPECT_EQ(a->hidden, a->frame.isEmpty()) << what.constData();
                        }
                        if (!list.header(s).isNull())
                            check(list.header(s), what + " header");
                    }
                    const QSizeF content = list.contentSize();
                    EXPECT_TRUE(std::isfinite(content.width()) && std::isfinite(content.height())) << what.constData();
                    EXPECT_GE(content.width(), 0) << what.constData();
                    EXPECT_GE(content.height(), 0) << what.constData();
                }
            }
        }
    }
}

TEST_F(FormatterTest, TinyWidthsClampSidesAndGapsToZero)
{
    setSettings(kIcons);
    {
        // W = 3 with the alphabet index: side trunc(3 - 30) and gap (3 - 20) / 2
        // would be negative; both stay at 0 and the icons are hidden.
        ListHarness list(new KDDefaultPlainLayout, {2}, 3, 300, std::nullopt, 20);
        auto* f = dynamic_cast<KDDefaultPlainIconsLayout*>(list.layout()->currentFormatter());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size(), 0);
        EXPECT_EQ(f->delta().x(), 0);
        EXPECT_TRUE(list.itemHidden(0, 0));
        // Rows still advance by the 5-point gap: 15 points, centred.
        expectSize(list.contentSize(), QSizeF(3, 300));
        // Two rows of 0 + 5 and a closing 5 make 15. The division is in floating point because the
        // icons keep the half point: 142.5.
        EXPECT_EQ(f->delta().y(), (300 - 15) / 2.0);
    }
    {
        // At widths 80 and 100 the selected row is the width less 4. Here that would be -1, so the
        // size stops at 0.
        ListHarness list(new KDDefaultPlainLayout, {3}, 3, 300, ui::IndexPath{0, 1});
        auto* f = dynamic_cast<KDDefaultPlainMinimizedLayout*>(list.layout()->currentFormatter());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->minimizedSize(), 0);
        EXPECT_EQ(f->minimizedSmallSize(), 0);
        EXPECT_TRUE(list.itemHidden(0, 1));
    }
    setSettings(kList);
    {
        // A header is as wide as the list less 10, which would be -7 here.
        ListHarness list(new KDServersLayout, {1, 1, 1}, 3, 300);
        EXPECT_TRUE(list.header(0).isNull()); // a header of width 0 is not placed
        EXPECT_TRUE(list.itemHidden(0, 0));
    }
}

} // namespace
