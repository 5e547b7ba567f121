/*
 * Checks who owns controllers and views, and when they are released, across presentation,
 * navigation stacks, tabs, alerts and windows. A controller without an owner is taken over by the
 * object that presents or contains it, and one that is dropped from there is deleted later through
 * the event queue. The tests therefore check the links first, then flush the pending deletions and
 * look at a QPointer to see whether the controller is gone. The last test follows bar buttons
 * through a push and a pop in a navigation view that is really shown.
 */
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QAbstractButton>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Carries out pending deleteLater calls at once, for every receiver. The tests run no event loop,
// and ordinary event processing outside a loop leaves these deletions waiting. Call it before
// expecting a dropped controller's QPointer to be null.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts the viewDidLoad calls, so a test can tell a view that is created once from one that is
// loaded again on each access.
class CountingController : public ui::ViewController {
public:
    int loads = 0;

protected:
    void viewDidLoad() override { ++loads; }
};

} // namespace

TEST(ViewController, ViewIsCreatedOnceOnFirstUse)
{
    CountingController vc;
    // Asking whether the view is loaded must not create it; only view() does, and its second call
    // returns the same widget without another viewDidLoad.
    EXPECT_FALSE(vc.isViewLoaded());
    EXPECT_EQ(vc.loads, 0);
    QWidget* view = vc.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(vc.view(), view);
    EXPECT_EQ(vc.loads, 1);
    EXPECT_TRUE(vc.isViewLoaded());
}

TEST(ViewController, ViewAdoptedByAnotherWidgetIsNotDeletedTwice)
{
    QWidget host;
    auto vc = std::make_unique<ui::ViewController>();
    // The view now has a widget parent as well as its controller, so either may be deleted first.
    // Here the controller goes first, and the view's destructor takes it off the host's child
    // list.
    vc->view()->setParent(&host);
    vc.reset(); // deletes the view it still owns
    EXPECT_TRUE(host.children().isEmpty());

    auto second = std::make_unique<ui::ViewController>();
    {
        QWidget other;
        // The opposite order: the host deletes the view as its child at the end of the block. The
        // controller has to notice this, or its own destructor would delete the view again.
        second->view()->setParent(&other);
    } // the host deleted the view first
    EXPECT_FALSE(second->isViewLoaded());
}

TEST(ViewController, PresentationRecordsBothSidesAndRefusesASecondOne)
{
    ui::ViewController root;
    auto* first = new ui::ViewController;
    auto* second = new ui::ViewController;

    EXPECT_TRUE(root.presentViewController(first));
    EXPECT_EQ(root.presentedViewController(), first);
    EXPECT_EQ(first->presentingViewController(), &root);
    EXPECT_EQ(first->parent(), &root); // an unowned controller is kept by its presenter

    EXPECT_FALSE(root.presentViewController(second)); // already presenting
    // Null and the controller itself are refused as well, and a refusal changes nothing: the first
    // presentation stays recorded on both sides.
    EXPECT_FALSE(root.presentViewController(nullptr));
    EXPECT_FALSE(root.presentViewController(&root));
    ui::ViewController elsewhere;
    EXPECT_FALSE(elsewhere.presentViewController(first)); // presented elsewhere already
    EXPECT_EQ(first->presentingViewController(), &root);
    // A refused controller is not taken over, so the test still has to delete it.
    delete second;
}

TEST(ViewController, DismissFromEitherSideEndsThePresentationAndReleasesTheChain)
{
    ui::ViewController root;
    QPointer<ui::ViewController> middle = new ui::ViewController;
    QPointer<ui::ViewController> top = new ui::ViewController;
    ASSERT_TRUE(root.presentViewController(middle));
    ASSERT_TRUE(middle->presentViewController(top));

    // Only the root is asked, yet the whole chain above it ends. The links are cleared at once
    // while the deletion is deferred, which is why middle and top can still be read before
    // runDeferredDeletes().
    root.dismissViewController();
    EXPECT_EQ(root.presentedViewController(), nullptr);
    EXPECT_EQ(middle->presentingViewController(), nullptr);
    EXPECT_EQ(top->presentingViewController(), nullptr);
    runDeferredDeletes();
    EXPECT_TRUE(middle.isNull());
    EXPECT_TRUE(top.isNull());

    // The presented controller asks its presenter; one owned elsewhere lives on.
    QObject holder;
    // This controller already has a parent, so presenting it does not transfer ownership. It
    // presents nothing itself, so its dismiss call ends its own presentation, and flushing the
    // deletions shows that none was queued for it.
    QPointer<ui::ViewController> owned = new ui::ViewController(&holder);
    ASSERT_TRUE(root.presentViewController(owned));
    owned->dismissViewController();
    EXPECT_EQ(root.presentedViewController(), nullptr);
    EXPECT_EQ(owned->presentingViewController(), nullptr);
    runDeferredDeletes();
    ASSERT_FALSE(owned.isNull());
    EXPECT_EQ(owned->parent(), &holder);
    EXPECT_TRUE(root.presentViewController(owned));
}

TEST(ViewController, DeletedPresentedControllerIsForgotten)
{
    ui::ViewController root;
    auto* presented = new ui::ViewController;
    ASSERT_TRUE(root.presentViewController(presented));
    // Deleted directly, without a dismiss. The presenter must drop its pointer, or it would keep a
    // dangling one and refuse the next presentation as already presenting.
    delete presented;
    EXPECT_EQ(root.presentedViewController(), nullptr);
    EXPECT_TRUE(root.presentViewController(new ui::ViewController));
}

TEST(NavigationController, VisibleControllerIsTheTopOrWhatIsPresentedOverIt)
{
    auto* a = new ui::ViewController;
    ui::NavigationController nav(a);
    EXPECT_EQ(nav.topViewController(), a);
    EXPECT_EQ(nav.visibleViewController(), a);

    auto* b = new ui::ViewController;
    nav.pushViewController(b);
    EXPECT_EQ(nav.viewControllers(), (QList<ui::ViewController*>{a, b}));
    EXPECT_EQ(b->parent(), &nav);
    EXPECT_EQ(nav.visibleViewController(), b);

    auto* overTop = new ui::ViewController;
    // A controller presented by the top of the stack counts as visible, although it is not on the
    // stack itself.
    ASSERT_TRUE(b->presentViewController(overTop));
    EXPECT_EQ(nav.visibleViewController(), overTop);
    // Clears the first presentation so that the next check depends only on what the navigation
    // controller itself presents, which then wins over the top controller b.
    b->dismissViewController();

    auto* overNav = new ui::ViewController;
    ASSERT_TRUE(nav.presentViewController(overNav));
    EXPECT_EQ(nav.visibleViewController(), overNav);
}

TEST(NavigationController, PopRemovesTheTopButNeverTheLast)
{
    auto* a = new ui::ViewController;
    ui::NavigationController nav(a);
    QPointer<ui::ViewController> b = new ui::ViewController;
    nav.pushViewController(b);
    // A controller may be on the stack only once; the second push is ignored and the size stays 2.
    nav.pushViewController(b); // already on the stack
    EXPECT_EQ(nav.viewControllers().size(), 2);

    // The popped controller is returned while its deletion is still pending, so the pointer is
    // good only until the deferred deletes run.
    EXPECT_EQ(nav.popViewController(), b.data());
    EXPECT_EQ(nav.topViewController(), a);
    runDeferredDeletes();
    EXPECT_TRUE(b.isNull());

    // With one controller left, pop returns null and leaves the stack as it is.
    EXPECT_EQ(nav.popViewController(), nullptr);
    EXPECT_EQ(nav.topViewController(), a);

    ui::NavigationController empty;
    EXPECT_EQ(empty.topViewController(), nullptr);
    EXPECT_EQ(empty.visibleViewController(), nullptr);
}

TEST(NavigationController, SetViewControllersReplacesTheStack)
{
    auto* a = new ui::ViewController;
    QPointer<ui::ViewController> b = new ui::ViewController;
    ui::NavigationController nav(a);
    nav.pushViewController(b);
    auto* c = new ui::ViewController;
    // The new list keeps a, drops b and adds c. Only the dropped controller is released; a stays
    // valid because it is in both lists.
    nav.setViewControllers({a, c});
    EXPECT_EQ(nav.viewControllers(), (QList<ui::ViewController*>{a, c}));
    runDeferredDeletes();
    EXPECT_TRUE(b.isNull());
}

TEST(TabBarController, SelectionFollowsTheSetOfControllers)
{
    ui::TabBarController tab;
    EXPECT_EQ(tab.selectedViewController(), nullptr);
    // Without controllers the index is -1; the first set that is given selects its first entry
    // without being asked.
    EXPECT_EQ(tab.selectedIndex(), -1);

    auto* a = new ui::ViewController;
    auto* b = new ui::ViewController;
    tab.setViewControllers({a, b});
    EXPECT_EQ(tab.selectedViewController(), a);
    EXPECT_EQ(a->parent(), &tab);

    tab.setSelectedIndex(1);
    EXPECT_EQ(tab.selectedViewController(), b);
    // An index past the end and a controller that is not among the tabs are both ignored, so b
    // stays selected.
    tab.setSelectedIndex(7);
    EXPECT_EQ(tab.selectedViewController(), b);
    ui::ViewController stranger;
    tab.setSelectedViewController(&stranger);
    EXPECT_EQ(tab.selectedViewController(), b);

    // The selected controller stays selected when it is kept...
    auto* c = new ui::ViewController;
    tab.setViewControllers({c, b});
    EXPECT_EQ(tab.selectedViewController(), b);
    EXPECT_EQ(tab.selectedIndex(), 1);
    // ...and the first one is selected when it is dropped.
    tab.setViewControllers({c});
    EXPECT_EQ(tab.selectedViewController(), c);
}

TEST(AlertController, CarriesTitleMessageAndContentController)
{
    ui::AlertController alert(QStringLiteral("Warning"), QStringLiteral("Disk full"));
    EXPECT_EQ(alert.title(), QStringLiteral("Warning"));
    EXPECT_EQ(alert.message(), QStringLiteral("Disk full"));
    EXPECT_EQ(alert.contentViewController(), nullptr);

    QPointer<ui::ViewController> first = new ui::ViewController;
    alert.setContentViewController(first);
    EXPECT_EQ(alert.contentViewController(), first.data());
    EXPECT_EQ(first->parent(), &alert);

    auto* second = new ui::ViewController;
    // Replacing the content releases the old controller, which the alert had taken over, through a
    // deferred delete. Passing null afterwards just leaves the alert without content.
    alert.setContentViewController(second);
    EXPECT_EQ(alert.contentViewController(), second);
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    alert.setContentViewController(nullptr);
    EXPECT_EQ(alert.contentViewController(), nullptr);
}

TEST(Window, KeyWindowAndRootController)
{
    // The key window is shared by the whole process, so this check holds only if no earlier test
    // leaves one set.
    EXPECT_EQ(ui::Application::keyWindow(), nullptr);
    auto window = std::make_unique<ui::Window>();
    ui::Application::setKeyWindow(window.get());
    EXPECT_EQ(ui::Application::keyWindow(), window.get());

    QPointer<ui::ViewController> first = new ui::ViewController;
    window->setRootViewController(first);
    EXPECT_EQ(window->rootViewController(), first.data());
    EXPECT_EQ(first->parent(), window.get());
    window->setRootViewController(new ui::ViewController);
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    // The window is held by pointer so that it can be destroyed in mid-test: its end must clear
    // the key window, or the application would hand out a dangling pointer.
    window.reset();
    EXPECT_EQ(ui::Application::keyWindow(), nullptr);
}

TEST(NavigationController, BarShowsTheTopControllersButtonsAndTheBackTitleOfTheOneBelow)
{
    auto* a = new ui::ViewController;
    a->setTitle("Settings");
    a->setBackButtonTitle("Done here");
    // The button starts as a child of a's view and is then named as its bar button; from there the
    // navigation controller decides where and when it shows.
    auto* aRight = new QToolButton(a->view());
    a->setRightBarButton(aRight);
    ui::NavigationController nav(a);
    nav.view()->resize(400, 300);
    // isVisible() is true only when the ancestors are shown too, so the view has to be shown
    // before any button is checked.
    nav.view()->show();

    // Searches the whole navigation view, controllers' views included, and keeps just the visible
    // buttons. Comparing the full list also catches a button that should have gone.
    auto buttonsInBar = [&] {
        QList<QAbstractButton*> shown;
        for (QAbstractButton* b : nav.view()->findChildren<QAbstractButton*>())
            if (b->isVisible())
                shown.append(b);
        return shown;
    };
    // Root: its right button at the right end of the bar, no back button.
    EXPECT_TRUE(aRight->isVisible());
    // QRect::right() is the last pixel inside the rectangle: width 400 less a margin of 8, less 1,
    // gives 391.
    EXPECT_EQ(aRight->geometry().right(), 400 - 8 - 1);
    EXPECT_EQ(buttonsInBar(), QList<QAbstractButton*>{aRight});

    auto* b = new ui::ViewController;
    auto* bLeft = new QToolButton;
    bLeft->setParent(b->view());
    // A child that was not hidden explicitly would appear together with b's view and be counted in
    // the bar check after the push.
    bLeft->hide(); // not shown until it is a bar button
    nav.pushViewController(b);
    // The pushed controller has no right button; a's is hidden. The back
    // button carries a's back title.
    EXPECT_FALSE(aRight->isVisible());
    QList<QAbstractButton*> shown = buttonsInBar();
    ASSERT_EQ(shown.size(), 1);
    // Only the end of the text is compared, which leaves room for a back mark in front of the
    // title.
    EXPECT_TRUE(shown.first()->text().endsWith("Done here"));

    // A left button takes the back button's place.
    b->setLeftBarButton(bLeft);
    EXPECT_EQ(buttonsInBar(), QList<QAbstractButton*>{bLeft});

    // Popping brings back the root's bar with its right button. b is only queued for deletion, so
    // bLeft can still be asked whether it is visible.
    nav.popViewController();
    EXPECT_TRUE(aRight->isVisible());
    EXPECT_FALSE(bLeft->isVisible());
}
