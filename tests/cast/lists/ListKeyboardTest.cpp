// The browser's lists from the keyboard, driven by keys sent to the shown
// window as the system sends them (to the widget holding the keyboard, then
// up through the parents that leave them): a visible focus ring on one row,
// arrows (across the columns of a grid too), Home, End and the page keys,
// Return, Enter and Space as a click, the Menu key and Shift+F10 as a
// right-click, letters jumping to rows; a wheel notch scrolls three rows and
// the scroll indicator can be dragged.
#include "cast/lists/ListScreenTestSupport.h"
#include "browser/CellsTestSupport.h"

#include "browser/KDCollectionView.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDSearchView.h"
#include "cast/KDRenderersList.h"
#include "model/KNAlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDGeneralSettings.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace cellstest;
using namespace listtest;

namespace {

KDListViewElementPtr openRow(const QString& name, const KDCommandPtr& open)
{
    return KDListViewElement::elementWithName(name, QStringLiteral("%icons%/file.png"), true, nullptr, nullptr,
                                              QStringLiteral("KDDefaultCell"), open, {});
}

class BatchLoader : public KDPlainLoader {
public:
    using KDPlainLoader::addItems;
    using KDPlainLoader::updateResult;
    void start() override {}
};

// The shown window both lists sit in, holding the keyboard.
class ListKeyboardTest : public ::testing::Test {
protected:
    ListKeyboardTest()
    {
        ui::Animation::setAnimationsEnabled(false);
        KDRenderersList::resetShared();
        KDGeneralSettings::resetShared();
        KDDLNASettings::resetShared();
        KDRenderersList::shared().setCurrentRenderer(target);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        window.widget()->activateWindow();
        m_interval = QApplication::keyboardInputInterval();
    }
    ~ListKeyboardTest() override
    {
        QApplication::setKeyboardInputInterval(m_interval);
        plain.reset();
        grouped.reset();
        ui::Application::setKeyWindow(nullptr);
        KDRenderersList::resetShared();
        KDGeneralSettings::resetShared();
        KDDLNASettings::resetShared();
        ui::Animation::setAnimationsEnabled(true);
    }

    // A plain list of `names` (given in their sorted order), each row
    // opening a column; sorted lists have an alphabet index.
    void openPlain(const QStringList& names, int height = 500, bool sorted = true)
    {
        KDGeneralSettings::shared().setViewMode(3);
        loader->setAllowSorting(sorted);
        plain = std::make_unique<KDPlainCollectionViewHolder>(QRectF(0, 0, 600, height), loader,
                                                              QList<KDSearchViewCommandPtr>{}, root->view());
        plain->setHierarchyDelegate(&stack);
        plain->show();
        QList<KDListViewElementPtr> rows;
        for (const QString& name : names)
            rows.append(openRow(name, open));
        loader->addItems(rows);
        // Loaded: no waiting row after the last one.
        loader->updateResult(KDLoaderResultDone);
        list = plain->collectionView();
        takeKeyboard();
    }

    // Icons of two sections in a grid.
    void openGrouped(const QList<QStringList>& sections)
    {
        KDGeneralSettings::shared().setViewMode(1);
        QList<KDLoaderSectionPtr> made;
        for (const QStringList& names : sections) {
            QList<KDListViewElementPtr> rows;
            for (const QString& name : names)
                rows.append(openRow(name, open));
            made.append(KDLoaderSection::sectionWithItems(rows));
        }
        groupedLoader->result = KDGroupedResult::resultWithSections(made, QStringLiteral("KDFavoritesLayout"));
        grouped = std::make_unique<KDGroupedCollectionViewHolder>(QRectF(0, 0, 1000, 700), groupedLoader,
                                                                  root->view());
        grouped->setHierarchyDelegate(&stack);
        grouped->show();
        list = grouped->collectionView();
        takeKeyboard();
    }

    void takeKeyboard()
    {
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        list->layoutIfNeeded();
        // Reached by Tab, as a keyboard user does.
        list->clearFocus();
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->hasFocus());
        list->layoutIfNeeded();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.widget()->windowHandle(), key, modifiers);
        list->layoutIfNeeded();
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window.widget()->windowHandle(), c.toLatin1());
        list->layoutIfNeeded();
    }

    QWidget* ring() const { return list->contentWidget()->findChild<QWidget*>(QStringLiteral("CollectionViewFocusRing")); }

    // The row the ring is drawn around, as the user sees it: a shown cell
    // the ring outlines.
    std::optional<ui::IndexPath> ringed() const
    {
        QWidget* r = ring();
        if (!r || !r->isVisible())
            return std::nullopt;
        for (const ui::IndexPath& ip : list->indexPathsForVisibleItems()) {
            ui::CollectionViewCell* cell = list->cellForItemAtIndexPath(ip);
            if (cell && cell->isVisible() && cell->geometry() == r->geometry())
                return ip;
        }
        return std::nullopt;
    }
    // The ringed row lies wholly in sight.
    bool ringedInSight() const
    {
        const std::optional<ui::IndexPath> ip = ringed();
        if (!ip)
            return false;
        const QRect cell = list->cellForItemAtIndexPath(*ip)->geometry();
        return list->bounds().toAlignedRect().contains(cell);
    }
    // Brings the ring to `ip` as the user would: Home, then down to its
    // row and along it.
    void walkTo(const ui::IndexPath& ip)
    {
        press(Qt::Key_Home);
        const QRectF goal = list->layoutAttributesForItemAtIndexPath(ip)->frame;
        for (int i = 0; i < 200 && ringed() && ringed() != ip; ++i) {
            const QRectF here = list->layoutAttributesForItemAtIndexPath(*ringed())->frame;
            press(goal.top() >= here.bottom() - 1 ? Qt::Key_Down
                  : goal.bottom() <= here.top() + 1 ? Qt::Key_Up
                  : goal.left() > here.left() ? Qt::Key_Right
                                              : Qt::Key_Left);
        }
        ASSERT_EQ(ringed(), ip);
    }
    KNAlertController* sheet() const { return qobject_cast<KNAlertController*>(root->presentedViewController()); }

    testsupport::TestHome m_home;
    TestResources m_resources;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    std::shared_ptr<ScriptedRenderer> target = std::make_shared<ScriptedRenderer>(QStringLiteral("uuid:keys-tv"));
    std::shared_ptr<BatchLoader> loader = std::make_shared<BatchLoader>();
    struct ScriptedLoader : KDGroupedLoader {
        KDGroupedResultPtr getItems() override { return result; }
        KDGroupedResultPtr result;
    };
    std::shared_ptr<ScriptedLoader> groupedLoader = std::make_shared<ScriptedLoader>();
    RecordingCommandPtr open = command(KDCommandTypeOpen);
    RecordingStack stack;
    std::unique_ptr<KDPlainCollectionViewHolder> plain;
    std::unique_ptr<KDGroupedCollectionViewHolder> grouped;
    ui::CollectionView* list = nullptr;

private:
    int m_interval = 400;
};

QStringList lettered(const QString& letters, int each)
{
    QStringList names;
    for (const QChar letter : letters)
        for (int i = 1; i <= each; ++i)
            names.append(QStringLiteral("%1%2.mkv").arg(letter).arg(i, 2, 10, QLatin1Char('0')));
    return names;
}

} // namespace

// ------------------------------------------------------------------ moving

struct MoveCase {
    const char* name;
    bool grid;              // the grouped icons grid, else the plain list
    ui::IndexPath from;
    Qt::Key key;
    // The row the ring ends on; in the grid, a function of the columns.
    std::function<ui::IndexPath(int columns)> to;
};

class ListKeyboardMoves : public ListKeyboardTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ListKeyboardMoves, TheRingMovesToTheRowTheKeyNamesAndStaysInSight)
{
    const MoveCase& c = GetParam();
    if (c.grid)
        openGrouped({lettered(QStringLiteral("ab"), 7), lettered(QStringLiteral("c"), 5)});
    else
        openPlain(lettered(QStringLiteral("abcd"), 10));
    // The list holding the keyboard shows its ring at once.
    ASSERT_NE(ring(), nullptr) << "no focus ring";
    ASSERT_TRUE(ringed().has_value());

    // Columns of the grid: items on the first row.
    int columns = 1;
    if (c.grid) {
        const QRect first = list->cellForItemAtIndexPath(ui::IndexPath{0, 0})->geometry();
        while (auto* next = list->cellForItemAtIndexPath(ui::IndexPath{0, columns})) {
            if (next->geometry().top() != first.top())
                break;
            ++columns;
        }
        ASSERT_GE(columns, 3) << "the test wants a grid";
        ASSERT_LT(columns, 14);
    }
    walkTo(c.from);
    press(c.key);
    EXPECT_EQ(ringed(), c.to(columns));
    EXPECT_TRUE(ringedInSight());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ListKeyboardMoves,
    ::testing::Values(
        MoveCase{"DownOneRow", false, {0, 0}, Qt::Key_Down, [](int) { return ui::IndexPath{0, 1}; }},
        MoveCase{"UpOneRow", false, {0, 5}, Qt::Key_Up, [](int) { return ui::IndexPath{0, 4}; }},
        MoveCase{"UpAtTheTopStays", false, {0, 0}, Qt::Key_Up, [](int) { return ui::IndexPath{0, 0}; }},
        MoveCase{"RightInAListStays", false, {0, 3}, Qt::Key_Right, [](int) { return ui::IndexPath{0, 3}; }},
        MoveCase{"EndToTheLastRow", false, {0, 2}, Qt::Key_End, [](int) { return ui::IndexPath{0, 39}; }},
        MoveCase{"HomeToTheFirstRow", false, {0, 30}, Qt::Key_Home, [](int) { return ui::IndexPath{0, 0}; }},
        MoveCase{"DownPastTheBottomScrolls", false, {0, 20}, Qt::Key_Down, [](int) { return ui::IndexPath{0, 21}; }},
        MoveCase{"GridRightOneColumn", true, {0, 0}, Qt::Key_Right, [](int) { return ui::IndexPath{0, 1}; }},
        MoveCase{"GridDownOneRowSameColumn", true, {0, 1}, Qt::Key_Down, [](int n) { return ui::IndexPath{0, 1 + n}; }},
        MoveCase{"GridUpOneRowSameColumn", true, {0, 1}, Qt::Key_Up, [](int) { return ui::IndexPath{0, 1}; }},
        MoveCase{"GridDownIntoTheNextSection", true, {0, 13}, Qt::Key_Down,
                 [](int n) { return ui::IndexPath{1, std::min(13 % n, 4)}; }},
        MoveCase{"GridEnd", true, {0, 0}, Qt::Key_End, [](int) { return ui::IndexPath{1, 4}; }},
        MoveCase{"GridHome", true, {1, 2}, Qt::Key_Home, [](int) { return ui::IndexPath{0, 0}; }}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(ListKeyboardTest, TheGridsColumnsEndWhereTheRowDoes)
{
    openGrouped({lettered(QStringLiteral("ab"), 7), lettered(QStringLiteral("c"), 5)});
    ASSERT_TRUE(ringed().has_value());
    // Right to the end of the first row, and once more: the ring stays.
    std::optional<ui::IndexPath> before;
    for (int i = 0; i < 20 && ringed() != before; ++i) {
        before = ringed();
        press(Qt::Key_Right);
    }
    ASSERT_TRUE(before.has_value());
    const QRect first = list->cellForItemAtIndexPath(ui::IndexPath{0, 0})->geometry();
    EXPECT_EQ(list->cellForItemAtIndexPath(*before)->geometry().top(), first.top());
    EXPECT_GT(before->item, 1);
    // Up from the first row and Left from its first item stay too.
    press(Qt::Key_Home);
    press(Qt::Key_Up);
    press(Qt::Key_Left);
    EXPECT_EQ(ringed(), (ui::IndexPath{0, 0}));
}

TEST_F(ListKeyboardTest, PageKeysMoveAboutAPageAndTheRingIsDrawn)
{
    openPlain(lettered(QStringLiteral("abcd"), 10));
    ASSERT_NE(ring(), nullptr) << "no focus ring";
    const int rowHeight = list->cellForItemAtIndexPath(ui::IndexPath{0, 1})->y()
        - list->cellForItemAtIndexPath(ui::IndexPath{0, 0})->y();
    const int rowsInSight = list->viewport()->height() / rowHeight;
    ASSERT_GT(rowsInSight, 4);

    press(Qt::Key_Home);
    press(Qt::Key_PageDown);
    ASSERT_TRUE(ringed().has_value());
    const int down = ringed()->item;
    EXPECT_GE(down, rowsInSight - 2);
    EXPECT_LE(down, rowsInSight);
    EXPECT_TRUE(ringedInSight());
    press(Qt::Key_PageDown);
    EXPECT_GE(ringed()->item, down + rowsInSight - 2);
    EXPECT_TRUE(ringedInSight());
    press(Qt::Key_PageUp);
    EXPECT_EQ(ringed()->item, down);
    EXPECT_TRUE(ringedInSight());
    press(Qt::Key_End);
    press(Qt::Key_PageDown);
    EXPECT_EQ(ringed()->item, 39);

    // Drawn in the highlight colour around the row, over its cell.
    const QRect r = ring()->geometry();
    const QImage image = list->viewport()->grab().toImage();
    const QPoint edge = list->contentWidget()->mapTo(list->viewport(), QPoint(r.left() + 1, r.center().y()));
    const QColor drawn = image.pixelColor(edge * image.devicePixelRatio());
    const QColor highlight = ring()->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_LT(std::abs(drawn.red() - highlight.red()) + std::abs(drawn.green() - highlight.green())
                  + std::abs(drawn.blue() - highlight.blue()),
              90)
        << drawn.name().toStdString();
    renderToScreenshot(plain.get(), QStringLiteral("list-keyboard-focus-ring"));

    // Without the keyboard the ring goes.
    plain->searchView()->searchBar()->textField()->setFocus();
    EXPECT_FALSE(ring()->isVisible());
}

TEST_F(ListKeyboardTest, AClickHidesTheRingAndTheFirstArrowShowsItOnTheClickedRow)
{
    openPlain(lettered(QStringLiteral("ab"), 6));
    ASSERT_TRUE(ringed().has_value());
    QWidget* cell = list->cellForItemAtIndexPath(ui::IndexPath{0, 4});
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    ASSERT_EQ(stack.names, QStringList{QStringLiteral("a05.mkv")});
    EXPECT_TRUE(list->hasFocus());
    EXPECT_FALSE(ring()->isVisible()) << "a mouse user sees no ring";
    press(Qt::Key_Down);
    EXPECT_EQ(ringed(), (ui::IndexPath{0, 4}));
    press(Qt::Key_Down);
    EXPECT_EQ(ringed(), (ui::IndexPath{0, 5}));
}

// A list opened from the keyboard holds it while its rows still load (a
// server's folder): the ring starts on the first row once they come, not on
// the row that took the waiting row's place; a row the user moved to stays.
TEST_F(ListKeyboardTest, AListThatLoadsWhileHoldingTheKeyboardRingsItsFirstRowUntilTheUserMoves)
{
    KDGeneralSettings::shared().setViewMode(3);
    loader->setAllowSorting(false);
    plain = std::make_unique<KDPlainCollectionViewHolder>(QRectF(0, 0, 600, 500), loader,
                                                          QList<KDSearchViewCommandPtr>{}, root->view());
    plain->setHierarchyDelegate(&stack);
    plain->show();
    list = plain->collectionView();
    takeKeyboard();
    press(Qt::Key_Down); // the first key shows the ring, on the waiting row
    ASSERT_TRUE(ringed().has_value());

    const auto batch = [&](const QStringList& names) {
        QList<KDListViewElementPtr> rows;
        for (const QString& name : names)
            rows.append(openRow(name, open));
        loader->addItems(rows);
        list->layoutIfNeeded();
    };
    batch({QStringLiteral("Movies"), QStringLiteral("Music")});
    EXPECT_EQ(ringed(), (ui::IndexPath{0, 0})) << "while the rest loads";
    batch({QStringLiteral("Pictures")});
    loader->updateResult(KDLoaderResultDone);
    list->layoutIfNeeded();
    EXPECT_EQ(ringed(), (ui::IndexPath{0, 0})) << "once loaded";
    press(Qt::Key_Return);
    EXPECT_EQ(stack.names, QStringList{QStringLiteral("Movies")});

    // Moved by the user while rows still come: the ring stays on that row.
    stack.names.clear();
    loader->updateResult(KDLoaderResultLoading);
    press(Qt::Key_Down);
    ASSERT_EQ(ringed(), (ui::IndexPath{0, 1}));
    batch({QStringLiteral("Videos")});
    loader->updateResult(KDLoaderResultDone);
    list->layoutIfNeeded();
    EXPECT_EQ(ringed(), (ui::IndexPath{0, 1}));
}

// ------------------------------------------------------------------ opening and commands

struct OpenCase {
    const char* name;
    bool grid;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool commands;   // opens the row's commands (else the row itself)
};

class ListKeyboardOpens : public ListKeyboardTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ListKeyboardOpens, TheFocusedRowOpensAsAClickOrOffersItsCommandsAsARightClick)
{
    const OpenCase& c = GetParam();
    if (c.grid)
        openGrouped({lettered(QStringLiteral("ab"), 7), lettered(QStringLiteral("c"), 5)});
    else
        openPlain(lettered(QStringLiteral("abcd"), 10));
    const ui::IndexPath target = c.grid ? ui::IndexPath{1, 2} : ui::IndexPath{0, 12};
    const QString name = c.grid ? QStringLiteral("c03.mkv") : QStringLiteral("b03.mkv");
    walkTo(target);

    press(c.key, c.modifiers);
    if (c.commands) {
        KNAlertController* shown = sheet();
        ASSERT_NE(shown, nullptr) << "no commands";
        EXPECT_EQ(shown->title(), name);
        EXPECT_EQ(shown->preferredStyle(), ui::AlertController::StyleActionSheet);
        EXPECT_TRUE(stack.names.isEmpty()) << "the row itself must not open";
        root->dismissViewControllerAnimated(false);
        return;
    }
    EXPECT_EQ(sheet(), nullptr);
    ASSERT_EQ(stack.names, QStringList{name});
    // The same as a click on that row.
    QWidget* cell = list->cellForItemAtIndexPath(target);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    EXPECT_EQ(stack.names, (QStringList{name, name}));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ListKeyboardOpens,
    ::testing::Values(OpenCase{"ReturnInAList", false, Qt::Key_Return, Qt::NoModifier, false},
                      OpenCase{"EnterInAList", false, Qt::Key_Enter, Qt::KeypadModifier, false},
                      OpenCase{"SpaceInAList", false, Qt::Key_Space, Qt::NoModifier, false},
                      OpenCase{"ReturnInAGrid", true, Qt::Key_Return, Qt::NoModifier, false},
                      OpenCase{"MenuKeyInAList", false, Qt::Key_Menu, Qt::NoModifier, true},
                      OpenCase{"ShiftF10InAList", false, Qt::Key_F10, Qt::ShiftModifier, true},
                      OpenCase{"MenuKeyInAGrid", true, Qt::Key_Menu, Qt::NoModifier, true},
                      OpenCase{"ShiftF10InAGrid", true, Qt::Key_F10, Qt::ShiftModifier, true}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(ListKeyboardTest, TheMenuKeysContextRequestAndItsOwnPressOpenTheCommandsOnce)
{
    // On X11 the Menu key arrives as a keyboard context-menu request and
    // then as the key itself.
    openPlain(lettered(QStringLiteral("ab"), 5));
    walkTo(ui::IndexPath{0, 6});
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list, &request);
    KNAlertController* shown = sheet();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), QStringLiteral("b02.mkv"));
    QKeyEvent menu(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
    QApplication::sendEvent(list, &menu);
    EXPECT_EQ(sheet(), shown) << "one sheet only";
    root->dismissViewControllerAnimated(false);
}

// ------------------------------------------------------------------ letters

TEST_F(ListKeyboardTest, LettersJumpToTheRowsStartingWithThemInListsAndGrids)
{
    struct Case {
        const char* name;
        bool grid;
        int interval;                 // the keyboard input interval, ms
        QString typed;
        ui::IndexPath to;
    };
    const QList<Case> cases{
        {"letter", false, 0, QStringLiteral("c"), {0, 20}},
        {"same letter again goes on", false, 0, QStringLiteral("cc"), {0, 21}},
        {"upper case", false, 0, QStringLiteral("D"), {0, 30}},
        {"a typed name", false, 5000, QStringLiteral("b07"), {0, 16}},
        {"no such row stays", false, 0, QStringLiteral("z"), {0, 0}},
        {"grid letter", true, 0, QStringLiteral("c"), {1, 0}},
        {"grid same letter again", true, 0, QStringLiteral("bbb"), {0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plain.reset();
        grouped.reset();
        loader = std::make_shared<BatchLoader>();
        if (c.grid)
            openGrouped({lettered(QStringLiteral("ab"), 7), lettered(QStringLiteral("c"), 5)});
        else
            openPlain(lettered(QStringLiteral("abcd"), 10));
        press(Qt::Key_Home);
        QApplication::setKeyboardInputInterval(c.interval);
        type(c.typed);
        EXPECT_EQ(ringed(), c.to);
        EXPECT_TRUE(ringedInSight());
        // The letters went to the list, not into the search field.
        if (plain) {
            EXPECT_TRUE(plain->searchView()->searchBar()->textField()->text().isEmpty());
        }
    }
}

// ------------------------------------------------------------------ wheel and indicator

TEST_F(ListKeyboardTest, AWheelNotchScrollsThreeRowsAndTheIndicatorDrags)
{
    // Without an alphabet index over the right edge.
    openPlain(lettered(QStringLiteral("abcdefgh"), 10), 500, false);
    const int rowHeight = list->cellForItemAtIndexPath(ui::IndexPath{0, 1})->y()
        - list->cellForItemAtIndexPath(ui::IndexPath{0, 0})->y();
    ASSERT_GT(rowHeight, 20);

    const QPointF at(200, 200);
    QWheelEvent notch(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &notch);
    EXPECT_EQ(list->contentOffset().y(), 3 * rowHeight);

    // The indicator shows while the content moves; dragging its bar scrolls.
    QWidget* indicator = nullptr;
    for (QWidget* w : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != list->viewport() && w->isVisible() && w->width() < 20)
            indicator = w;
    }
    ASSERT_NE(indicator, nullptr);
    // The bar's middle: the darkest pixel down the strip's right part.
    const QImage strip = indicator->grab().toImage();
    int barY = -1;
    for (int y = 0; y < strip.height() && barY < 0; ++y) {
        if (strip.pixelColor(strip.width() - 4, y).alpha() > 40)
            barY = y + 10;
    }
    ASSERT_GE(barY, 0) << "no bar drawn";
    QWindow* handle = window.widget()->windowHandle();
    const auto inWindow = [&](int y) {
        return indicator->mapTo(window.widget(), QPoint(indicator->width() - 3, y));
    };
    const qreal before = list->contentOffset().y();
    QTest::mousePress(handle, Qt::LeftButton, {}, inWindow(barY));
    QTest::mouseMove(handle, inWindow(barY + 60));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, inWindow(barY + 60));
    EXPECT_GT(list->contentOffset().y(), before + 60) << "content moves faster than the bar";
    EXPECT_TRUE(stack.names.isEmpty()) << "a drag on the bar opens no row";

    // Dragged to the bottom, the list is at its end.
    const int again = barY + 60;
    QTest::mousePress(handle, Qt::LeftButton, {}, inWindow(again));
    QTest::mouseMove(handle, inWindow(again + 2000));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, inWindow(again + 2000));
    EXPECT_EQ(list->contentOffset().y(), list->contentSize().height() - list->viewport()->height());
}
