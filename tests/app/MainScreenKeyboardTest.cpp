// The main screen from the keyboard: Tab goes from the top column's list to
// the toolbar's buttons, each showing the ring, and Return or Space presses
// one; a popover opened from the toolbar gives the keyboard back when it
// closes; after a click on a toolbar button the keys work on the column at
// once (a click where no control takes the keyboard left it on the window
// itself), and its ring shows only after a key; the toolbar's buttons name
// their actions on hover when they show icons alone; Ctrl+Q closes the
// application's window as its close button does, wherever the keyboard is.
#include "app/KDAppDelegate.h"
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDToolbar.h"
#include "app/KDToolbarButton.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "settings/KDGeneralSettings.h"
#include "support/PrivateBus.h"
#include "support/TestHome.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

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
