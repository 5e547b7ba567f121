/*
 * Checks the layout arithmetic, text and icons of the cells shown in place of an empty list. The
 * size rules are first tested as plain numbers through KDEmptyCellMetrics, then through real
 * cells, which get an item, a widget size and layout attributes in that order before their
 * geometry is read. One test lets KDEmptyView build its own cell, and the last writes screenshots.
 * The fixture supplies solid-colour icons, so a colour check can tell which icon set was used.
 */
#include "support/TestPaths.h"
#include "CellsTestSupport.h"

#include "browser/KDDefaultEmptyCell.h"
#include "browser/KDEmptyFavoritesCell.h"
#include "browser/KDEmptyView.h"
#include "browser/KDListViewElement.h"
#include "browser/KDSimpleImageView.h"
#include "platform/ui/Label.h"
#include "support/TestHome.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace cellstest;

namespace {

// The class name stored in the row picks nothing in these tests, because they construct the cells
// themselves. That is why the favorites tests can reuse this row.
KDListViewElementPtr emptyRow(const QString& name = QStringLiteral("Empty"))
{
    return KDListViewElement::elementWithName(name, QStringLiteral("%icons%/warning.png"), nullptr,
                                              QStringLiteral("KDDefaultEmptyCell"), nullptr);
}

// Google Test builds a new fixture for each test, so a test may change the resource path without
// affecting the next one. Members are destroyed in reverse order, so m_resources puts the old path
// back before m_home goes away.
class EmptyViewsTest : public ::testing::Test {
protected:
    testsupport::TestHome m_home;
    TestResources m_resources;
};

// The calculation needs only a size, so no fixture is used. The suite has its own name because
// Google Test does not allow TEST and TEST_F in one suite.
TEST(EmptyCellMetrics, IconSideAndFontScaleBySmallerSide)
{
    // The smaller side decides, so 300 x 800 and 800 x 300 agree. From 400 up the icon stays at
    // 128, and just below that truncation already gives 127. At zero the icon still has 51 points,
    // so an unsized view never yields an empty icon.
    const struct {
        QSizeF size;
        int side;
        float fontFactor;
    } cases[] = {
        {{300, 800}, 108, 0.8f},   // trunc(128 * 0.85)
        {{800, 300}, 108, 0.8f},
        {{500, 600}, 128, 1.0f},
        {{400, 400}, 128, 1.0f},
        {{399.9, 900}, 127, 0.998f},
        {{200, 200}, 89, 0.6f},
        {{100, 300}, 70, 0.4f},
        {{0, 0}, 51, 0.2f},
        {{-50, 10}, 51, 0.2f},     // a collapsed view counts as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.size.width()).arg(c.size.height()).toStdString());
        const KDEmptyCellMetrics metrics = KDEmptyCellMetrics::forSize(c.size);
        EXPECT_EQ(metrics.side, c.side);
        EXPECT_NEAR(metrics.fontFactor, c.fontFactor, 1e-4);
        EXPECT_GE(metrics.side, 0);
        EXPECT_GT(metrics.fontFactor, 0.0f);
    }
}

TEST_F(EmptyViewsTest, DefaultEmptyCellSizesPerMode)
{
    // Font sizes are the full 25 pixels times the font factor: a 300-point side gives 25 * 0.8 =
    // 20. Mode 1 ignores the size, so 300 x 300 keeps 128 and 25 there. In the 12 x 8 case the
    // margins exceed the cell, which is where a title size could turn negative.
    const struct {
        const char* name;
        QSizeF size;
        int viewMode;
        int side;
        int fontSize;
    } cases[] = {
        {"tiles 300", {300, 600}, 2, 108, 20},
        {"list 300", {300, 600}, 3, 108, 20},
        {"tiles 500", {500, 700}, 2, 128, 25},
        {"icons small", {300, 300}, 1, 128, 25},
        {"tiles tiny", {12, 8}, 2, 52, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDDefaultEmptyCell cell;
        cell.setItem(emptyRow(), true);
        cell.resize(c.size.toSize());
        cell.applyLayoutAttributes(*attributes(c.size, c.viewMode));
        EXPECT_EQ(cell.image()->size(), QSize(c.side, c.side));
        EXPECT_EQ(cell.title()->font().pixelSize(), c.fontSize);
        EXPECT_GE(cell.title()->width(), 0);
        EXPECT_GE(cell.title()->height(), 0);
    }
}

TEST_F(EmptyViewsTest, IconAndTitleAreCentredAsOneBlock)
{
    KDDefaultEmptyCell cell;
    cell.setItem(emptyRow(), true);
    const QSizeF size(300, 500);
    cell.resize(size.toSize());
    cell.applyLayoutAttributes(*attributes(size, 2));
    const QRect image = cell.image()->geometry();
    const QRect title = cell.title()->geometry();
    // QRect::center() rounds down for even widths: x 96 to 203 has its centre at 149, hence the -
    // 1.
    EXPECT_EQ(image.center().x(), 150 - 1); // 108 wide from x 96
    EXPECT_EQ(title.x(), 15);                // 0.05 w
    EXPECT_EQ(title.width(), 270);           // trunc(0.9 w)
    // Uses top plus height because QRect::bottom() is one less than the real lower edge.
    const int gap = title.top() - (image.top() + image.height());
    EXPECT_GE(gap, 4);
    EXPECT_LE(gap, 5);
    // The block's middle is the cell's middle, within a point.
    const qreal blockMiddle = (image.top() + title.top() + title.height()) / 2.0;
    EXPECT_NEAR(blockMiddle, 250, 1.5);

    // Minimized: nothing moves.
    cell.applyLayoutAttributes(*attributes(size, 3, true));
    EXPECT_EQ(cell.image()->geometry(), image);
}

// A plain relayout only moves things. New attributes for 600 x 600 would give 128 and 25, so the
// unchanged 108 and 20 show that side and font come from the last attributes applied, while the
// icon is recentred in the new width.
TEST_F(EmptyViewsTest, LayoutOnResizeKeepsTheCurrentSideAndFont)
{
    KDDefaultEmptyCell cell;
    cell.setItem(emptyRow(QStringLiteral("Nothing here")), true);
    cell.resize(300, 600);
    cell.applyLayoutAttributes(*attributes(QSizeF(300, 600), 2));
    cell.resize(600, 600);
    cell.layoutSubviews();
    EXPECT_EQ(cell.image()->size(), QSize(108, 108));
    EXPECT_EQ(cell.title()->font().pixelSize(), 20);
    EXPECT_EQ(cell.image()->geometry().center().x(), 300 - 1);
    EXPECT_EQ(cell.title()->text(), QStringLiteral("Nothing here"));
    EXPECT_EQ(cell.accessibleName(), QStringLiteral("Nothing here"));
}

TEST_F(EmptyViewsTest, EmptyViewShowsOneFullSizeEmptyCellWithTheWarningIcon)
{
    KDEmptyView view(QRectF(0, 0, 400, 300));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.layoutIfNeeded();
    const auto cells = view.visibleCells();
    // Must stop the test on failure, since first() on an empty list is invalid.
    ASSERT_EQ(cells.size(), 1);
    auto* cell = qobject_cast<KDDefaultEmptyCell*>(cells.first());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->title()->text(), QStringLiteral("Empty"));
    EXPECT_EQ(cell->image()->iconName(), QStringLiteral("%icons%/warning.png"));
    // Red proves that the %icons% prefix was resolved to the "Quillet" set, which the pad idiom
    // selects; "Aqua" would give blue.
    EXPECT_EQ(centreColor(cell->image()->image()), kQuilletColor);
    EXPECT_EQ(QSizeF(cell->size()), view.bounds().size());
    EXPECT_FALSE(view.selected().has_value());
    EXPECT_TRUE(view.alwaysBounceVertical());
}

// The font of the character at `position` of an attributed text.
std::optional<QFont> fontAt(const ui::AttributedString& text, int position)
{
    // Walks the runs while start holds the index of the current run's first character. With runs
    // of 13 and 20 characters, position 13 is not below 13, so it falls in the second run;
    // position 33 is past the end and gives nullopt.
    int start = 0;
    for (const auto& run : text.runs()) {
        if (position < start + run.length())
            return run.font;
        start += run.length();
    }
    return std::nullopt;
}

TEST_F(EmptyViewsTest, EmptyFavoritesHintKeepsItsTwoFontSplitInEveryMode)
{
    // The row passed in is named "Empty", so finding this text shows that the cell supplies its
    // own title.
    const QString title = QStringLiteral("No Favorites");
    const struct {
        const char* name;
        QSizeF size;
        int viewMode;
        int textSize;
        int smallSize;
        int side;
    } cases[] = {
        {"icons", {300, 300}, 1, 25, 22, 128},
        {"tiles 500", {500, 700}, 2, 25, 22, 128},
        {"tiles 300", {300, 700}, 2, 20, 18, 108}, // 22 * 0.8 = 17.6
        {"list 300", {300, 700}, 3, 20, 18, 108},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDEmptyFavoritesCell cell;
        cell.setItem(emptyRow(), true);
        cell.resize(c.size.toSize());
        cell.applyLayoutAttributes(*attributes(c.size, c.viewMode));

        const ui::AttributedString text = cell.title()->attributedText();
        ASSERT_TRUE(text.string().startsWith(title + QStringLiteral("\n\n")));
        // The title has 12 characters, so index 12 is the first line break and still has the large
        // upright font. The split lies between the two line breaks: index 13 already belongs to
        // the small italic run.
        for (int position : {0, int(title.size()) - 1, int(title.size())}) {
            const auto font = fontAt(text, position);
            ASSERT_TRUE(font.has_value()) << position;
            EXPECT_EQ(font->pixelSize(), c.textSize) << position;
            EXPECT_FALSE(font->italic()) << position;
        }
        for (int position : {int(title.size()) + 1, int(text.length()) - 1}) {
            const auto font = fontAt(text, position);
            ASSERT_TRUE(font.has_value()) << position;
            EXPECT_EQ(font->pixelSize(), c.smallSize) << position;
            EXPECT_TRUE(font->italic()) << position;
        }
        EXPECT_EQ(cell.image()->size(), QSize(c.side, c.side));
        EXPECT_EQ(cell.image()->iconName(), QStringLiteral("%icons%/warning.png"));
        EXPECT_EQ(cell.accessibleName(), text.string());
    }
}

TEST_F(EmptyViewsTest, RendersTheEmptyStatesToPNG)
{
    // Replaces the fixture's solid-colour icons with the project's real ones. The shared icons
    // manager is reset after the path changes, as the fixture does, and the fixture's destructor
    // undoes both.
    foundation::Resources::setResourcePath(testpaths::sourceDir() + QStringLiteral("/resources"));
    KDIconsManager::resetShared();

    const struct {
        const char* name;
        QSizeF size;
        int viewMode;
    } modes[] = {{"icons", {700, 500}, 1}, {"tiles", {300, 450}, 2}, {"list", {250, 400}, 3}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        KDDefaultEmptyCell empty;
        empty.setItem(emptyRow(), true);
        empty.resize(mode.size.toSize());
        empty.applyLayoutAttributes(*attributes(mode.size, mode.viewMode));
        // The helper hands the cell back to its former parent before its backdrop is destroyed;
        // otherwise the backdrop would delete this stack object as its child. The mode in the name
        // keeps the screenshots from overwriting each other.
        const QImage emptyShot = renderToScreenshot(&empty, QStringLiteral("KDDefaultEmptyCell-%1").arg(QLatin1String(mode.name)));
        EXPECT_EQ(emptyShot.size(), mode.size.toSize());
        EXPECT_TRUE(hasContent(emptyShot));

        KDEmptyFavoritesCell favorites;
        favorites.setItem(KDListViewElement::elementWithName(QString(), QStringLiteral("%icons%/favorites.png"),
                                                             nullptr, QStringLiteral("KDEmptyFavoritesCell"), nullptr),
                          true);
        favorites.resize(mode.size.toSize());
        favorites.applyLayoutAttributes(*attributes(mode.size, mode.viewMode));
        const QImage favoritesShot =
            renderToScreenshot(&favorites, QStringLiteral("KDEmptyFavoritesCell-%1").arg(QLatin1String(mode.name)));
        EXPECT_TRUE(hasContent(favoritesShot));
    }
}

} // namespace
