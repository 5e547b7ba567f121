// The main screen from the keyboard: Tab goes from the top column's list to
// the toolbar's buttons, each showing the ring, and Return or Space presses
// one; in a pushed column Tab goes through its list, search field and "•••"
// before the toolbar and comes round (never to a row's own "•••"), Shift+Tab
// the other way, an empty column included; a popover opened from the toolbar
// gives the keyboard back when it closes; Settings works from the keyboard
// (Space and Return turn the switch of the focused row, "‹ Back" and "✓" take
// Tab with the ring and answer Return, Escape, BackSpace and Alt+Left go back
// one screen and Escape at the root closes); after a click on a toolbar button
// the keys work on the column at once (a click where no control takes the
// keyboard left it on the window itself), and its ring shows only after a
// key; the toolbar's buttons name their actions on hover when they show icons
// alone; Ctrl+Q closes the application's window as its close button does,
// wherever the keyboard is.
#include "app/KDAppDelegate.h"
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDToolbar.h"
#include "app/KDToolbarButton.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDSearchView.h"
#include "library/KDFavoritesCommand.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "player/music/KDLocalPlaylistsCommand.h"
#include "settings/KDGeneralSettings.h"
#include "settings/KDSettingsTableViewController.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "support/BackKeys.h"
#include "support/FocusRing.h"
#include "support/PrivateBus.h"
#include "support/TestHome.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace {

class MainScreenKeyboardTest : public ::testing::Test {
protected:
    // The screen's remote commands register on a private session bus.
    static void SetUpTestSuite()
    {
        bus = new testsupport::PrivateBus;
        if (bus->start())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }
    static void TearDownTestSuite()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        delete bus;
        bus = nullptr;
    }
    static inline testsupport::PrivateBus* bus = nullptr;

    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDMainViewController::setSafeAreaInsets({});
        KDMainViewController::setInterfaceOrientation(KDMainViewController::InterfaceOrientation::Portrait);
        KDGeneralSettings::resetShared();
    }
    void TearDown() override
    {
        if (controller && controller->presentedViewController())
            controller->dismissViewControllerAnimated(false);
        ui::Application::setKeyWindow(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KDGeneralSettings::resetShared();
        KDFavorites::resetShared();
    }

    void openWindow(const QSize& size = QSize(1024, 768))
    {
        window = std::make_unique<ui::Window>();
        window->widget()->resize(size);
        controller = new KDMainViewController;
        window->setRootViewController(controller);
        ui::Application::setKeyWindow(window.get());
        window->makeKeyAndVisible();
        window->widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget()));
        QCoreApplication::processEvents();
    }

    QWidget* focus() const { return window->widget()->focusWidget(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->widget()->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void tap(QWidget* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
        QCoreApplication::processEvents();
    }
    KDGroupedCollectionView* homeList() const
    {
        auto* holder = dynamic_cast<KDGroupedCollectionViewHolder*>(
            controller->holder()->columns().first()->collectionView());
        return holder ? holder->collectionView() : nullptr;
    }
    // Pushes the column `command` opens, as a row of the home column does.
    void pushColumn(const KDCommandPtr& command)
    {
        controller->holder()->collectionPushNextController(
            [command](const QRectF& frame) { return command->controllerWithFrame(frame); }, QStringLiteral("Home"),
            ui::IndexPath{0, 0});
        QCoreApplication::processEvents();
    }
    static QList<KDToolbarButton*> enabledButtons()
    {
        KDToolbar* t = KDToolbar::shared();
        return {t->musicButton(), t->downloadsButton(), t->fileManagerButton(), t->renderersButton(),
                t->settingButton()};
    }

    testsupport::TestHome home;
    std::unique_ptr<ui::Window> window;
    QPointer<KDMainViewController> controller;
};

} // namespace

TEST_F(MainScreenKeyboardTest, TabGoesFromTheColumnToTheToolbarWhoseButtonsShowARingAndOpenOnReturn)
{
    openWindow();
    ASSERT_TRUE(homeList());
    ASSERT_EQ(focus(), homeList());

    // Tab visits the toolbar's buttons, in their order, after the list.
    QList<QWidget*> visited;
    for (int i = 0; i < 30; ++i) {
        press(Qt::Key_Tab);
        visited << focus();
        if (focus() == homeList())
            break;
    }
    QList<QWidget*> toolbarOrder;
    for (QWidget* w : visited)
        if (qobject_cast<KDToolbarButton*>(w))
            toolbarOrder << w;
    QList<QWidget*> expected;
    for (KDToolbarButton* b : enabledButtons())
        expected << b;
    EXPECT_EQ(toolbarOrder, expected);
    EXPECT_FALSE(visited.contains(KDToolbar::shared()->homeButton())) << "Home is off with one column";
    ASSERT_FALSE(visited.isEmpty());
    EXPECT_EQ(visited.last(), homeList()) << "Tab comes round to the list";

    // The focused button shows the ring, and Return opens its popover.
    KDToolbarButton* downloads = KDToolbar::shared()->downloadsButton();
    const QImage plain = downloads->grab().toImage();
    for (int i = 0; i < 30 && focus() != downloads; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focus(), downloads);
    EXPECT_NE(downloads->grab().toImage(), plain);
    press(Qt::Key_Return);
    ASSERT_TRUE(controller->presentedViewController());
    // It closes with Escape and the keyboard goes back to the button.
    press(Qt::Key_Escape);
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    EXPECT_EQ(focus(), downloads);
    // Space presses a button too.
    press(Qt::Key_Space);
    EXPECT_TRUE(controller->presentedViewController());
}

TEST_F(MainScreenKeyboardTest, AfterAClickOnTheToolbarTheKeysWorkOnTheColumnAndTheRingWaitsForAKey)
{
    openWindow();
    KDGroupedCollectionView* list = homeList();
    ASSERT_TRUE(list);
    // The user worked the list from the keyboard before.
    press(Qt::Key_Down);
    ASSERT_TRUE(list->focusedIndexPath().has_value());
    const ui::IndexPath before = *list->focusedIndexPath();

    // Settings opens and closes with clicks.
    tap(KDToolbar::shared()->settingButton());
    ASSERT_TRUE(controller->presentedViewController());
    // A click outside the popover, as the window gets it.
    QTest::mouseClick(window->widget()->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(controller->presentedViewController(), nullptr);

    EXPECT_EQ(focus(), list) << "the keyboard is back on the column";
    EXPECT_FALSE(list->focusRing()->isVisible()) << "no ring after a click";
    press(Qt::Key_Down);
    EXPECT_TRUE(list->focusRing()->isVisible());
    press(Qt::Key_End);
    ASSERT_TRUE(list->focusedIndexPath().has_value());
    EXPECT_FALSE(*list->focusedIndexPath() == before) << "the keys move in the column";
}

TEST_F(MainScreenKeyboardTest, ToolbarButtonsNameTheirActionsOnHover)
{
    openWindow(QSize(800, 600));
    KDToolbar* t = KDToolbar::shared();
    EXPECT_EQ(t->homeButton()->toolTip(), QStringLiteral("Home"));
    EXPECT_EQ(t->musicButton()->toolTip(), QStringLiteral("Music Player"));
    EXPECT_EQ(t->downloadsButton()->toolTip(), QStringLiteral("Downloads"));
    EXPECT_EQ(t->fileManagerButton()->toolTip(), QStringLiteral("File Manager"));
    EXPECT_EQ(t->settingButton()->toolTip(), QStringLiteral("Settings"));
    EXPECT_EQ(t->renderersButton()->toolTip(), QStringLiteral("Play On: ") + t->renderersButton()->detailsText());
    EXPECT_FALSE(t->renderersButton()->detailsText().isEmpty());
}

TEST_F(MainScreenKeyboardTest, TabGoesThroughTheTopColumnsControlsThenTheToolbarAndComesRound)
{
    struct Case {
        const char* name;
        KDCommandPtr command;
        bool searchField;
        bool moreButton;
        bool rowButtons;
    };
    const Case cases[] = {
        {"Videos", KDBrowseLocalCommand::videoCommandWithFolder(QString()), true, true, true},
        {"Favorites", KDCommand::command<KDFavoritesCommand>(), false, false, true},
        {"Playlists, empty", KDCommand::command<KDLocalPlaylistsCommand>(), false, false, false},
    };
    // A favourite, whose row has a "•••" of its own that Tab passes by.
    auto favourite = std::make_shared<KDMediaInfo>();
    favourite->setLocation(KDMediaLocationDocuments);
    favourite->setType(KDMediaTypeVideo);
    favourite->setFilename(QStringLiteral("clip.mp4"));
    KDFavorites::shared().addFavorite(favourite);
    openWindow();
    KDToolbar* toolbar = KDToolbar::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pushColumn(c.command);
        ASSERT_EQ(controller->holder()->columns().size(), 2);
        QWidget* list = focus();
        QWidget* column = controller->holder()->columns().last()->collectionView();
        ASSERT_TRUE(list && column && (list == column || column->isAncestorOf(list))) << "the column has the keyboard";
        if (c.rowButtons) {
            EXPECT_FALSE(list->findChildren<ui::Button*>().isEmpty()) << "rows with a \"•••\" of their own";
        }

        // The column's own stops: its list, then its search field (which
        // shows Cancel once it edits) and its "•••".
        QList<QWidget*> expected{list};
        auto* plain = dynamic_cast<KDPlainCollectionViewHolder*>(column);
        KDSearchView* search = plain ? plain->searchView() : nullptr;
        if (c.searchField) {
            ASSERT_TRUE(search);
            expected << search->searchBar()->textField() << search->searchBar()->cancelButton();
        }
        if (c.moreButton) {
            ASSERT_TRUE(search && search->moreButton());
            expected << search->moreButton();
        }
        expected << toolbar->homeButton();
        for (KDToolbarButton* b : enabledButtons())
            expected << b;
        expected << list;

        // The "•••" shows the ring when Tab reaches it.
        QWidget* more = c.moreButton ? search->moreButton() : nullptr;
        const QImage unringed = more ? more->grab().toImage() : QImage();
        QList<QWidget*> visited;
        for (int i = 0; i < expected.size() - 1; ++i) {
            press(Qt::Key_Tab);
            visited << focus();
            if (more && focus() == more) {
                EXPECT_NE(more->grab().toImage(), unringed);
            }
        }
        EXPECT_EQ(visited, expected.mid(1));
        // Shift+Tab goes back the same way.
        std::reverse(expected.begin(), expected.end());
        visited.clear();
        for (int i = 0; i < expected.size() - 1; ++i) {
            press(Qt::Key_Backtab);
            visited << focus();
        }
        EXPECT_EQ(visited, expected.mid(1));

        controller->holder()->goHome();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MainScreenKeyboardTest, SettingsWorkFromTheKeyboard)
{
    openWindow();
    KDToolbarButton* settings = KDToolbar::shared()->settingButton();
    for (int i = 0; i < 10 && focus() != settings; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focus(), settings);
    press(Qt::Key_Return);
    auto* navigation = qobject_cast<ui::NavigationController*>(controller->presentedViewController());
    ASSERT_TRUE(navigation);
    auto* list = qobject_cast<KDSettingsTableViewController*>(navigation->topViewController());
    ASSERT_TRUE(list);
    ui::TableView* table = list->tableView();
    ASSERT_EQ(focus(), table);
    const auto focusedRow = [table]() -> ui::TableViewCell* {
        table->layoutIfNeeded();
        const std::optional<ui::IndexPath> at = table->focusedIndexPath();
        return at ? table->cellForRowAtIndexPath(*at) : nullptr;
    };

    // Down to "Use a second screen for playback": Space and Return turn it.
    const QString secondScreen = QStringLiteral("Use a second screen for playback");
    for (int i = 0; i < 20 && !(focusedRow() && focusedRow()->textLabel()->text() == secondScreen); ++i)
        press(Qt::Key_Down);
    ASSERT_TRUE(focusedRow());
    ASSERT_EQ(focusedRow()->textLabel()->text(), secondScreen);
    ASSERT_FALSE(KDGeneralSettings::shared().useSecondScreen());
    press(Qt::Key_Space);
    EXPECT_TRUE(KDGeneralSettings::shared().useSecondScreen());
    auto* control = qobject_cast<ui::Switch*>(focusedRow()->accessoryView());
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->isOn());
    EXPECT_TRUE(table->focusRing()->isVisible());
    press(Qt::Key_Return);
    EXPECT_FALSE(KDGeneralSettings::shared().useSecondScreen());
    EXPECT_FALSE(control->isOn());

    // A sub-list ("Sort by"): Tab reaches "‹ Back" and "✓", each with the
    // ring, and the back keys go back one screen.
    QList<testsupport::NamedKey> cases{{"‹ Back", Qt::Key_Return, Qt::NoModifier}};
    cases += testsupport::backKeys();
    for (const testsupport::NamedKey& c : cases) {
        SCOPED_TRACE(c.name);
        press(Qt::Key_Home);
        ASSERT_EQ(focusedRow()->textLabel()->text(), QStringLiteral("Sort by"));
        press(Qt::Key_Return);
        ASSERT_EQ(navigation->viewControllers().size(), 2);
        auto* sub = qobject_cast<KDSettingsTableViewController*>(navigation->topViewController());
        ASSERT_TRUE(sub);
        EXPECT_EQ(focus(), sub->tableView());
        QAbstractButton* back = nullptr;
        QHash<QWidget*, QImage> plain;
        for (QAbstractButton* b : navigation->view()->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->text().contains(QStringLiteral("Back")))
                back = b;
            plain.insert(b, b->grab().toImage());
        }
        ASSERT_TRUE(back);
        QList<QWidget*> visited;
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Tab);
            visited << focus();
            if (plain.contains(focus())) {
                EXPECT_TRUE(testsupport::drawsFocusRing(focus(), plain.value(focus())))
                    << (focus() == back ? "‹ Back" : "✓") << " shows the ring";
            }
        }
        EXPECT_TRUE(visited.contains(back)) << "Tab reaches ‹ Back";
        EXPECT_TRUE(visited.contains(sub->doneButton())) << "Tab reaches ✓";
        EXPECT_EQ(visited.last(), sub->tableView()) << "and comes round";
        if (c.key == Qt::Key_Return)
            for (int i = 0; i < 3 && focus() != back; ++i)
                press(Qt::Key_Tab);
        press(c.key, c.modifiers);
        EXPECT_EQ(navigation->viewControllers().size(), 1);
        ASSERT_EQ(controller->presentedViewController(), navigation) << "the popover stays";
        EXPECT_EQ(focus(), table);
    }

    // "✓" closes the popover on Return, and Escape at the root does too; the
    // keyboard goes back to the Settings button.
    for (const char* how : {"✓", "Escape"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "Escape") {
            press(Qt::Key_Return);
            ASSERT_TRUE(controller->presentedViewController());
            press(Qt::Key_Escape);
        } else {
            for (int i = 0; i < 3 && focus() != list->doneButton(); ++i)
                press(Qt::Key_Tab);
            ASSERT_EQ(focus(), list->doneButton());
            press(Qt::Key_Return);
        }
        EXPECT_EQ(controller->presentedViewController(), nullptr);
        EXPECT_EQ(focus(), settings);
    }
}

namespace {

// Counts the requests to close a window, as its close button makes them, and
// turns them down while asked to.
class CloseRequests : public QObject {
public:
    explicit CloseRequests(QWidget* window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }
    int count = 0;
    bool refuse = true;

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::Close)
            return false;
        ++count;
        if (!refuse)
            return false;
        event->ignore();
        return true;
    }
    QWidget* m_window;
};

} // namespace

TEST_F(MainScreenKeyboardTest, CtrlQClosesTheWindowAsItsCloseButtonDoesWhereverTheKeyboardIs)
{
    KDAppDelegate delegate;
    ui::Window* main = delegate.makeMainWindow();
    QWidget* widget = main->widget();
    controller = qobject_cast<KDMainViewController*>(main->rootViewController());
    ASSERT_TRUE(controller);
    main->makeKeyAndVisible();
    widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    QCoreApplication::processEvents();
    CloseRequests closes(widget);
    const auto quit = [&] {
        QTest::keyClick(widget->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
    };

    // On the home screen's list.
    ASSERT_EQ(widget->focusWidget(), homeList());
    quit();
    EXPECT_EQ(closes.count, 1) << "on the home screen";

    // On a toolbar button.
    for (int i = 0; i < 30 && !qobject_cast<KDToolbarButton*>(widget->focusWidget()); ++i)
        QTest::keyClick(widget->windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(qobject_cast<KDToolbarButton*>(widget->focusWidget()));
    quit();
    EXPECT_EQ(closes.count, 2) << "on a toolbar button";

    // In a column's list, opened from the home screen.
    homeList()->layoutIfNeeded();
    ui::CollectionViewCell* servers = homeList()->cellForItemAtIndexPath(ui::IndexPath{0, 0});
    ASSERT_TRUE(servers);
    QTest::mouseClick(servers, Qt::LeftButton, {}, servers->rect().center());
    QCoreApplication::processEvents();
    ASSERT_EQ(controller->holder()->columns().size(), 2);
    QWidget* column = widget->focusWidget();
    QWidget* opened = controller->holder()->columns().last()->collectionView();
    ASSERT_TRUE(column && (column == opened || opened->isAncestorOf(column)));
    quit();
    EXPECT_EQ(closes.count, 3) << "in a column's list";

    // With the Settings popover open over it.
    tap(KDToolbar::shared()->settingButton());
    ASSERT_TRUE(controller->presentedViewController());
    quit();
    EXPECT_EQ(closes.count, 4) << "in the Settings popover";

    // A close that nothing turns down closes the window.
    closes.refuse = false;
    quit();
    EXPECT_EQ(closes.count, 5);
    EXPECT_FALSE(widget->isVisible());
}
