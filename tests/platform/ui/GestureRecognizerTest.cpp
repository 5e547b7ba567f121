/*
 * Sends synthetic mouse, wheel, native-gesture and touch events to a shown widget and checks which
 * states the gesture recognisers report to their targets. Each test creates recognisers on the
 * fixture's view, which owns them as their parent, and reads the outcome from a Recorder or a
 * small lambda added as a target. A failed gesture is silent to its targets, so tests read Failed
 * from the recogniser itself. Timing is kept short by a 120 ms double-click interval, or taken out
 * of real time by an injected clock; both are global and are put back after each test. Tests that
 * run one gesture after another wait past that interval where the second press must not pair with
 * the first.
 */
#include "platform/ui/GestureRecognizer.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <memory>

using ui::GestureRecognizer;
using State = ui::GestureRecognizer::State;

namespace {

// Polls every 5 ms while running the event loop, so that the recognisers' timers can fire. The
// budget counts the waits asked for, not the time that really passed, so a busy machine may take
// longer than timeoutMs. The condition is asked once more after the last wait, so one that becomes
// true during that wait still counts.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (done())
            return true;
        QTest::qWait(5);
    }
    return done();
}

// A test-name form of a case description.
std::string caseName(const char* description)
{
    // Drops everything but letters and digits, since GoogleTest accepts no spaces or commas in a
    // test name, and starts a new capital after each gap: "right, too short" becomes
    // "RightTooShort". Descriptions that differ only in punctuation or spacing would give the same
    // name, which GoogleTest refuses within one suite.
    std::string name;
    bool upper = true;
    for (const char* c = description; *c; ++c) {
        // The cast is needed because isalnum and toupper are undefined for negative values, which
        // a plain char can hold.
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// Records every state a target sees.
struct Recorder {
    QList<State> states;
    QList<QPointF> locations;
    // The target keeps a pointer to this Recorder, so the Recorder must stay where it is for as
    // long as events are sent to the recogniser. One Recorder may be attached to several
    // recognisers; their states then share a single list in order of arrival.
    void attach(GestureRecognizer* r)
    {
        r->addTarget([this](GestureRecognizer* g) {
            states.append(g->state());
            locations.append(g->locationInView());
        });
    }
    int count(State s) const { return int(states.count(s)); }
};

// Shows whether a wheel event got past the recognisers: the count rises only when the event is
// delivered to the widget itself.
class WheelCountingView : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        ++wheels;
        e->accept();
    }
};

class GestureTest : public ::testing::Test {
protected:
    // The interval is application-wide, so the old value is saved before it is shortened. 120 ms
    // keeps the waits for a failed double tap brief.
    void SetUp() override
    {
        m_savedInterval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(120);
        view = std::make_unique<WheelCountingView>();
        view->resize(400, 300);
        view->show();
    }
    void TearDown() override
    {
        // The view goes first and takes its child recognisers with it, so none of them is left
        // when the clock and the interval change.
        view.reset();
        // A test's clock refers to a local variable of that test, so it must not stay installed
        // for the next one.
        GestureRecognizer::setClock({});
        QApplication::setDoubleClickInterval(m_savedInterval);
    }

    // Points are in the coordinates of the widget that gets the event: w when given, otherwise the
    // view.
    void press(QPoint p, QWidget* w = nullptr) { QTest::mousePress(w ? w : view.get(), Qt::LeftButton, {}, p); }
    void move(QPoint p, QWidget* w = nullptr) { QTest::mouseMove(w ? w : view.get(), p); }
    void release(QPoint p, QWidget* w = nullptr) { QTest::mouseRelease(w ? w : view.get(), Qt::LeftButton, {}, p); }
    void click(QPoint p)
    {
        press(p);
        release(p);
    }
    // Multiplying before dividing makes the last step land exactly on the end point, while the
    // steps between are rounded: 30 pixels in 4 steps gives offsets 8, 15, 23 and 30. The release
    // comes at the point of the last move.
    void drag(QPoint from, QPoint to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        release(to);
    }
    // With the fixture's interval this waits 180 ms, enough for a pending multi-tap to give up and
    // for the next click to count as a new one.
    void pastDoubleTapInterval() { QTest::qWait(QApplication::doubleClickInterval() + 60); }

    std::unique_ptr<WheelCountingView> view;

private:
    int m_savedInterval = 400;
};

// ------------------------------------------------------------------ taps

struct TapCase {
    // One row reads as taps needed, clicks sent and times recognised. With one tap needed, two
    // clicks are two recognitions; with three needed, two clicks are none.
    int tapsRequired;
    int clicks;
    int recognitions;
};

class TapCounts : public GestureTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapCounts, RecognisesOnlyTheRequiredNumberOfTaps)
{
    const TapCase c = GetParam();
    auto* tap = new ui::TapGestureRecognizer(view.get());
    tap->setNumberOfTapsRequired(c.tapsRequired);
    Recorder rec;
    rec.attach(tap);

    for (int i = 0; i < c.clicks; ++i)
        click({100, 80});
    // With too few clicks the state leaves Possible only when the interval runs out, so this needs
    // the event loop. The further wait after it gives a late, unwanted recognition time to show up
    // in the record.
    ASSERT_TRUE(waitUntil([&] { return tap->state() != State::Possible; }));
    pastDoubleTapInterval();

    EXPECT_EQ(rec.count(State::Ended), c.recognitions);
    EXPECT_EQ(rec.states.size(), c.recognitions) << "a discrete tap only reports recognition";
    // Failure never reaches the target, so rows without a recognition check the recogniser's own
    // state, which still reads Failed after the wait.
    if (c.recognitions > 0)
        EXPECT_EQ(rec.locations.last(), QPointF(100, 80));
    else
        EXPECT_EQ(tap->state(), State::Failed);
}

INSTANTIATE_TEST_SUITE_P(Taps, TapCounts,
                         ::testing::Values(TapCase{1, 1, 1}, TapCase{1, 2, 2}, TapCase{2, 1, 0},
                                           TapCase{2, 2, 1}, TapCase{3, 2, 0}),
                         [](const auto& info) {
                             // Gives names such as Required2Clicks1, which are unique because no
                             // two rows share the same pair of numbers.
                             return "Required" + std::to_string(info.param.tapsRequired) + "Clicks"
                                 + std::to_string(info.param.clicks);
                         });

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail)
{
    auto* single = new ui::TapGestureRecognizer(view.get());
    auto* twice = new ui::TapGestureRecognizer(view.get());
    twice->setNumberOfTapsRequired(2);
    // The single tap may fire only after the double tap has failed, which happens when no second
    // click comes within the interval.
    single->requireGestureRecognizerToFail(twice);
    Recorder singles, doubles;
    singles.attach(single);
    doubles.attach(twice);

    click({50, 50});
    // Checked straight after the click, before the event loop has run again, so the double tap
    // cannot have timed out yet.
    EXPECT_TRUE(singles.states.isEmpty()) << "the single tap must wait for the double-tap interval";
    ASSERT_TRUE(waitUntil([&] { return !singles.states.isEmpty(); }));
    EXPECT_EQ(singles.states, QList<State>{State::Ended});
    EXPECT_TRUE(doubles.states.isEmpty());
    EXPECT_EQ(twice->state(), State::Failed);
}

TEST_F(GestureTest, DoubleTapKeepsTheWaitingSingleTapFromFiring)
{
    auto* single = new ui::TapGestureRecognizer(view.get());
    auto* twice = new ui::TapGestureRecognizer(view.get());
    twice->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(twice);
    Recorder singles, doubles;
    singles.attach(single);
    doubles.attach(twice);

    click({50, 50});
    // Two pixels across and one down from the first click: a pair need not hit exactly the same
    // point.
    click({52, 51});
    // Serves two ends: a single tap that was merely delayed would fire by now, and the click that
    // follows cannot join the pair.
    pastDoubleTapInterval();

    EXPECT_EQ(doubles.states, QList<State>{State::Ended});
    EXPECT_TRUE(singles.states.isEmpty());
    EXPECT_EQ(single->state(), State::Failed);

    // The next single tap is judged afresh.
    click({50, 50});
    // The single tap failed in the round before, so this also shows that a new press clears that
    // failure. It has to wait again, as the double tap must first fail.
    ASSERT_TRUE(waitUntil([&] { return !singles.states.isEmpty(); }));
    EXPECT_EQ(singles.states, QList<State>{State::Ended});
    EXPECT_EQ(doubles.states.size(), 1);
}

TEST_F(GestureTest, TapThatMovesTooFarFails)
{
    auto* tap = new ui::TapGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(tap);
    // The finger comes up 30 pixels from where it went down, which is too far for a tap although
    // it is a single press and release.
    drag({100, 100}, {130, 100});
    EXPECT_TRUE(rec.states.isEmpty());
    EXPECT_EQ(tap->state(), State::Failed);
}

TEST_F(GestureTest, RecognisedTapOnAChildCancelsTheChildsClickUnlessToldOtherwise)
{
    auto* button = new QPushButton("b", view.get());
    button->setGeometry(10, 10, 100, 40);
    button->show();
    // The recogniser sits on the parent, yet it also sees presses on this child. The spy shows
    // whether the button still got a full click.
    QSignalSpy clicked(button, &QPushButton::clicked);
    auto* tap = new ui::TapGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(tap);

    QTest::mouseClick(button, Qt::LeftButton, {}, {20, 20});
    EXPECT_EQ(rec.count(State::Ended), 1);
    // The button starts at (10, 10) in the view, so a click at (20, 20) within it is reported as
    // (30, 30).
    EXPECT_EQ(rec.locations.last(), QPointF(30, 30)) << "location in the recogniser's view";
    EXPECT_EQ(clicked.count(), 0);
    // A cancelled press must also release the button, or it would stay drawn as held down.
    EXPECT_FALSE(button->isDown());

    tap->setCancelsTouchesInView(false);
    // Longer than the 120 ms interval, so the second click is not taken as the second half of a
    // double click.
    QTest::qWait(200);
    QTest::mouseClick(button, Qt::LeftButton, {}, {20, 20});
    EXPECT_EQ(rec.count(State::Ended), 2);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(GestureTest, UnrecognisedPressesReachTheChild)
{
    auto* button = new QPushButton("b", view.get());
    button->setGeometry(10, 10, 100, 40);
    button->show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    auto* twice = new ui::TapGestureRecognizer(view.get());
    twice->setNumberOfTapsRequired(2);
    // Neither recogniser can succeed on one quick click: one needs two taps, the other a press of
    // half a second by default. The button must therefore get its click, and at once, since the
    // count is read without waiting.
    auto* longPress = new ui::LongPressGestureRecognizer(view.get());
    Q_UNUSED(longPress);

    QTest::mouseClick(button, Qt::LeftButton, {}, {20, 20});
    EXPECT_EQ(clicked.count(), 1);
}

// ------------------------------------------------------------------ long press

TEST_F(GestureTest, LongPressBeginsAfterTheDurationAndEndsOnRelease)
{
    auto* lp = new ui::LongPressGestureRecognizer(view.get());
    EXPECT_DOUBLE_EQ(lp->minimumPressDuration(), 0.5);
    // The duration is in seconds, so this is 50 ms and keeps the test short.
    lp->setMinimumPressDuration(0.05);
    Recorder rec;
    rec.attach(lp);

    press({60, 70});
    // The press alone reports nothing; Began comes from a timer, which needs the event loop run by
    // the wait below.
    EXPECT_TRUE(rec.states.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !rec.states.isEmpty(); }));
    EXPECT_EQ(rec.states, QList<State>{State::Began});
    move({90, 70});   // after it began, moves are changes, however far
    release({90, 70});
    // The move of 30 pixels would have failed the press before it began, as the 15 pixel case
    // further down does. Once begun it is a Changed instead, and the release is an Ended.
    EXPECT_EQ(rec.states, (QList<State>{State::Began, State::Changed, State::Ended}));
    EXPECT_EQ(rec.locations.first(), QPointF(60, 70));
    EXPECT_EQ(lp->locationInView(), QPointF(90, 70));
}

struct LongPressFailCase {
    const char* name;
    // Qt calls the point (0, 0) null, so a move to that very corner cannot be written as a case. A
    // row that is not released early must give a point, because its late release uses it.
    QPoint moveTo;   // null: no move
    bool releaseEarly;
};

class LongPressFails : public GestureTest, public ::testing::WithParamInterface<LongPressFailCase> {};

TEST_P(LongPressFails, NothingReachesTheTarget)
{
    const auto c = GetParam();
    auto* lp = new ui::LongPressGestureRecognizer(view.get());
    lp->setMinimumPressDuration(0.05);
    Recorder rec;
    rec.attach(lp);

    press({100, 100});
    if (!c.moveTo.isNull())
        move(c.moveTo);
    if (c.releaseEarly)
        release(c.moveTo.isNull() ? QPoint(100, 100) : c.moveTo);
    // Three times the 50 ms duration, so a timer left running after the failure would have fired
    // and been recorded.
    QTest::qWait(150);
    if (!c.releaseEarly)
        release(c.moveTo);
    EXPECT_TRUE(rec.states.isEmpty()) << c.name;
    EXPECT_EQ(lp->state(), State::Failed) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    LongPress, LongPressFails,
    ::testing::Values(LongPressFailCase{"released before the duration", {}, true},
                      LongPressFailCase{"moved beyond the allowance", {100, 115}, false}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_F(GestureTest, LongPressWithinTheAllowanceStillBegins)
{
    auto* lp = new ui::LongPressGestureRecognizer(view.get());
    lp->setMinimumPressDuration(0.05);
    Recorder rec;
    rec.attach(lp);
    press({100, 100});
    // About 7 pixels from the press (6 across, 4 down), against the 15 that make it fail. A move
    // before the press has begun is not reported, hence no Changed in the result.
    move({106, 104});
    ASSERT_TRUE(waitUntil([&] { return !rec.states.isEmpty(); }));
    release({106, 104});
    EXPECT_EQ(rec.states, (QList<State>{State::Began, State::Ended}));
}

TEST_F(GestureTest, BeganLongPressKeepsATapOfTheSameTouchFromFiring)
{
    auto* lp = new ui::LongPressGestureRecognizer(view.get());
    lp->setMinimumPressDuration(0.05);
    auto* tap = new ui::TapGestureRecognizer(view.get());
    Recorder taps, presses;
    taps.attach(tap);
    presses.attach(lp);

    press({100, 100});
    ASSERT_TRUE(waitUntil([&] { return !presses.states.isEmpty(); }));
    // Released where it was pressed, so by position alone this would be a tap. The long press that
    // already began is what makes the tap fail.
    release({100, 100});
    EXPECT_TRUE(taps.states.isEmpty());
    EXPECT_EQ(presses.count(State::Ended), 1);

    // A short press is a tap again.
    QTest::qWait(200);
    click({100, 100});
    EXPECT_EQ(taps.count(State::Ended), 1);
}

// ------------------------------------------------------------------ swipe

struct SwipeCase {
    const char* name;
    // A plain int so that a row can hold several directions joined with the bitwise or; the test
    // turns it back into Directions.
    int directions;
    // Widget coordinates grow downwards, so a negative y is a move up.
    QPoint delta;
    bool recognised;
};

class Swipes : public GestureTest, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(Swipes, DirectionAndMinimumDistance)
{
    const auto c = GetParam();
    auto* swipe = new ui::SwipeGestureRecognizer(view.get());
    swipe->setDirection(ui::SwipeGestureRecognizer::Directions(c.directions));
    Recorder rec;
    rec.attach(swipe);

    // The middle of the 400 by 300 view, so 80 pixels in any direction stay inside it.
    const QPoint start(200, 150);
    drag(start, start + c.delta, 8);

    // Recognised once only, even if the drag goes on after the swipe was accepted.
    EXPECT_EQ(rec.count(State::Ended), c.recognised ? 1 : 0) << c.name;
    EXPECT_EQ(swipe->state(), c.recognised ? State::Ended : State::Failed) << c.name;
}

using SD = ui::SwipeGestureRecognizer;
// The rows bracket the default rules: 40 pixels is too short and 80 is enough; a slant of 20 on 80
// passes, while 70 by 70 fails although it goes far enough to the right to be close to the
// accepted distance.
INSTANTIATE_TEST_SUITE_P(
    Swipe, Swipes,
    ::testing::Values(SwipeCase{"right", SD::Right, {80, 0}, true},
                      SwipeCase{"right, a little slanted", SD::Right, {80, 20}, true},
                      SwipeCase{"right, too short", SD::Right, {40, 0}, false},
                      SwipeCase{"left when only right is allowed", SD::Right, {-80, 0}, false},
                      SwipeCase{"left", SD::Left, {-80, 0}, true},
                      SwipeCase{"diagonal", SD::Right, {70, 70}, false},
                      SwipeCase{"up among up or down", SD::Up | SD::Down, {0, -80}, true},
                      SwipeCase{"down among left or right", SD::Left | SD::Right, {0, 80}, false}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_F(GestureTest, SwipeReportsWhereItWasRecognisedAndHonoursTheMinimumDistance)
{
    auto* swipe = new ui::SwipeGestureRecognizer(view.get());
    EXPECT_EQ(swipe->direction(), ui::SwipeGestureRecognizer::Directions(SD::Right));
    swipe->setMinimumDistance(100);
    Recorder rec;
    rec.attach(swipe);

    // 80 pixels, which the default distance accepts in the cases above, but less than the 100 set
    // here.
    drag({50, 100}, {130, 100}, 8);
    EXPECT_TRUE(rec.states.isEmpty());

    QTest::qWait(200);
    press({50, 100});
    move({100, 100});
    move({160, 102});
    // Recognised during the move, before the release: 50 pixels after the first move, 110 after
    // the second. The reported location is that of the deciding move.
    ASSERT_EQ(rec.count(State::Ended), 1);
    EXPECT_EQ(rec.locations.last(), QPointF(160, 102));
    release({160, 102});
}

TEST_F(GestureTest, SlowDragIsNoSwipe)
{
    qint64 clock = 1000;
    // The recogniser reads time through this function, so raising the variable makes time pass
    // without a real wait.
    GestureRecognizer::setClock([&] { return clock; });
    auto* swipe = new ui::SwipeGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(swipe);
    press({50, 100});
    move({70, 100});
    // The whole drag is 100 pixels to the right, which is far enough and in the default direction;
    // only the 800 ms in the middle keep it from being a swipe.
    clock += 800;
    move({150, 100});
    release({150, 100});
    EXPECT_TRUE(rec.states.isEmpty());
}

// ------------------------------------------------------------------ pan

TEST_F(GestureTest, PanReportsTranslationThroughItsStates)
{
    auto* pan = new ui::PanGestureRecognizer(view.get());
    QList<QPointF> translations;
    QList<State> states;
    pan->addTarget([&](GestureRecognizer* g) {
        states.append(g->state());
        translations.append(static_cast<ui::PanGestureRecognizer*>(g)->translationInView(view.get()));
    });

    press({100, 100});
    move({104, 102});   // within the hysteresis
    EXPECT_TRUE(states.isEmpty());
    move({130, 110});
    move({160, 120});
    release({160, 120});

    EXPECT_EQ(states, (QList<State>{State::Began, State::Changed, State::Ended}));
    // Translation is measured from the press at (100, 100), not from where the pan began, so the
    // first report is (30, 10). The release does not move, so it repeats the last value.
    EXPECT_EQ(translations, (QList<QPointF>{{30, 10}, {60, 20}, {60, 20}}));
}

TEST_F(GestureTest, PanSetTranslationRebasesLaterTranslations)
{
    auto* pan = new ui::PanGestureRecognizer(view.get());
    QList<QPointF> translations;
    pan->addTarget([&](GestureRecognizer* g) {
        auto* p = static_cast<ui::PanGestureRecognizer*>(g);
        translations.append(p->translationInView());
        // Each report sets the origin to the current point, so the next one holds only the
        // movement since: 20 to the right, then 5 and 30, then nothing at the release.
        p->setTranslation({}, view.get());
    });
    press({100, 100});
    move({120, 100});
    move({125, 130});
    release({125, 130});
    EXPECT_EQ(translations, (QList<QPointF>{{20, 0}, {5, 30}, {0, 0}}));
}

TEST_F(GestureTest, PanVelocityFollowsTheRecentMoves)
{
    qint64 clock = 10'000;
    GestureRecognizer::setClock([&] { return clock; });
    auto* pan = new ui::PanGestureRecognizer(view.get());
    QPointF velocityAtEnd;
    pan->addTarget([&](GestureRecognizer* g) {
        if (g->state() == State::Ended)
            velocityAtEnd = static_cast<ui::PanGestureRecognizer*>(g)->velocityInView();
    });

    press({100, 100});
    clock += 20;
    move({120, 100});
    clock += 20;
    move({140, 110});
    // Taken over both moves: 40 pixels across and 10 down in 40 ms is 1000 and 250 pixels a
    // second. The last move alone would give 500 downwards.
    EXPECT_EQ(pan->velocityInView(), QPointF(1000, 250));
    release({140, 110});
    EXPECT_EQ(velocityAtEnd, QPointF(1000, 250)) << "released at once: still moving";

    // Held still before the release: no velocity left.
    press({100, 100});
    clock += 20;
    move({140, 100});
    // The value left by the first pan is not zero, so the check below also proves that this second
    // pan reported its own end.
    clock += 500;
    release({140, 100});
    EXPECT_EQ(velocityAtEnd, QPointF(0, 0));
}

TEST_F(GestureTest, PanWaitsForSwipesAndTheDoubleTapToFail)
{
    auto* pan = new ui::PanGestureRecognizer(view.get());
    auto* swipe = new ui::SwipeGestureRecognizer(view.get());
    swipe->setDirection(SD::Left | SD::Right);
    auto* twice = new ui::TapGestureRecognizer(view.get());
    twice->setNumberOfTapsRequired(2);
    // The pan needs both of these to fail before it may begin, and it is refused once either of
    // them is recognised.
    pan->requireGestureRecognizerToFail(swipe);
    pan->requireGestureRecognizerToFail(twice);
    Recorder pans, swipes;
    pans.attach(pan);
    swipes.attach(swipe);

    // A downward pull: the swipe fails, the pan runs.
    drag({200, 50}, {200, 200}, 6);
    EXPECT_EQ(pans.states.first(), State::Began);
    EXPECT_EQ(pans.states.last(), State::Ended);
    EXPECT_TRUE(swipes.states.isEmpty());

    // A quick sideways flick: the swipe wins, the pan never begins.
    pans.states.clear();
    // Keeps the next press from pairing with the one before as a double tap.
    QTest::qWait(200);
    drag({100, 100}, {200, 100}, 6);
    EXPECT_EQ(swipes.count(State::Ended), 1);
    EXPECT_TRUE(pans.states.isEmpty());
    EXPECT_EQ(pan->state(), State::Failed);
}

TEST_F(GestureTest, DelegateCanStopAGestureFromBeginning)
{
    // Refuses every request and counts them, so the test can tell one question for the gesture
    // from one for each move.
    struct Refuse : ui::GestureRecognizerDelegate {
        int asked = 0;
        bool gestureRecognizerShouldBegin(GestureRecognizer*) override
        {
            ++asked;
            return false;
        }
    } refuse;
    auto* pan = new ui::PanGestureRecognizer(view.get());
    pan->setDelegate(&refuse);
    Recorder rec;
    rec.attach(pan);
    drag({100, 100}, {100, 200});
    // The drag makes four moves of 25 pixels, yet the delegate is asked once: its refusal fails
    // the pan for the rest of the touch.
    EXPECT_EQ(refuse.asked, 1);
    EXPECT_TRUE(rec.states.isEmpty());
    EXPECT_EQ(pan->state(), State::Failed);
}

// ------------------------------------------------------------------ pinch

void sendWheel(QWidget* w, int delta, Qt::KeyboardModifiers mods)
{
    const QPointF pos(150, 120);
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST_F(GestureTest, CtrlWheelPinchesAndPlainWheelScrolls)
{
    auto* pinch = new ui::PinchGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(pinch);

    sendWheel(view.get(), 120, Qt::NoModifier);
    EXPECT_EQ(view->wheels, 1);
    EXPECT_TRUE(rec.states.isEmpty());

    sendWheel(view.get(), 120, Qt::ControlModifier);
    EXPECT_EQ(rec.states, QList<State>{State::Began});
    EXPECT_NEAR(pinch->scale(), 1.1, 1e-9);
    EXPECT_EQ(pinch->locationInView(), QPointF(150, 120));
    sendWheel(view.get(), 240, Qt::ControlModifier);
    // Each notch multiplies the scale by 1.1, so 240 is two notches, or 1.21. The notch back then
    // divides by 1.1 and leaves 1.21 in all.
    EXPECT_NEAR(pinch->scale(), 1.1 * 1.21, 1e-9);
    sendWheel(view.get(), -120, Qt::ControlModifier);
    EXPECT_NEAR(pinch->scale(), 1.21, 1e-9);
    EXPECT_EQ(view->wheels, 1) << "the zoom wheel is the gesture's, not the view's";

    // No event ends a wheel zoom; it ends by itself after a pause, which is why this waits.
    ASSERT_TRUE(waitUntil([&] { return pinch->state() == State::Ended; }));
    EXPECT_EQ(rec.states, (QList<State>{State::Began, State::Changed, State::Changed, State::Ended}));

    // The next zoom starts again from 1.
    sendWheel(view.get(), -120, Qt::ControlModifier);
    EXPECT_NEAR(pinch->scale(), 1 / 1.1, 1e-9);
}

TEST_F(GestureTest, NativeZoomGesturePinches)
{
    auto* pinch = new ui::PinchGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(pinch);
    auto send = [&](Qt::NativeGestureType type, qreal value) {
        const QPointF pos(10, 20);
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, pos, pos,
                              view->mapToGlobal(pos), value, QPointF());
        QApplication::sendEvent(view.get(), &e);
    };
    send(Qt::BeginNativeGesture, 0);
    send(Qt::ZoomNativeGesture, 0.5);
    send(Qt::ZoomNativeGesture, 0.2);
    send(Qt::EndNativeGesture, 0);
    EXPECT_EQ(rec.states, (QList<State>{State::Began, State::Changed, State::Ended}));
    // Each value is a change relative to the scale so far, so they multiply: 1.5 times 1.2 is 1.8,
    // where adding them would give 1.7. The begin event reports nothing; Began comes with the
    // first zoom.
    EXPECT_NEAR(pinch->scale(), 1.8, 1e-9);
}

TEST_F(GestureTest, TwoFingerTouchPinches)
{
    static QPointingDevice* device = QTest::createTouchDevice();
    auto* pinch = new ui::PinchGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(pinch);

    // Each statement sends one touch event when its temporary object is destroyed, so both fingers
    // are in the same event.
    QTest::touchEvent(view.get(), device).press(0, {100, 100}).press(1, {200, 100});
    QTest::touchEvent(view.get(), device).move(0, {75, 100}).move(1, {225, 100});
    QTest::touchEvent(view.get(), device).move(0, {50, 100}).move(1, {250, 100});
    QTest::touchEvent(view.get(), device).release(0, {50, 100}).release(1, {250, 100});

    EXPECT_EQ(rec.states, (QList<State>{State::Began, State::Changed, State::Ended}));
    // The fingers go from 100 pixels apart to 150 and then 200, twice the starting distance. They
    // move evenly outwards, so the centre stays at 150.
    EXPECT_NEAR(pinch->scale(), 2.0, 1e-9);
    EXPECT_EQ(pinch->locationInView(), QPointF(150, 100));
}

// ------------------------------------------------------------------ enabled

TEST_F(GestureTest, DisabledRecognisersDoNothing)
{
    auto* tap = new ui::TapGestureRecognizer(view.get());
    auto* pan = new ui::PanGestureRecognizer(view.get());
    auto* pinch = new ui::PinchGestureRecognizer(view.get());
    Recorder rec;
    // The casts give the list one element type, which the compiler cannot deduce from three
    // different pointer types.
    for (GestureRecognizer* r : {static_cast<GestureRecognizer*>(tap), static_cast<GestureRecognizer*>(pan),
                                 static_cast<GestureRecognizer*>(pinch)}) {
        rec.attach(r);
        r->setEnabled(false);
    }
    click({100, 100});
    drag({100, 100}, {200, 200});
    sendWheel(view.get(), 120, Qt::ControlModifier);
    EXPECT_TRUE(rec.states.isEmpty());
    EXPECT_EQ(view->wheels, 1) << "a disabled pinch leaves the wheel to the view";

    tap->setEnabled(true);
    click({100, 100});
    // The shared record holds only this tap, so the two recognisers still disabled added nothing.
    EXPECT_EQ(rec.states, QList<State>{State::Ended});
}

TEST_F(GestureTest, DisablingARunningGestureCancelsIt)
{
    auto* pan = new ui::PanGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(pan);
    press({100, 100});
    move({150, 100});
    pan->setEnabled(false);
    move({180, 100});
    release({180, 100});
    // Disabling reports Cancelled at once; the move and the release that follow are ignored, and
    // the state stays Cancelled.
    EXPECT_EQ(rec.states, (QList<State>{State::Began, State::Cancelled}));
    EXPECT_EQ(pan->state(), State::Cancelled);
}

TEST_F(GestureTest, RecogniserMovesWithItsViewAndDiesWithIt)
{
    auto* other = new QWidget(view.get());
    other->setGeometry(200, 0, 200, 300);
    other->show();
    auto* tap = new ui::TapGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(tap);
    // Moving to another view also changes the parent, so the new view now decides how long the
    // recogniser lives.
    tap->setView(other);
    EXPECT_EQ(tap->parent(), other);

    click({50, 50});   // the old view, outside the new one
    EXPECT_TRUE(rec.states.isEmpty());
    QTest::mouseClick(other, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(rec.count(State::Ended), 1);
    // The other widget starts at x 200 in the view, so its point (10, 10) is (210, 10) there.
    EXPECT_EQ(tap->locationInView(view.get()), QPointF(210, 10));

    // Becomes null when the recogniser is destroyed, which shows that deleting the widget deleted
    // it too.
    QPointer<GestureRecognizer> guard(tap);
    delete other;
    EXPECT_TRUE(guard.isNull());
    click({250, 50});   // nothing left to call
    EXPECT_EQ(rec.count(State::Ended), 1);
}

} // namespace

namespace {

TEST_F(GestureTest, OneFingerTouchTapsAndTheWidgetGetsItsClickOnlyWhenNotCancelled)
{
    static QPointingDevice* device = QTest::createTouchDevice();
    auto* button = new QPushButton("b", view.get());
    button->setGeometry(10, 10, 100, 40);
    button->show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    auto* tap = new ui::TapGestureRecognizer(view.get());
    Recorder rec;
    rec.attach(tap);

    // The point is in the view's coordinates and falls on the button, which covers (10, 10) to
    // (110, 50).
    QTest::touchEvent(view.get(), device).press(0, {30, 30});
    QTest::touchEvent(view.get(), device).release(0, {30, 30});
    EXPECT_EQ(rec.count(State::Ended), 1);
    EXPECT_EQ(clicked.count(), 0);

    tap->setCancelsTouchesInView(false);
    QTest::qWait(200);
    QTest::touchEvent(view.get(), device).press(0, {30, 30});
    QTest::touchEvent(view.get(), device).release(0, {30, 30});
    EXPECT_EQ(rec.count(State::Ended), 2);
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
