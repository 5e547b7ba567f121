/*
 * Checks the ui::Animation functions against a real QWidget and Qt's event loop. Each test starts
 * animations whose completion callbacks write into local Outcome records, then either lets the
 * event loop run or forces an end, and compares call counts, the finished flag and the widget's
 * final state. The outcomes covered are a normal end, a forced end, replacement by a newer
 * animation and destruction of the object animated. The fixture turns animations on around each
 * test because the switch is shared state that some tests turn off.
 */
#include "platform/ui/Animation.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Animation = ui::Animation;

namespace {

// Polls while letting Qt process events, so timers can fire between checks. The timeout counts
// nominal 5 ms waits, not measured time: 3000 gives up to 600 polls, and slow event handlers
// stretch it.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (done())
            return true;
        QTest::qWait(5);
    }
    // One last check, since the condition may have become true during the final wait.
    return done();
}

struct Outcome {
    int calls = 0;
    bool finished = false;
    Animation::Completion completion()
    {
        // The callback holds a pointer to this Outcome, so the object must stay in place and
        // outlive the animation it is passed to.
        return [this](bool f) {
            ++calls;
            finished = f;
        };
    }
};

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Animation::setAnimationsEnabled(true);
        widget = std::make_unique<QWidget>();
        widget->setGeometry(0, 0, 100, 50);
        widget->show();
    }
    void TearDown() override { Animation::setAnimationsEnabled(true); }

    std::unique_ptr<QWidget> widget;
};

TEST_F(AnimationTest, StepsRiseToOneAndTheCompletionReportsFinished)
{
    QList<qreal> progress;
    Outcome out;
    Animation::animate(0.05, [&](qreal p) { progress.append(p); }, out.completion());
    EXPECT_EQ(out.calls, 0) << "runs on the event loop";
    ASSERT_TRUE(waitUntil([&] { return out.calls > 0; }));
    EXPECT_TRUE(out.finished);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // Exactly one step at 1.0: the final value must not be delivered twice.
    EXPECT_EQ(progress.count(1.0), 1);
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]);
    // Keeps the event loop running a little longer so that a repeated completion would show up in
    // the count.
    QTest::qWait(30);
    EXPECT_EQ(out.calls, 1);
}

TEST_F(AnimationTest, FrameAndOpacityReachTheirTargets)
{
    Outcome frame, fade;
    Animation::animateFrame(widget.get(), QRectF(20, 30, 200, 80), 0.05, frame.completion());
    Animation::animateOpacity(widget.get(), 0.25, 0.05, fade.completion());
    ASSERT_TRUE(waitUntil([&] { return frame.calls && fade.calls; }));
    EXPECT_TRUE(frame.finished);
    EXPECT_TRUE(fade.finished);
    EXPECT_EQ(widget->geometry(), QRect(20, 30, 200, 80));
    EXPECT_DOUBLE_EQ(Animation::opacity(widget.get()), 0.25);
}

TEST_F(AnimationTest, DisabledAnimationsFinishBeforeTheCallReturns)
{
    Animation::setAnimationsEnabled(false);
    EXPECT_FALSE(Animation::animationsEnabled());
    Outcome a, frame, fade;
    // Starts outside the progress range, so a 1.0 afterwards proves the step callback ran.
    qreal last = -1;
    Animation::animate(5, [&](qreal p) { last = p; }, a.completion());
    Animation::animateFrame(widget.get(), QRectF(5, 5, 10, 10), 5, frame.completion());
    Animation::animateOpacity(widget.get(), 0, 5, fade.completion());
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.finished);
    EXPECT_TRUE(frame.finished);
    EXPECT_TRUE(fade.finished);
    EXPECT_EQ(widget->geometry(), QRect(5, 5, 10, 10));
    EXPECT_DOUBLE_EQ(Animation::opacity(widget.get()), 0.0);
}

TEST_F(AnimationTest, SwitchingOffOrFinishAllCompletesRunningAnimationsAtOnce)
{
    Outcome first, second;
    Animation::animateFrame(widget.get(), QRectF(40, 40, 60, 60), 30, first.completion());
    // An empty step function is passed, leaving the completion as the only visible effect.
    Animation::animate(30, {}, second.completion());
    QTest::qWait(20);
    Animation::finishAll();
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(first.finished);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(widget->geometry(), QRect(40, 40, 60, 60));

    Outcome third;
    Animation::animateOpacity(widget.get(), 0.5, 30, third.completion());
    Animation::setAnimationsEnabled(false);
    EXPECT_EQ(third.calls, 1);
    EXPECT_TRUE(third.finished);
    EXPECT_DOUBLE_EQ(Animation::opacity(widget.get()), 0.5);
    QTest::qWait(20);
    EXPECT_EQ(third.calls, 1);
}

TEST_F(AnimationTest, CompletionStartingAnotherAnimationDuringFinishAll)
{
    Outcome inner;
    bool outerDone = false;
    // This completion runs inside setAnimationsEnabled(false). The animation it starts must see
    // the switch already off; otherwise it would still be running and inner.calls would be 0.
    Animation::animate(30, {}, [&](bool) {
        outerDone = true;
        Animation::animate(30, {}, inner.completion());
    });
    Animation::setAnimationsEnabled(false);
    EXPECT_TRUE(outerDone);
    EXPECT_EQ(inner.calls, 1) << "started while disabled: finished at once";
}

TEST_F(AnimationTest, DestroyedContextStopsTheAnimationUnfinished)
{
    auto* context = new QObject;
    Outcome out;
    int stepsAfter = 0;
    bool destroyed = false;
    Animation::animate(30, [&](qreal) { stepsAfter += destroyed ? 1 : 0; }, out.completion(), context);
    QTest::qWait(20);
    // Set before the delete, so steps made during destruction are counted as well.
    destroyed = true;
    delete context;
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.finished);
    // Neither a forced finish nor further event processing may revive the stopped animation.
    Animation::finishAll();
    QTest::qWait(30);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(stepsAfter, 0);
}

TEST_F(AnimationTest, DestroyedWidgetStopsItsFrameAnimationUnfinished)
{
    Outcome out;
    Animation::animateFrame(widget.get(), QRectF(0, 0, 300, 300), 30, out.completion());
    widget.reset();
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.finished);
}

TEST_F(AnimationTest, NewerAnimationOfTheSamePropertyTakesOver)
{
    Outcome older, newer, otherProperty;
    Animation::animateFrame(widget.get(), QRectF(0, 0, 300, 300), 30, older.completion());
    Animation::animateOpacity(widget.get(), 0.5, 30, otherProperty.completion());
    Animation::animateFrame(widget.get(), QRectF(10, 10, 20, 20), 0.03, newer.completion());
    // Replacement reports to the older animation during the newer call, before any events run.
    EXPECT_EQ(older.calls, 1);
    EXPECT_FALSE(older.finished);
    // The fade on the same widget continues, because only an animation of the same property is
    // replaced.
    EXPECT_EQ(otherProperty.calls, 0);
    ASSERT_TRUE(waitUntil([&] { return newer.calls > 0; }));
    EXPECT_TRUE(newer.finished);
    EXPECT_EQ(widget->geometry(), QRect(10, 10, 20, 20));
    Animation::finishAll();   // the fade's completion refers to this test's locals
    EXPECT_TRUE(otherProperty.finished);
}

} // namespace
