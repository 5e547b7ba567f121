// The main screen: background, strip, column stack and toolbar in that order
// and where the insets put them, the home menu as the first column, a tap on
// a row of the shrunk home column going back, Home and goHome(), the shared
// views surviving the screen, and screenshots of the whole window.
#include "app/KDBackgrounder.h"
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDShadowView.h"
#include "app/KDToolbar.h"
#include "app/KDToolbarButton.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "model/KNUtils.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "settings/KDGeneralSettings.h"
#include "support/PrivateBus.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the real main screen through a fixture that puts it in a window, clicks it with simulated
// mouse events and then reads back geometry, parents and column counts. Device idiom, insets,
// settings, the toolbar and the background are shared by the whole process, so SetUp and TearDown
// put back the ones the tests change. A test first sets the insets or idiom it needs, then calls
// openWindow(), and only then uses homeColumn() or clickHomeEntry(), which reach the screen
// through the controller stored there. The parameterized suite derives from the same fixture and
// adds expected rectangles for several window sizes and insets.
class MainScreenTest : public ::testing::Test {
protected:
    // The screen's remote commands register on the session bus, as on a
    // desktop: a private one here, so that no test reaches the user's bus.
    // (Without any bus, the sanitizer build's leak scan at exit crashed in
    // the process of the remote-commands test below.)
    static void SetUpTestSuite()
    {
        bus = new testsupport::PrivateBus;
        if (bus->start())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }
    static void TearDownTestSuite()
    {
        // Runs whether or not the bus started. The variable goes before the bus, so the
        // environment does not name an address whose server has just been deleted.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        delete bus;
        // The derived suite MainScreenInsets inherits this pair of functions, so the bus is
        // created and deleted once per suite, and the pointer must not be left dangling in
        // between.
        bus = nullptr;
    }
    static inline testsupport::PrivateBus* bus = nullptr;

    void SetUp() override
    {
        // With animations off, tests can compare final geometry right after a click instead of
        // waiting for a transition to end.
        ui::Animation::setAnimationsEnabled(false);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDMainViewController::setSafeAreaInsets({});
        KDMainViewController::setInterfaceOrientation(KDMainViewController::InterfaceOrientation::Portrait);
        KDGeneralSettings::resetShared();
    }
    void TearDown() override
    {
        // The window closes first, so no screen is alive while the shared insets, idiom and
        // settings are reset.
        closeWindow();
        KDMainViewController::setSafeAreaInsets({});
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDGeneralSettings::resetShared();
    }

    // The application window at `size` with the main screen as its root.
    KDMainViewController* openWindow(const QSize& size = QSize(1024, 768))
    {
        window = std::make_unique<ui::Window>();
        window->widget()->resize(size);
        controller = new KDMainViewController;
        window->setRootViewController(controller);
        ui::Application::setKeyWindow(window.get());
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
        return controller;
    }

    // Does nothing without a window, so a test may call it itself and TearDown can call it again.
    void closeWindow()
    {
        if (!window)
            return;
        // The application was given a raw pointer to this window, so it is cleared while the
        // window still exists.
        ui::Application::setKeyWindow(nullptr);
        window.reset();
        // processEvents() does not deliver deferred deletions outside a running event loop.
        // Sending them explicitly makes objects released with deleteLater() really go before the
        // next test or check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Needs an open window with at least one column. The result is null if the first column shows
    // another kind of view.
    KDGroupedCollectionViewHolder* homeColumn() const
    {
        return dynamic_cast<KDGroupedCollectionViewHolder*>(controller->holder()->columns().first()->collectionView());
    }

    // Clicks the centre of the home menu's entry.
    void clickHomeEntry(int item)
    {
        KDGroupedCollectionView* list = homeColumn()->collectionView();
        // The cell is looked up and clicked by position, so pending layout has to be finished
        // first.
        list->layoutIfNeeded();
        ui::CollectionViewCell* cell = list->cellForItemAtIndexPath({0, item});
        // A fatal assertion leaves only this helper and the calling test carries on, which is why
        // callers usually check the column count next.
        ASSERT_TRUE(cell) << "entry " << item;
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        QCoreApplication::processEvents();
    }

    static void saveScreenshot(QWidget* widget, const QString& name)
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage image = widget->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name));
    }

    // Declared first, so it is constructed before the window and controller members and destroyed
    // after them.
    testsupport::TestHome home;
    std::unique_ptr<ui::Window> window;
    // Becomes null by itself once the controller is destroyed, so it cannot dangle after
    // closeWindow().
    QPointer<KDMainViewController> controller;
};

// ---------------------------------------------------------------------------
// Building and placing

TEST_F(MainScreenTest, ScreenHoldsBackgroundStripStackAndToolbarFromBackToFront)
{
    KDMainViewController* main = openWindow();
    QWidget* root = main->view();
    ASSERT_TRUE(main->holder());
    ASSERT_TRUE(main->shadow());

    QList<QWidget*> order;
    // Qt keeps child widgets in stacking order, with later children drawn in front, so positions
    // in this list stand for depth.
    for (QObject* child : root->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            order.append(w);
    const qsizetype background = order.indexOf(KDBackgrounder::shared());
    const qsizetype strip = order.indexOf(main->shadow());
    const qsizetype stack = order.indexOf(main->holder());
    const qsizetype toolbar = order.indexOf(KDToolbar::shared());
    // indexOf() gives -1 for a missing widget. With the background known to be at 0 or above, the
    // rising comparisons below also prove that the other three are present.
    ASSERT_GE(background, 0);
    EXPECT_LT(background, strip);
    EXPECT_LT(strip, stack);
    EXPECT_LT(stack, toolbar);
    EXPECT_EQ(toolbar, order.size() - 1);
    EXPECT_EQ(main->preferredStatusBarStyle(), 1);
    EXPECT_FALSE(main->prefersStatusBarHidden());
}

// One window size with its insets, and the strip opacity and rectangles expected from them, in
// coordinates of the screen's view.
struct InsetsCase {
    const char* name;
    QSize size;
    QMarginsF insets;
    qreal stripAlpha;
    QRect strip;   // empty: not checked
    QRect stack;
    QRect toolbar;
};

class MainScreenInsets : public MainScreenTest, public ::testing::WithParamInterface<InsetsCase> {};

TEST_P(MainScreenInsets, PlaceStripStackAndToolbar)
{
    const InsetsCase c = GetParam();
    // Set before the window opens, because SetUp has just cleared the insets and the screen is
    // first laid out in openWindow().
    KDMainViewController::setSafeAreaInsets(c.insets);
    KDMainViewController* main = openWindow(c.size);

    EXPECT_DOUBLE_EQ(ui::Animation::opacity(main->shadow()), c.stripAlpha);
    if (!c.strip.isEmpty()) {
        EXPECT_EQ(main->shadow()->geometry(), c.strip);
    }
    EXPECT_EQ(main->holder()->geometry(), c.stack);
    EXPECT_EQ(KDToolbar::shared()->geometry(), c.toolbar);
    // The home column fills the stack.
    EXPECT_EQ(homeColumn()->geometry(), QRect(QPoint(0, 0), c.stack.size()));

    // A resize places everything again.
    window->widget()->resize(c.size + QSize(100, 50));
    EXPECT_EQ(main->holder()->width(), c.size.width() + 100);
    // QRect::bottom() is top plus height minus one, hence the -1: the desktop case grows to 818
    // high and the toolbar's last row is 817.
    EXPECT_EQ(KDToolbar::shared()->geometry().bottom(), c.size.height() + 50 - 1);
}

// The toolbar is 44 high plus the bottom inset, and the stack fills what lies between strip and
// toolbar. For the phone, 34 + 44 = 78, so the toolbar starts at 844 - 78 = 766; the strip takes
// 49, leaving 766 - 49 = 717 for the stack. Names become part of the test names, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Insets, MainScreenInsets,
    ::testing::Values(InsetsCase{"desktop", {1024, 768}, {}, 0.0, {}, {0, 0, 1024, 724}, {0, 724, 1024, 44}},
                      InsetsCase{"phone_with_notch",
                                 {390, 844},
                                 QMarginsF(0, 47, 0, 34),
                                 0.2,
                                 {0, 0, 390, 49},
                                 {0, 49, 390, 717},
                                 {0, 766, 390, 78}},
                      InsetsCase{"bottom_inset_only", {800, 600}, QMarginsF(0, 0, 0, 20), 0.0, {}, {0, 0, 800, 536},
                                 {0, 536, 800, 64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainScreenTest, AppearingEnablesTheRemoteCommands)
{
    // The receiver is shared and an earlier test may have left it enabled, so it is switched off
    // to make sure that opening the screen is what enables it.
    KDRemoteControlReceiver::shared().setEnabled(false);
    openWindow();
    EXPECT_TRUE(KDRemoteControlReceiver::shared().isEnabled());
}

// ---------------------------------------------------------------------------
// The home column and going back

TEST_F(MainScreenTest, HomeMenuIsTheFirstColumnAndOpensColumns)
{
    KDMainViewController* main = openWindow();
    KDHierarchyHolder* stack = main->holder();
    ASSERT_EQ(stack->columns().size(), 1);
    ASSERT_TRUE(homeColumn());
    EXPECT_EQ(homeColumn()->hierarchyDelegate(), stack);
    EXPECT_FALSE(KDToolbar::shared()->homeButton()->isEnabled());

    clickHomeEntry(0);   // Servers
    ASSERT_EQ(stack->columns().size(), 2);
    EXPECT_TRUE(dynamic_cast<KDGroupedCollectionViewHolder*>(stack->columns().at(1)->collectionView()));
    EXPECT_EQ(homeColumn()->selected(), (ui::IndexPath{0, 0}));
    EXPECT_EQ(stack->columns().first()->shadowView()->text(), QStringLiteral("Servers"));
    // Opening a second column shrinks the home column from 1024 to 100 wide, while its height
    // stays 768 - 44 = 724.
    EXPECT_EQ(homeColumn()->geometry(), QRect(0, 0, 100, 724));
    EXPECT_TRUE(KDToolbar::shared()->homeButton()->isEnabled());
}

TEST_F(MainScreenTest, ClickOnAnEntryOfTheShrunkHomeColumnGoesBackInsteadOfOpeningIt)
{
    KDMainViewController* main = openWindow();
    KDHierarchyHolder* stack = main->holder();
    clickHomeEntry(0);   // Servers
    ASSERT_EQ(stack->columns().size(), 2);
    // Tracks the second column's view without owning it, to show later that going back destroys
    // it.
    QPointer<QWidget> servers = stack->columns().at(1)->collectionView();

    clickHomeEntry(1);   // Favorites, in the shrunk column
    ASSERT_EQ(stack->columns().size(), 1);
    EXPECT_FALSE(homeColumn()->selected());
    EXPECT_FALSE(KDToolbar::shared()->homeButton()->isEnabled());
    // The removed column may be deleted only through a deferred deletion, so that is delivered
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(servers.isNull());

    // Back on top, the same entry opens its column.
    clickHomeEntry(1);
    ASSERT_EQ(stack->columns().size(), 2);
    EXPECT_EQ(stack->columns().first()->shadowView()->text(), QStringLiteral("Favorites"));
}

TEST_F(MainScreenTest, TheToolbarsHomeButtonAndGoHomeReturnToTheHomeColumn)
{
    KDMainViewController* main = openWindow();
    KDHierarchyHolder* stack = main->holder();
    clickHomeEntry(2);
    ASSERT_EQ(stack->columns().size(), 2);

    // The toolbar finds goHome() on the top-most controller by name.
    EXPECT_EQ(KNUtils::topViewController(), main);
    KDToolbar::shared()->goHome();
    EXPECT_EQ(stack->columns().size(), 1);

    clickHomeEntry(3);
    ASSERT_EQ(stack->columns().size(), 2);
    // invokeMethod() returns false when the meta-object has no such method, so goHome() must stay
    // a slot or invokable under exactly this name.
    EXPECT_TRUE(QMetaObject::invokeMethod(main, "goHome"));
    EXPECT_EQ(stack->columns().size(), 1);
    EXPECT_EQ(homeColumn()->geometry(), QRect(0, 0, 1024, 724));
}

TEST_F(MainScreenTest, SharedBackgroundAndToolbarOutliveTheScreen)
{
    openWindow();
    // A parent widget deletes its children, so these pointers would turn null if the shared views
    // were still inside the screen when it was destroyed.
    QPointer<KDToolbar> toolbar = KDToolbar::shared();
    QPointer<KDBackgrounder> background = KDBackgrounder::shared();
    closeWindow();
    ASSERT_FALSE(toolbar.isNull());
    ASSERT_FALSE(background.isNull());
    EXPECT_EQ(toolbar->parentWidget(), nullptr);

    // A second main screen takes them in again.
    KDMainViewController* main = openWindow();
    EXPECT_EQ(KDToolbar::shared()->parentWidget(), main->view());
    EXPECT_EQ(KDBackgrounder::shared()->parentWidget(), main->view());
}

// ---------------------------------------------------------------------------
// Screenshots (build folder, screenshots/)

TEST_F(MainScreenTest, ScreenshotsOfTheMainScreen)
{
    openWindow(QSize(1024, 768));
    saveScreenshot(window->widget(), QStringLiteral("main-screen-1024x768.png"));

    clickHomeEntry(3);   // Music
    ASSERT_EQ(controller->holder()->columns().size(), 2);
    QCoreApplication::processEvents();
    saveScreenshot(window->widget(), QStringLiteral("main-screen-two-columns-1024x768.png"));
    closeWindow();

    // Idiom and insets are changed only after the first window has closed and before the next
    // opens, so the phone screen is built with them from the start. TearDown restores both.
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    KDMainViewController::setSafeAreaInsets(QMarginsF(0, 47, 0, 34));
    openWindow(QSize(390, 844));
    saveScreenshot(window->widget(), QStringLiteral("main-screen-phone-390x844.png"));
    clickHomeEntry(0);   // Servers
    QCoreApplication::processEvents();
    saveScreenshot(window->widget(), QStringLiteral("main-screen-phone-two-columns-390x844.png"));
}

} // namespace
