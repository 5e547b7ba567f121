/*
 * Tests a search bar with an optional more button: where both sit for a given size and right
 * inset, what the button's menu holds and runs, how a fresh bar looks, and how the keyboard
 * reaches the menu. The commands come from a fixture whose closures share one flag, one counter
 * and one log, so a test can change the state between two views and see which titles and handlers
 * were used. Geometry is read straight after a resize or an inset change, with no event loop turn
 * in between.
 */
#include "browser/KDSearchView.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Two commands whose titles follow a flag, as the browse commands' show/hide
// entries do, and which count how often they are asked and run.
struct CommandsFixture {
    bool filesShown = true;
    // Shared by both title closures, so building one menu from the two commands adds 2.
    int nameCalls = 0;
    QStringList ran;

    // Each call makes new command objects, but their closures capture this fixture by pointer. The
    // fixture therefore has to be declared before the views that use it, so that it is destroyed
    // after them.
    QList<KDSearchViewCommandPtr> commands()
    {
        return {
            std::make_shared<KDSearchViewCommand>(
                QStringLiteral("magnifyingglass"),
                [this] {
                    ++nameCalls;
                    return filesShown ? QStringLiteral("Hide (Files)") : QStringLiteral("Show (Files)");
                },
                [this] {
                    ran.append(QStringLiteral("files"));
                    filesShown = !filesShown;
                }),
            std::make_shared<KDSearchViewCommand>(
                QStringLiteral("no.such.symbol"),
                [this] {
                    ++nameCalls;
                    return QStringLiteral("Hide (iTunes)");
                },
                [this] { ran.append(QStringLiteral("itunes")); }),
        };
    }
};

QString screenshotDir()
{
    // mkpath() also succeeds when the directory is already there. Its result is dropped here; a
    // directory that could not be made shows up as a failed save in the screenshot test.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST(SearchViewLayout, WithoutExtraCommandsTheBarSpansTheWidthLessTheInset)
{
    struct Case {
        qreal inset;
        int barWidth;
    };
    // W = 300: the bar loses the right inset, at most 30.
    for (const Case c : {Case{0, 300}, Case{10, 290}, Case{30, 270}, Case{44, 270}}) {
        SCOPED_TRACE(c.inset);
        KDSearchView view;
        view.resize(300, 38);
        view.show(); // resize events reach shown widgets
        // Set after the view is shown and sized, so the setter itself has to lay the bar out
        // again. With an inset of 44 the cap of 30 applies: 300 - 30 = 270.
        view.setSafeAreaRightInset(c.inset);
        EXPECT_EQ(view.moreButton(), nullptr);
        EXPECT_EQ(view.menu(), nullptr);
        ASSERT_NE(view.searchBar(), nullptr);
        EXPECT_EQ(view.searchBar()->parentWidget(), &view);
        EXPECT_EQ(view.searchBar()->geometry(), QRect(0, 0, c.barWidth, 38));
    }
    // An empty list of commands is the same as none.
    KDSearchView empty(QList<KDSearchViewCommandPtr>{});
    EXPECT_EQ(empty.moreButton(), nullptr);
}

TEST(SearchViewLayout, WithExtraCommandsASquareMoreButtonSitsAtTheRight)
{
    CommandsFixture fixture;
    struct Case {
        qreal inset;
        int buttonX;
    };
    // W = 300, H = 38: button at W - min(R, 20) - H, the bar ends 3 before it.
    for (const Case c : {Case{0, 262}, Case{10, 252}, Case{20, 242}, Case{44, 242}}) {
        SCOPED_TRACE(c.inset);
        KDSearchView view(fixture.commands());
        view.resize(300, 38);
        view.show();
        // The cap is 20 here, not the 30 used without a button. An inset of 44 gives x = 300 - 20
        // - 38 = 242 and a bar 239 wide.
        view.setSafeAreaRightInset(c.inset);
        ASSERT_NE(view.moreButton(), nullptr);
        EXPECT_EQ(view.moreButton()->geometry(), QRect(c.buttonX, 0, 38, 38));
        EXPECT_EQ(view.searchBar()->geometry(), QRect(0, 0, c.buttonX - 3, 38));
    }
}

TEST(SearchViewLayout, FollowsResizes)
{
    CommandsFixture fixture;
    KDSearchView view(fixture.commands());
    view.show();
    // Resized while shown, and with no inset set. The button's side follows the new height: x =
    // 500 - 44 = 456, and the bar ends at 453.
    view.resize(500, 44);
    EXPECT_EQ(view.moreButton()->geometry(), QRect(456, 0, 44, 44));
    EXPECT_EQ(view.searchBar()->geometry(), QRect(0, 0, 453, 44));
}

TEST(SearchViewLayout, TinyViewsGiveNoNegativeSizes)
{
    CommandsFixture fixture;
    for (const QSize size : {QSize(0, 0), QSize(10, 38), QSize(40, 38), QSize(1, 1)}) {
        SCOPED_TRACE(size.width());
        for (bool withCommands : {false, true}) {
            KDSearchView view(withCommands ? fixture.commands() : QList<KDSearchViewCommandPtr>{});
            view.show();
            view.resize(size);
            // An inset past both caps makes the plain sums negative: at width 10 with the button,
            // 10 - 20 - 38 = -48 for its x, and 10 - 30 = -20 for the bar's width without it. The
            // sizes have to be clamped at 0.
            view.setSafeAreaRightInset(44);
            EXPECT_GE(view.searchBar()->width(), 0);
            EXPECT_GE(view.searchBar()->height(), 0);
            if (view.moreButton()) {
                EXPECT_GE(view.moreButton()->width(), 0);
                EXPECT_EQ(view.moreButton()->width(), view.moreButton()->height());
            }
            view.grab(); // paints without trouble
        }
    }
}

TEST(SearchViewMenu, OneActionPerCommandTitledWhenTheMenuIsBuilt)
{
    CommandsFixture fixture;
    KDSearchView view(fixture.commands());
    ui::Button* more = view.moreButton();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->menu(), view.menu());
    EXPECT_TRUE(more->showsMenuAsPrimaryAction());
    EXPECT_FALSE(more->image().isNull()); // the "ellipsis.circle" symbol

    const QList<QAction*> actions = view.menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Hide (Files)"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Hide (iTunes)"));
    // One call per command: reading text() above did not ask the closures again. This has to be
    // checked before the second view is built, since that asks for the titles once more.
    EXPECT_EQ(fixture.nameCalls, 2);
    // The symbol named by the command's icon; none when there is no such symbol.
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_TRUE(actions[1]->icon().isNull());

    // A state change shows in the next menu built, not in this one.
    fixture.filesShown = false;
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Hide (Files)"));
    KDSearchView rebuilt(fixture.commands());
    EXPECT_EQ(rebuilt.menu()->actions().at(0)->text(), QStringLiteral("Show (Files)"));
}

TEST(SearchViewMenu, ChoosingAnEntryRunsItsHandlerOnly)
{
    CommandsFixture fixture;
    KDSearchView view(fixture.commands());
    const QList<QAction*> actions = view.menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(fixture.ran.isEmpty());

    // The second entry goes first, so handlers attached to the wrong entries would show in the
    // order of the log. trigger() runs the handler before it returns, which lets the log be read
    // at once.
    actions[1]->trigger();
    EXPECT_EQ(fixture.ran, QStringList{QStringLiteral("itunes")});
    actions[0]->trigger();
    EXPECT_EQ(fixture.ran, (QStringList{QStringLiteral("itunes"), QStringLiteral("files")}));
    EXPECT_FALSE(fixture.filesShown);
}

TEST(SearchViewMenu, CommandsWithoutBlocksAreHarmless)
{
    // Title and handler are both null: the entry must still appear, with an empty title. The
    // trigger() at the end has no check after it; the test passes by getting through that call.
    auto command = std::make_shared<KDSearchViewCommand>(QStringLiteral("ellipsis.circle"), nullptr, nullptr);
    KDSearchView view({command});
    ASSERT_NE(view.menu(), nullptr);
    ASSERT_EQ(view.menu()->actions().size(), 1);
    EXPECT_TRUE(view.menu()->actions().at(0)->text().isEmpty());
    view.menu()->actions().at(0)->trigger();
}

TEST(SearchViewBar, CreatedInTheListLook)
{
    // The bar is handed over without a parent, so the caller owns it; the unique_ptr deletes it
    // here.
    std::unique_ptr<ui::SearchBar> bar(KDSearchView::createSearchBar());
    EXPECT_EQ(bar->size(), QSize(200, 44));
    EXPECT_EQ(bar->textColor(), QColor(Qt::white));
    EXPECT_EQ(bar->tintColor(), QColor(Qt::white));
    EXPECT_FALSE(bar->showsCancelButton());
    EXPECT_EQ(bar->backgroundColor(), QColor::fromRgbF(1, 1, 1, 0.1));
    EXPECT_DOUBLE_EQ(bar->cornerRadius(), 10);
    EXPECT_EQ(bar->searchIconTintColor(), QColor::fromRgbF(1, 1, 1, 0.5));
    EXPECT_FALSE(bar->clearIcon().isNull()); // "xmark.circle.fill"
}

TEST(SearchViewScreenshots, RendersWithAndWithoutTheMoreButton)
{
    CommandsFixture fixture;
    struct Shot {
        const char* name;
        bool withCommands;
    };
    for (const Shot s : {Shot{"search-view.png", false}, Shot{"search-view-more.png", true}}) {
        QWidget ground;
        ground.resize(420, 54);
        // Without this a child widget's ground would not be filled from the palette. The bar's own
        // fill is white at a tenth opacity, so it needs a dark colour behind it to be seen.
        ground.setAutoFillBackground(true);
        QPalette palette = ground.palette();
        palette.setColor(QPalette::Window, QColor(28, 40, 70));
        ground.setPalette(palette);
        auto* view = new KDSearchView(s.withCommands ? fixture.commands() : QList<KDSearchViewCommandPtr>{}, &ground);
        // Leaves a margin of 5 at the left and right (5 + 410 + 5 = 420) and 8 above and below (8
        // + 38 + 8 = 54). The ground owns the view and deletes it at the end of each pass.
        view->setGeometry(5, 8, 410, 38);
        view->searchBar()->setPlaceholder(QStringLiteral("Search"));
        const QImage image = ground.grab().toImage();
        const QString path = screenshotDir() + QLatin1Char('/') + QString::fromUtf8(s.name);
        // Only the saving is asserted; the pixels are not compared with anything.
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }
}

// The more button from the keyboard: Tab goes from the search field to it,
// it names itself on hover, and Return opens its menu.
TEST(SearchViewKeyboard, TabReachesTheMoreButtonWhichOpensItsMenuOnReturn)
{
    CommandsFixture fixture;
    KDSearchView view(fixture.commands());
    view.resize(300, 38);
    view.show();
    // Keyboard focus is only given inside the active window, so the test waits for activation
    // before it sets the focus.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_NE(view.moreButton(), nullptr);
    EXPECT_EQ(view.moreButton()->toolTip(), QStringLiteral("More"));
    view.searchBar()->textField()->setFocus(Qt::TabFocusReason);
    // Sent to the window, not to a widget, so the key goes to whatever has the focus and the real
    // Tab order is followed.
    QTest::keyClick(view.windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(view.moreButton()->hasFocus());
    QTest::keyClick(view.windowHandle(), Qt::Key_Return);
    ASSERT_NE(view.menu(), nullptr);
    // Checked right after the key click returns, so the menu has to open without blocking the
    // caller.
    EXPECT_TRUE(view.menu()->isVisible());
    view.menu()->close();
}
