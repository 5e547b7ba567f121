// Pull-to-dismiss screens: how far and how fast a pull has to go to close
// the screen, the spring back (screen still presented, views back in place),
// views on which a pull must not start, and the plain slide of a dismissal
// by code.
#include "browser/KDPullToDismissViewController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using State = ui::GestureRecognizer::State;

// A pan whose state the test sets itself.
class ScriptedPan : public ui::PanGestureRecognizer {
public:
    using ui::GestureRecognizer::setState;
};

// An application window of 800 x 1000 whose root presents a pull-to-dismiss
// screen full screen; the gesture clock is the test's.
template <typename Screen>
class PullFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::GestureRecognizer::setClock([this] { return clock; });
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(800, 1000);
        window.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
        rootView = root->view();
        rootParent = rootView->parentWidget();
        rootGeometry = rootView->geometry();
        ASSERT_TRUE(root->presentViewController(screen, true));
        view = screen->view();
        ASSERT_EQ(view->size(), QSize(800, 1000));
        ui::Animation::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        ui::Animation::setAnimationsEnabled(true);
        ui::GestureRecognizer::setClock({});
        ui::Application::setKeyWindow(nullptr);
    }

    bool presented() const { return root->presentedViewController() == screen; }
    // The screen as it was before any pull: presented, in place, the root's
    // view back where it belongs.
    void expectInPlace()
    {
        EXPECT_TRUE(presented());
        EXPECT_EQ(view->geometry(), QRect(0, 0, 800, 1000));
        EXPECT_TRUE(view->isVisibleTo(window.widget()));
        EXPECT_EQ(rootView->parentWidget(), rootParent);
        EXPECT_EQ(rootView->geometry(), rootGeometry);
    }

    qint64 clock = 1'000'000;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    Screen* screen = new Screen;
    QWidget* view = nullptr;
    QWidget* rootView = nullptr;
    QWidget* rootParent = nullptr;
    QRect rootGeometry;
};

class PullToDismissTest : public PullFixture<KDPullToDismissViewController> {
protected:
    // One pull through the shared gesture logic: begins, moves to each of
    // `fractions` of the view height in turn, and is released `heldMs`
    // after it began (or cancelled).
    void pull(QList<qreal> fractions, qint64 heldMs, State last = State::Ended)
    {
        ScriptedPan pan;
        auto handle = [&] {
            KDPullToDismissViewController::handlePullToDismissGesture(&pan, screen, screen->interactor());
        };
        pan.setState(State::Began);
        handle();
        for (qreal f : fractions) {
            pan.setTranslation(QPointF(0, f * 1000));
            pan.setState(State::Changed);
            handle();
        }
        clock += heldMs;
        pan.setState(last);
        handle();
    }
};

struct PullCase {
    const char* name;
    QList<qreal> fractions;
    qint64 heldMs;
    bool closes;
};

} // namespace

TEST_F(PullToDismissTest, ReleaseClosesPastThirtyPercentOrOnAQuickFlickAndSpringsBackOtherwise)
{
    const PullCase cases[] = {
        {"31 % after a second closes", {0.1, 0.31}, 1000, true},
        {"30 % after a second springs back", {0.1, 0.30}, 1000, false},
        {"30 % flicked in 0.08 s closes", {0.30}, 80, true},
        {"6 % flicked in 0.08 s closes", {0.06}, 80, true},
        {"5 % flicked in 0.08 s springs back", {0.05}, 80, false},
        {"6 % released after exactly 0.1 s springs back", {0.06}, 100, false},
        {"6 % released after 0.099 s closes", {0.06}, 99, true},
        {"upward pull springs back", {-0.2, -0.5}, 50, false},
        {"past 30 % and back to 20 % springs back", {0.5, 0.2}, 1000, false},
        {"pulled far beyond the bottom closes", {1.7}, 1000, true},
    };
    for (const PullCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(presented());
        pull(c.fractions, c.heldMs);
        EXPECT_FALSE(screen->interactor()->hasStarted());
        if (c.closes) {
            EXPECT_FALSE(presented());
            EXPECT_EQ(rootView->parentWidget(), rootParent);
            EXPECT_EQ(rootView->geometry(), rootGeometry);
            EXPECT_TRUE(rootView->isVisibleTo(window.widget()));
            // Present it again for the next case.
            screen = new KDPullToDismissViewController;
            ASSERT_TRUE(root->presentViewController(screen, true));
            view = screen->view();
        } else {
            expectInPlace();
        }
    }
}

TEST_F(PullToDismissTest, ThePullMovesTheScreenByTheFractionOverTheScreenBelow)
{
    ScriptedPan pan;
    auto handle = [&] { KDPullToDismissViewController::handlePullToDismissGesture(&pan, screen, screen->interactor()); };
    pan.setState(State::Began);
    handle();
    EXPECT_TRUE(screen->interactor()->hasStarted());
    ASSERT_TRUE(screen->interactor()->startTime().has_value());
    EXPECT_EQ(*screen->interactor()->startTime(), clock);
    EXPECT_TRUE(presented());   // the dismissal waits for the pull

    pan.setTranslation(QPointF(30, 250));
    pan.setState(State::Changed);
    handle();
    EXPECT_EQ(view->geometry(), QRect(0, 250, 800, 1000));
    EXPECT_FALSE(screen->interactor()->shouldFinish());
    // The screen below shows in the uncovered part, under the pulled screen.
    EXPECT_EQ(rootView->parentWidget(), view->parentWidget());
    EXPECT_EQ(rootView->geometry(), QRect(0, 0, 800, 1000));
    EXPECT_TRUE(rootView->isVisibleTo(window.widget()));
    const QObjectList order = view->parentWidget()->children();
    EXPECT_LT(order.indexOf(rootView), order.indexOf(view));

    pan.setTranslation(QPointF(0, -40));   // above the start: 0
    pan.setState(State::Changed);
    handle();
    EXPECT_EQ(view->geometry(), QRect(0, 0, 800, 1000));
    EXPECT_DOUBLE_EQ(screen->interactor()->percentComplete(), 0.0);

    pan.setTranslation(QPointF(0, 400));
    pan.setState(State::Changed);
    handle();
    EXPECT_TRUE(screen->interactor()->shouldFinish());

    // The system takes the touch away: springs back whatever the distance.
    pan.setState(State::Cancelled);
    handle();
    EXPECT_FALSE(screen->interactor()->hasStarted());
    expectInPlace();

    // A later pull starts afresh.
    clock += 5000;
    pull({0.4}, 500);
    EXPECT_FALSE(presented());
}

TEST_F(PullToDismissTest, ScreenHasABlackBackgroundAndIsItsOwnTransitioningDelegate)
{
    EXPECT_EQ(screen->transitioningDelegate(), screen);
    EXPECT_EQ(view->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(view->autoFillBackground());
    EXPECT_EQ(screen->pullToDismissGestureRecognizer()->view(), view);
    EXPECT_EQ(screen->interactionControllerForDismissal(nullptr), nullptr);
    auto animator = screen->animationControllerForDismissedController(screen);
    ASSERT_TRUE(std::dynamic_pointer_cast<KDDismissAnimator>(animator));
    EXPECT_DOUBLE_EQ(animator->transitionDuration(nullptr), 0.3);
}

TEST_F(PullToDismissTest, MouseDragDownClosesTheScreenAndAShortSlowDragDoesNot)
{
    // 100 points of 1000 held for a second: springs back.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 100));
    for (int y = 120; y <= 200; y += 20) {
        clock += 250;
        QTest::mouseMove(view, QPoint(400, y));
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(400, 200));
    expectInPlace();

    // Half the height: closes.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 100));
    for (int y = 150; y <= 600; y += 50) {
        clock += 50;
        QTest::mouseMove(view, QPoint(400, y));
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(400, 600));
    EXPECT_FALSE(presented());
    EXPECT_EQ(rootView->parentWidget(), rootParent);
}

TEST_F(PullToDismissTest, DismissalByCodeSlidesTheScreenDownWithoutInteraction)
{
    ui::Animation::setAnimationsEnabled(true);
    int completions = 0;
    screen->dismissViewControllerAnimated(true, [&] { ++completions; });
    EXPECT_FALSE(screen->interactor()->isRunning());
    EXPECT_TRUE(presented());   // the slide takes its time
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(rootView->parentWidget(), view->parentWidget());
    // A second request while sliding changes nothing.
    screen->dismissViewControllerAnimated(true);

    QPointer<QWidget> guard(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard && guard->y() > 0 && guard->y() < 1000; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presented(); }, 3000));
    EXPECT_EQ(completions, 1);
    if (guard) {
        EXPECT_EQ(guard->geometry(), QRect(0, 1000, 800, 1000));
    }
    EXPECT_EQ(rootView->parentWidget(), rootParent);
    EXPECT_EQ(rootView->geometry(), rootGeometry);
}

// ---- the screen with views on which a pull must not start

namespace {

class IgnoredViewsTest : public PullFixture<KDPullToDismissViewControllerObjC> {
protected:
    void SetUp() override
    {
        PullFixture::SetUp();
        slider = new QWidget(view);
        slider->setGeometry(100, 300, 200, 40);
        slider->show();
        screen->setIngnorePullToDismissViews({slider});
    }
    // A drag of 500 points down starting at `start` (view coordinates); the
    // pull begins (or not) at the first move, straight below the press.
    void drag(QPoint start)
    {
        QTest::mousePress(view, Qt::LeftButton, {}, start);
        for (int dy = 12; dy <= 500; dy += dy < 50 ? 38 : 50) {
            clock += 20;
            QTest::mouseMove(view, start + QPoint(0, dy));
        }
        QTest::mouseRelease(view, Qt::LeftButton, {}, start + QPoint(0, 500));
    }
    QWidget* slider = nullptr;
};

struct StartCase {
    const char* name;
    QPoint start;
    bool begins;
};

} // namespace

TEST_F(IgnoredViewsTest, PullStartingOnOrNearAVisibleIgnoredViewDoesNotBegin)
{
    const StartCase cases[] = {
        {"on the view", {150, 320}, false},
        {"8 points left of it", {92, 320}, false},
        {"8 points right of it", {308, 320}, false},
        {"12 points left of it", {88, 320}, true},
        {"12 points right of it", {312, 320}, true},
        {"far away", {400, 100}, true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(presented());
        drag(c.start);
        EXPECT_EQ(!presented(), c.begins);
        if (!presented()) {
            screen = new KDPullToDismissViewControllerObjC;
            ASSERT_TRUE(root->presentViewController(screen, true));
            view = screen->view();
            slider = new QWidget(view);
            slider->setGeometry(100, 300, 200, 40);
            slider->show();
            screen->setIngnorePullToDismissViews({slider});
        } else {
            expectInPlace();
        }
    }
}

TEST_F(IgnoredViewsTest, HiddenOrTransparentIgnoredViewsDoNotBlock)
{
    EXPECT_NE(screen->interactor(), nullptr);
    EXPECT_EQ(screen->transitioningDelegate(), screen);
    EXPECT_EQ(screen->pullToDismissGestureRecognizer()->delegate(), screen);

    slider->hide();
    drag(QPoint(150, 320));
    EXPECT_FALSE(presented());

    screen = new KDPullToDismissViewControllerObjC;
    ASSERT_TRUE(root->presentViewController(screen, true));
    view = screen->view();
    auto* faded = new QWidget(view);
    faded->setGeometry(100, 300, 200, 40);
    faded->show();
    ui::Animation::animateOpacity(faded, 0, 0);
    // The first view that is hit decides; a hidden one before it is skipped.
    auto* hidden = new QWidget(view);
    hidden->setGeometry(0, 0, 800, 1000);
    hidden->hide();
    screen->setIngnorePullToDismissViews({hidden, faded});
    drag(QPoint(150, 320));
    EXPECT_FALSE(presented());
}
