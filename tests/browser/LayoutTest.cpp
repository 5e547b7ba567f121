// The list layout itself: the effective view mode, the formatter of a pass,
// minimized lists, hidden items, headers, invalidation and the class registry.

#include "LayoutTestSupport.h"

#include "browser/KDDefaultEmptyLayout.h"
#include "browser/KDDefaultGroupedLayout.h"
#include "browser/KDDefaultPlainLayout.h"
#include "browser/KDFavoritesLayout.h"
#include "browser/KDServersLayout.h"
#include "platform/foundation/NotificationCenter.h"

#include <typeinfo>

using namespace layouttest;

namespace {

class LayoutTest : public LayoutFixture {};

// ---------------------------------------------------------------------------
// Effective view mode

TEST_F(LayoutTest, AutomaticModeChoosesByTheSmallerSideOfEachList)
{
    // The smaller side decides, whichever it is: above 600 gives icons, 266 to 600 tiles, 265 and
    // less a list. The cases stand on both sides of each limit, and the swapped pairs show that
    // width and height count alike.
    struct Case {
        int width, height, mode;
        // A reference, since type_info cannot be copied. The objects that typeid yields live until
        // the program ends.
        const std::type_info& formatter;
    };
    const Case cases[] = {
        {601, 900, kIcons, typeid(KDDefaultPlainIconsLayout)},
        {900, 601, kIcons, typeid(KDDefaultPlainIconsLayout)},
        {600, 900, kTiles, typeid(KDDefaultPlainTilesLayout)},
        {266, 700, kTiles, typeid(KDDefaultPlainTilesLayout)},
        {265, 700, kList, typeid(KDDefaultPlainColumnsLayout)},
        {700, 265, kList, typeid(KDDefaultPlainColumnsLayout)},
    };
    setSettings(0);
    for (const Case& c : cases) {
        ListHarness list(new KDDefaultPlainLayout, {4}, c.width, c.height);
        // A widget that took another size could land on the wrong side of a limit, so the real
        // bounds are checked first.
        ASSERT_EQ(list.view()->bounds().size(), QSizeF(c.width, c.height));
        EXPECT_EQ(list.layout()->viewMode(), c.mode) << c.width << "x" << c.height;
        ASSERT_NE(list.layout()->currentFormatter(), nullptr);
        // typeid of the dereferenced pointer names the exact class, where a dynamic_cast would
        // also accept a derived one. It throws for a null pointer, hence the assertion before it.
        EXPECT_EQ(typeid(*list.layout()->currentFormatter()), c.formatter) << c.width << "x" << c.height;
        const auto a = std::dynamic_pointer_cast<KDCollectionViewLayoutAttributes>(
            list.layout()->layoutAttributesForItemAtIndexPath({0, 0}));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->viewMode, c.mode);
        EXPECT_FALSE(a->minimized);
    }
}

TEST_F(LayoutTest, AutomaticModeTruncatesFractionalSides)
{
    // Widget sizes are whole points; fractional bounds are checked on the rule.
    struct Case {
        QSizeF bounds;
        int mode;
    };
    // The side is cut to a whole number before it is compared: 600.9 becomes 600 and gives tiles,
    // 265.9 becomes 265 and gives a list. Rounding to 601 and 266 would choose the other mode in
    // both cases.
    const Case cases[] = {
        {{601, 900}, kIcons},  {{600.9, 900}, kTiles}, {{600, 900}, kTiles}, {{266, 700}, kTiles},
        {{265.9, 700}, kList}, {{265, 700}, kList},    {{0, 0}, kList},
    };
    // The arguments are the stored mode, the current mode and the bounds. A stored 0 means that
    // the size chooses, and the current mode, 2, then has no say.
    for (const Case& c : cases)
        EXPECT_EQ(KDCollectionViewLayout::effectiveViewMode(0, 2, c.bounds), c.mode) << c.bounds.width();
    // Stored modes 1 to 3 win over the size; anything else keeps the current mode.
    EXPECT_EQ(KDCollectionViewLayout::effectiveViewMode(3, 1, {1000, 1000}), kList);
    EXPECT_EQ(KDCollectionViewLayout::effectiveViewMode(1, 3, {100, 100}), kIcons);
    EXPECT_EQ(KDCollectionViewLayout::effectiveViewMode(4, 2, {100, 100}), kTiles);
    // The current mode comes back even at 1000 by 1000, where the size alone would give icons.
    EXPECT_EQ(KDCollectionViewLayout::effectiveViewMode(-1, 3, {1000, 1000}), kList);
}

TEST_F(LayoutTest, StoredModeOutsideRangeKeepsTheEffectiveMode)
{
    setSettings(kTiles);
    ListHarness list(new KDDefaultPlainLayout, {3}, 400, 700);
    ASSERT_EQ(list.layout()->viewMode(), kTiles);
    const QRectF tile = list.item(0, 0);

    for (int stored : {4, -1, 99}) {
        KDGeneralSettings::shared().setViewMode(stored);
        // Runs a pass if one is pending. Whether or not the odd value asked for one, the mode,
        // formatter and frames must be as before.
        list.view()->layoutIfNeeded();
        EXPECT_EQ(list.layout()->viewMode(), kTiles) << stored;
        EXPECT_NE(dynamic_cast<KDDefaultPlainTilesLayout*>(list.layout()->currentFormatter()), nullptr) << stored;
        expectRect(list.item(0, 0), tile);
    }
}

TEST_F(LayoutTest, OutOfRangeModeOnAFreshLayoutLaysOutNothing)
{
    // No mode was ever resolved: no formatter, so every item is hidden.
    setSettings(7);
    ListHarness list(new KDDefaultPlainLayout, {3}, 400, 700);
    // 0 is the mode of a layout that has not resolved one yet. A stored 0 would choose by size,
    // but a stored 7 keeps this current 0, for which there is no formatter.
    EXPECT_EQ(list.layout()->viewMode(), 0);
    EXPECT_EQ(list.layout()->currentFormatter(), nullptr);
    EXPECT_TRUE(list.itemHidden(0, 0));
    EXPECT_TRUE(list.everything().isEmpty());
    expectSize(list.contentSize(), QSizeF(0, 0));
}

// ---------------------------------------------------------------------------
// Minimized lists, hidden items, headers

TEST_F(LayoutTest, MinimizedListHasNoHeadersAndMarksItsItems)
{
    setSettings(kIcons);
    // Without a selection the same layout class places both headers, so their absence below comes
    // from being minimized, not from the sections.
    ListHarness open(new KDFavoritesLayout, {2, 3}, 1024, 768);
    EXPECT_FALSE(open.header(0).isEmpty());
    EXPECT_FALSE(open.header(1).isEmpty());

    ListHarness minimized(new KDFavoritesLayout, {2, 3}, 80, 600, ui::IndexPath{1, 1});
    EXPECT_NE(dynamic_cast<KDFavoritesMinimizedLayout*>(minimized.layout()->currentFormatter()), nullptr);
    EXPECT_EQ(minimized.layout()->selected(), (ui::IndexPath{1, 1}));
    EXPECT_TRUE(minimized.header(0).isNull());
    EXPECT_TRUE(minimized.header(1).isNull());
    const QList<ui::LayoutAttributesPtr> all = minimized.everything();
    EXPECT_EQ(all.size(), 5);
    for (const ui::LayoutAttributesPtr& a : all) {
        EXPECT_EQ(a->category, ui::CollectionViewLayoutAttributes::Category::Cell);
        const auto* kd = dynamic_cast<const KDCollectionViewLayoutAttributes*>(a.get());
        ASSERT_NE(kd, nullptr);
        EXPECT_TRUE(kd->minimized);
        EXPECT_EQ(kd->viewMode, kIcons); // the effective mode stays as resolved
    }
}

TEST_F(LayoutTest, ItemsWithEmptyFramesArePresentHiddenAndNeverReturned)
{
    // A hidden servers group keeps its rows' attributes, with empty frames.
    setSettings(kList);
    KDGeneralSettings::shared().setHideManualServers(true);
    ListHarness list(new KDServersLayout, {1, 2, 1}, 500, 700);

    // Asking for a hidden row by index path still gives an object and not null; the flag and the
    // empty frame say that it is not shown.
    for (int row = 0; row < 2; ++row) {
        const ui::LayoutAttributesPtr a = list.layout()->layoutAttributesForItemAtIndexPath({1, row});
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->hidden);
        EXPECT_TRUE(a->frame.isEmpty());
    }
    EXPECT_FALSE(list.itemHidden(0, 0));
    // The first rectangle covers the whole content. The small ones meet the origin, where a
    // default empty rectangle lies and a careless overlap check could find it.
    const QRectF rects[] = {QRectF(-1e6, -1e6, 2e6, 2e6), QRectF(0, 0, 1, 1), QRectF(QPointF(0, 0), list.contentSize()),
                            QRectF(-1, -1, 2, 2)};
    for (const QRectF& rect : rects) {
        // The check is limited to cells because the hidden group keeps its header, which may well
        // be returned.
        for (const ui::LayoutAttributesPtr& a : list.layout()->layoutAttributesForElementsInRect(rect))
            EXPECT_FALSE(a->indexPath.section == 1 && a->category == ui::CollectionViewLayoutAttributes::Category::Cell)
                << "row " << a->indexPath.item << " of the hidden group returned";
    }
    // Items first, then headers: 2 shown rows and 3 headers.
    const QList<ui::LayoutAttributesPtr> all = list.everything();
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0]->category, ui::CollectionViewLayoutAttributes::Category::Cell);
    EXPECT_EQ(all[1]->category, ui::CollectionViewLayoutAttributes::Category::Cell);
    for (int k = 2; k < 5; ++k) {
        EXPECT_EQ(all[k]->category, ui::CollectionViewLayoutAttributes::Category::SupplementaryView);
        EXPECT_EQ(all[k]->representedElementKind, QString::fromLatin1(ui::kElementKindSectionHeader));
    }
    // Only the rectangle decides: a strip through the first header (the
    // content of 270 is centred: moved down by 215) returns it alone.
    const QList<ui::LayoutAttributesPtr> strip =
        list.layout()->layoutAttributesForElementsInRect(QRectF(0, 215 + 5, 500, 1));
    // The content is 5 + 110 + 45 + 110 = 270: 110 for a group with one row, and 45 for the hidden
    // group, which still has its header. The first header therefore spans 220 to 260, and the
    // first row, starting at 265, is clear of the strip.
    ASSERT_EQ(strip.size(), 1);
    EXPECT_EQ(strip[0]->category, ui::CollectionViewLayoutAttributes::Category::SupplementaryView);
    expectRect(strip[0]->frame, QRectF(5, 220, 490, 40));
}

TEST_F(LayoutTest, HeadersOnlyForTheSectionHeaderKind)
{
    setSettings(kTiles);
    ListHarness list(new KDFavoritesLayout, {1}, 500, 700);
    EXPECT_TRUE(list.layout()->layoutAttributesForSupplementaryViewOfKind(
        QString::fromLatin1(ui::kElementKindSectionHeader), {0, 0}));
    // An unknown kind, an item past the end of its section and a section past the last one each
    // give null instead of failing.
    EXPECT_FALSE(list.layout()->layoutAttributesForSupplementaryViewOfKind(QStringLiteral("Footer"), {0, 0}));
    EXPECT_FALSE(list.layout()->layoutAttributesForItemAtIndexPath({0, 1}));
    EXPECT_FALSE(list.layout()->layoutAttributesForItemAtIndexPath({1, 0}));
}

TEST_F(LayoutTest, AppearingAndDisappearingItemsStayInPlace)
{
    setSettings(kList);
    ListHarness plain(new KDDefaultPlainLayout, {3, 1}, 400, 700);
    const ui::LayoutAttributesPtr current = plain.layout()->layoutAttributesForItemAtIndexPath({0, 1});
    // This compares shared pointers, so the current attributes object itself is required, not an
    // equal copy.
    EXPECT_EQ(plain.layout()->initialLayoutAttributesForAppearingItemAtIndexPath({0, 1}), current);
    EXPECT_EQ(plain.layout()->finalLayoutAttributesForDisappearingItemAtIndexPath({0, 1}), current);
    // The loader-state row just fades where it stands.
    EXPECT_TRUE(plain.layout()->initialLayoutAttributesForAppearingItemAtIndexPath({1, 0}));
    EXPECT_FALSE(plain.layout()->finalLayoutAttributesForDisappearingItemAtIndexPath({1, 0}));

    // In a grouped list the second section is an ordinary group and not the loader state, so its
    // row does get final attributes.
    ListHarness grouped(new KDDefaultGroupedLayout, {3, 1}, 400, 700);
    EXPECT_EQ(grouped.layout()->finalLayoutAttributesForDisappearingItemAtIndexPath({1, 0}),
              grouped.layout()->layoutAttributesForItemAtIndexPath({1, 0}));
}

TEST_F(LayoutTest, ARectangleReturnsExactlyTheItemsWhoseFramesMeetIt)
{
    // Plain lists find the items of a rectangle without a pass over every
    // frame; the answer must be the one a scan of every frame gives, at row
    // edges too. The grouped list scans and stands as the reference case.
    struct Case {
        const char* name;
        int mode;
        int width;
        bool grouped;
    };
    const Case cases[] = {
        {"icons, four per row", kIcons, 1024, false}, {"tiles", kTiles, 700, false},
        {"list, two per row", kList, 700, false},     {"list, one per row", kList, 400, false},
        {"grouped list", kList, 700, true},
    };
    for (const Case& c : cases) {
        setSettings(c.mode);
        KDCollectionViewLayout* layout = c.grouped ? static_cast<KDCollectionViewLayout*>(new KDDefaultGroupedLayout)
                                                   : new KDDefaultPlainLayout;
        // 203 items leave one place free in the last row of both the four-column and the
        // two-column list. The loader-state row of section 1 fills it, so that one row holds items
        // of two sections. The grouped counts put an empty section in the middle.
        const QList<int> counts = c.grouped ? QList<int>{40, 0, 33} : QList<int>{203, 1};
        ListHarness list(layout, counts, c.width, 700);

        QList<qreal> edges = {-100, 0};
        for (int section = 0; section < counts.size(); ++section) {
            // 7 shares no factor with 2 or 4, so the sampled items fall in every column. Each one
            // adds rectangles that start exactly on its edges and half a point to either side.
            for (int item = 0; item < counts.at(section); item += 7) {
                const QRectF f = list.item(section, item);
                edges << f.top() << f.bottom() << f.top() - 0.5 << f.bottom() + 0.5;
            }
        }
        edges << list.contentSize().height() << list.contentSize().height() + 100;
        const qreal w = c.width;
        for (qreal top : std::as_const(edges)) {
            for (qreal height : {0.5, 1.0, 60.0, 700.0}) {
                // The right half is there for the columns: with several per row, items at the left
                // must be left out even though their row meets the rectangle.
                for (const QRectF& rect : {QRectF(0, top, w, height), QRectF(w / 2, top, w / 2, height)}) {
                    QList<ui::IndexPath> expected;
                    for (int section = 0; section < counts.size(); ++section) {
                        for (int item = 0; item < counts.at(section); ++item) {
                            const QRectF f = list.item(section, item);
                            // QRectF::intersects needs a real overlap, so a frame that ends
                            // exactly where the rectangle starts is not expected.
                            if (!f.isEmpty() && f.intersects(rect))
                                expected.append({section, item});
                        }
                    }
                    QList<ui::IndexPath> found;
                    for (const ui::LayoutAttributesPtr& a : list.layout()->layoutAttributesForElementsInRect(rect)) {
                        if (a->category == ui::CollectionViewLayoutAttributes::Category::Cell) {
                            found.append(a->indexPath);
                            EXPECT_EQ(a, list.layout()->layoutAttributesForItemAtIndexPath(a->indexPath));
                        }
                    }
                    // Comparing the lists checks the order as well: by section, then by item,
                    // without duplicates.
                    ASSERT_EQ(found, expected) << c.name << " rect " << rect.y() << " + " << rect.height();
                }
            }
        }
    }
}

TEST_F(LayoutTest, OnlyASizeChangeInvalidates)
{
    ListHarness list(new KDDefaultPlainLayout, {30}, 400, 700);
    KDCollectionViewLayout* layout = list.layout();
    // Scrolling moves the origin of the bounds and changes no frame, so it needs no new layout.
    // The size does matter in both directions: the width sets the columns, the height the
    // centring.
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange(QRectF(0, 300, 400, 700)));
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange(QRectF(0, 0, 401, 700)));
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange(QRectF(0, 0, 400, 699)));
}

TEST_F(LayoutTest, ResizingRechoosesTheAutomaticMode)
{
    setSettings(0);
    ListHarness list(new KDDefaultPlainLayout, {5}, 700, 700);
    EXPECT_EQ(list.layout()->viewMode(), kIcons);
    // The smaller side drops from 700 to 250, past both limits, so the mode changes from icons to
    // list.
    list.view()->setGeometry(0, 0, 250, 700);
    list.view()->layoutIfNeeded();
    EXPECT_EQ(list.layout()->viewMode(), kList);
    // One column 240 wide; content 310 (+ 98 is not above 700) is centred.
    expectRect(list.item(0, 0), QRectF(5, 195 + 5, 240, 60));
}

// ---------------------------------------------------------------------------
// The view-mode notification

TEST_F(LayoutTest, ViewModeChangeRelaysEveryOpenListAtOnce)
{
    // Three different families, one of them minimized, so the notification has to reach each open
    // layout and not just the latest one.
    setSettings(kIcons);
    ListHarness first(new KDDefaultPlainLayout, {4}, 300, 700);
    ListHarness second(new KDFavoritesLayout, {2, 2}, 700, 700);
    ListHarness shrunk(new KDDefaultGroupedLayout, {3}, 80, 700, ui::IndexPath{0, 1});
    for (ListHarness* list : {&first, &second, &shrunk})
        ASSERT_EQ(list->layout()->viewMode(), kIcons);

    KDGeneralSettings::shared().setViewMode(kList);
    // Only a pending pass runs here: the notification must have asked for it.
    for (ListHarness* list : {&first, &second, &shrunk})
        list->view()->layoutIfNeeded();

    EXPECT_EQ(first.layout()->viewMode(), kList);
    EXPECT_NE(dynamic_cast<KDDefaultPlainColumnsLayout*>(first.layout()->currentFormatter()), nullptr);
    EXPECT_EQ(second.layout()->viewMode(), kList);
    EXPECT_NE(dynamic_cast<KDFavoritesColumnsLayout*>(second.layout()->currentFormatter()), nullptr);
    EXPECT_FALSE(second.header(0).isEmpty());
    EXPECT_EQ(shrunk.layout()->viewMode(), kList);
    // Being minimized wins over the mode when the formatter is chosen, yet the new mode is still
    // resolved and passed on in the attributes.
    EXPECT_NE(dynamic_cast<KDDefaultGroupedMinimizedLayout*>(shrunk.layout()->currentFormatter()), nullptr);
    const auto a = std::dynamic_pointer_cast<KDCollectionViewLayoutAttributes>(
        shrunk.layout()->layoutAttributesForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->minimized);
    EXPECT_EQ(a->viewMode, kList);
}

TEST_F(LayoutTest, AClosedListStopsObserving)
{
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    const QString changed = KDGeneralSettings::viewModeChangedNotification();
    // Kept as a key to look up observers and never dereferenced, since the layout is gone by the
    // second lookup.
    const void* closed = nullptr;
    {
        ListHarness list(new KDDefaultPlainLayout, {4}, 300, 700);
        closed = list.layout();
        EXPECT_TRUE(center.hasObserver(closed, changed)) << "an open list follows the view mode";
    }
    EXPECT_FALSE(center.hasObserver(closed, changed)) << "the closed list's layout still observes";
    KDGeneralSettings::shared().setViewMode(kTiles); // must not reach the deleted layout
    // Posted once more directly, and the queued events are run afterwards, so that a delayed
    // delivery to the deleted layout would also surface here.
    center.postNotification(changed);
    QApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Attributes and registry

TEST_F(LayoutTest, AttributesCompareMinimizedAndViewMode)
{
    const auto a = KDCollectionViewLayoutAttributes::forCell({0, 2});
    a->frame = QRectF(1, 2, 3, 4);
    a->minimized = true;
    a->viewMode = kTiles;
    // The cast shows that copy() keeps the derived class, and with it the two fields that the base
    // class lacks.
    const auto copy = std::dynamic_pointer_cast<KDCollectionViewLayoutAttributes>(a->copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->minimized);
    EXPECT_EQ(copy->viewMode, kTiles);
    EXPECT_TRUE(a->isEqual(*copy));

    // One field is changed at a time and put back before the next, so each comparison fails for a
    // single reason.
    copy->viewMode = kList;
    EXPECT_FALSE(a->isEqual(*copy));
    copy->viewMode = kTiles;
    copy->minimized = false;
    EXPECT_FALSE(a->isEqual(*copy));
    copy->minimized = true;
    copy->frame = QRectF(1, 2, 3, 5);
    EXPECT_FALSE(a->isEqual(*copy));

    // The index path and frame are the same, but this is the base class, which has no mode or
    // minimized flag to compare, so the two are not equal.
    const auto plain = ui::CollectionViewLayoutAttributes::forCell({0, 2});
    plain->frame = a->frame;
    EXPECT_FALSE(a->isEqual(*plain));
}

TEST_F(LayoutTest, LayoutsByClassName)
{
    struct Case {
        const char* name;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"KDDefaultPlainLayout", typeid(KDDefaultPlainLayout)},
        {"KDDefaultGroupedLayout", typeid(KDDefaultGroupedLayout)},
        {"KDDefaultEmptyLayout", typeid(KDDefaultEmptyLayout)},
        {"KDFavoritesLayout", typeid(KDFavoritesLayout)},
        {"KDServersLayout", typeid(KDServersLayout)},
        {"KDServersNoNetworkLayout", typeid(KDServersNoNetworkLayout)},
    };
    for (const Case& c : cases) {
        // The caller owns the new layout, so each one is deleted at the end of its round.
        std::unique_ptr<KDCollectionViewLayout> layout(
            KDCollectionViewLayout::createWithClassName(QString::fromLatin1(c.name)));
        ASSERT_NE(layout, nullptr) << c.name;
        EXPECT_EQ(typeid(*layout), c.type) << c.name;
    }
    EXPECT_EQ(KDCollectionViewLayout::createWithClassName(QStringLiteral("KDNoSuchLayout")), nullptr);
    EXPECT_EQ(KDCollectionViewLayout::createWithClassName(QString()), nullptr);

    class OwnLayout : public KDCollectionViewLayout {};
    // What is registered is a factory, not an instance; createWithClassName runs it when it is
    // asked for the name.
    KDCollectionViewLayout::registerLayoutClass(QStringLiteral("OwnLayout"), [] { return new OwnLayout; });
    std::unique_ptr<KDCollectionViewLayout> own(KDCollectionViewLayout::createWithClassName(QStringLiteral("OwnLayout")));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(typeid(*own), typeid(OwnLayout));
    // Registering late does not lose the browser's own layouts.
    std::unique_ptr<KDCollectionViewLayout> plain(
        KDCollectionViewLayout::createWithClassName(QStringLiteral("KDDefaultPlainLayout")));
    EXPECT_NE(plain, nullptr);
}

} // namespace
