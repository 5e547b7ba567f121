// The column stack: the shrunk width for its size, the frames of one to five
// columns with and without side insets, pushing and going back (the toolbar's
// Home button, the selection of the shrunk column, views leaving and coming
// back to the view tree), taps on shrunk columns, swipes and going home.
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDShadowView.h"
#include "app/KDToolbar.h"
#include "app/KDToolbarButton.h"
#include "platform/ui/Animation.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

namespace {

// A column that records what the stack tells it; running its command asks
// the stack first, as the list screens do.
class FakeColumn : public QWidget, public KDCollectionViewTemplateProtocol {
public:
    // Built without a parent: the stack takes the widget over once a provider returns it, and
    // deletes it when the column goes or when the stack itself is destroyed.
    explicit FakeColumn(const QString& name)
        : m_name(name)
    {
    }

    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return m_delegate; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate* delegate) override { m_delegate = delegate; }
    std::optional<ui::IndexPath> selected() const override { return m_selected; }
    void setSelected(std::optional<ui::IndexPath> selected) override { m_selected = selected; }
    // Counts the calls so that tests can tell both which column was told and when: with animations
    // on, the count still stands at 0 right after a push.
    void completeUITransition() override { ++transitionsCompleted; }

    // A tap on a row of this column whose command opens a column.
    bool tapRow()
    {
        // Asking is not a plain query. For a shrunk column the stack answers false and, within
        // this same call, goes back until that column is on top, so a second tap on it is allowed.
        // Without a delegate the tap does nothing.
        if (!m_delegate || !m_delegate->collectionShouldLoadCommand(this))
            return false;
        ++commandsRun;
        return true;
    }

    QString name() const { return m_name; }
    int commandsRun = 0;
    int transitionsCompleted = 0;

private:
    QString m_name;
    // Not owned; null until the stack sets itself as the delegate.
    KDCollectionViewTemplateDelegate* m_delegate = nullptr;
    // Written by the stack: the row whose column is open while this one is shrunk, and empty again
    // once the stack has come back to it.
    std::optional<ui::IndexPath> m_selected;
};

class ColumnStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With animations off, a push or a step back reaches its final frames and runs its
        // completion before the call returns, so tests can check geometry straight afterwards.
        // Tests that need the slide switch animations on themselves, after makeStack().
        ui::Animation::setAnimationsEnabled(false);
        KDMainViewController::setSafeAreaInsets({});
        KDMainViewController::setInterfaceOrientation(KDMainViewController::InterfaceOrientation::Portrait);
    }
    void TearDown() override
    {
        // The stack goes first, while the fixture its providers point to is still whole. The
        // insets and the orientation are static state that outlives a test, so they are put back
        // for the next one.
        holder.reset();
        KDMainViewController::setSafeAreaInsets({});
        KDMainViewController::setInterfaceOrientation(KDMainViewController::InterfaceOrientation::Portrait);
    }

    // A stack of `size` whose home column is a FakeColumn named "home".
    KDHierarchyHolder* makeStack(const QSizeF& size)
    {
        // The home provider runs during construction, so column(0) is usable as soon as this
        // returns, and `made` already holds the home column as its first entry.
        holder = std::make_unique<KDHierarchyHolder>(QRectF(QPointF(0, 0), size), nullptr, provider("home"));
        holder->show();
        return holder.get();
    }

    KDColumnProvider provider(const QString& name)
    {
        // Captures the fixture by pointer and the name by value: the stack may call it after the
        // caller's string has gone, but the fixture must still exist.
        return [this, name](const QRectF& frame) {
            auto* column = new FakeColumn(name);
            column->setGeometry(frame.toRect());
            made.append(column);
            return column;
        };
    }

    void push(const QString& name, int row = 0)
    {
        // One string serves twice: it names the new column and becomes the text on the shadow of
        // the column that asked. The index path is the row that column keeps selected while it is
        // shrunk.
        holder->collectionPushNextController(provider(name), name, ui::IndexPath{0, row});
    }

    FakeColumn* column(qsizetype i) const
    {
        // Index 0 is the home column and the highest index the top one. The cast gives null for a
        // view that is not a FakeColumn.
        return dynamic_cast<FakeColumn*>(holder->columns().at(i)->collectionView());
    }

    static bool homeButtonEnabled() { return KDToolbar::shared()->homeButton()->isEnabled(); }

    testsupport::TestHome home;
    std::unique_ptr<KDHierarchyHolder> holder;
    // Columns in the order they were made, home first. A QPointer turns null when its widget is
    // destroyed, so the list shows which columns are still alive, including those the stack has
    // already dropped.
    QList<QPointer<FakeColumn>> made;
};

// ---------------------------------------------------------------------------
// Shrunk width

struct WidthCase {
    QSizeF size;
    int expected;
};

class ShrunkWidth : public ColumnStackTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(ShrunkWidth, FollowsTheSmallerSide)
{
    const WidthCase c = GetParam();
    KDHierarchyHolder* stack = makeStack(c.size);
    EXPECT_EQ(stack->smallColumnSize(), c.expected) << c.size.width() << " x " << c.size.height();
}

// The smaller side decides: up to 400 gives 80, from 700 on gives 100, and in between the width
// grows by 1 for every 15. So 550 gives 80 + 150 / 15 = 90 and 625 gives 80 + 225 / 15 = 95.
// {1000, 550} shows that the height counts as well as the width, and the empty size still gets the
// minimum of 80.
INSTANTIATE_TEST_SUITE_P(Sizes, ShrunkWidth,
                         ::testing::Values(WidthCase{{320, 500}, 80}, WidthCase{{768, 1000}, 100},
                                           WidthCase{{550, 900}, 90}, WidthCase{{1000, 550}, 90},
                                           WidthCase{{399, 800}, 80}, WidthCase{{400, 800}, 80},
                                           WidthCase{{625, 625}, 95}, WidthCase{{700, 900}, 100},
                                           WidthCase{{701, 900}, 100}, WidthCase{{1024, 724}, 100},
                                           WidthCase{{0, 0}, 80}));

TEST_F(ColumnStackTest, ShrunkWidthFollowsAResize)
{
    KDHierarchyHolder* stack = makeStack({320, 500});
    push("one");
    EXPECT_EQ(stack->smallColumnSize(), 80);
    // makeStack() has shown the stack, so Qt delivers the resize event before resize() returns.
    // The smaller side goes from 320 to 724, which takes the shrunk width from 80 to 100; with the
    // gap of 20 the top column starts at 120 and keeps 1024 - 120 = 904.
    stack->resize(1024, 724);
    EXPECT_EQ(stack->smallColumnSize(), 100);
    EXPECT_EQ(column(0)->geometry(), QRect(0, 0, 100, 724));
    EXPECT_EQ(column(1)->geometry(), QRect(120, 0, 904, 724));
}

// ---------------------------------------------------------------------------
// Column frames (stack 1024 x 724: shrunk width 100)

struct Placed {
    QRect view;     // empty: not placed
    QRect shadow;   // empty: not placed
};

struct FramesCase {
    const char* name;
    int columns;
    KDMainViewController::InterfaceOrientation orientation;
    QMarginsF insets;
    QList<Placed> expected;   // by column, home first
};

class ColumnFrames : public ColumnStackTest, public ::testing::WithParamInterface<FramesCase> {};

TEST_P(ColumnFrames, PlacesViewsAndShadows)
{
    const FramesCase& c = GetParam();
    // Set before the stack is built, so that its first layout already works with these insets and
    // this orientation.
    KDMainViewController::setSafeAreaInsets(c.insets);
    KDMainViewController::setInterfaceOrientation(c.orientation);
    KDHierarchyHolder* stack = makeStack({1024, 724});
    for (int i = 1; i < c.columns; ++i)
        push(QStringLiteral("column %1").arg(i));
    stack->layoutSubviews();

    ASSERT_EQ(stack->columns().size(), c.columns);
    // Guards the indexing below: a row of the table must list one Placed per column, even where
    // that entry is empty and checks nothing.
    ASSERT_EQ(c.expected.size(), c.columns);
    for (int i = 0; i < c.columns; ++i) {
        SCOPED_TRACE(QStringLiteral("%1, column %2").arg(QLatin1String(c.name)).arg(i).toStdString());
        const auto& col = stack->columns().at(i);
        // An empty rectangle in the table skips the check. Views and shadows that have left the
        // view tree can still have an expected frame, such as the home view at -82 in a stack of
        // three.
        if (!c.expected[i].view.isEmpty()) {
            EXPECT_EQ(col->collectionView()->geometry(), c.expected[i].view);
        }
        if (!c.expected[i].shadow.isEmpty()) {
            EXPECT_EQ(col->shadowView()->geometry(), c.expected[i].shadow);
        }
    }
}

using IO = KDMainViewController::InterfaceOrientation;
// As wide as a shadow beside a shrunk column, 100 + 20, and moved left by that same width, so its
// right edge lies on the stack's left edge and nothing of it shows.
const QRect kHiddenShadow(-120, 0, 120, 724);
const QRect kTop(120, 0, 904, 724);

// With three or more columns the one under the top is 82 wide at x = 18, so it still ends at 100,
// and the next one down ends at 0, just out of sight. An inset is cut to whole pixels: 44.7 on the
// left moves the shrunk view to 44, widens its shadow to 44 + 120 = 164 and leaves the top column
// 1024 - 164 = 860. On the right 30.9 only narrows the top column, to 904 - 30 = 874.
INSTANTIATE_TEST_SUITE_P(
    Stacks, ColumnFrames,
    ::testing::Values(
        FramesCase{"one", 1, IO::Portrait, {}, {{QRect(0, 0, 1024, 724), kHiddenShadow}}},
        FramesCase{"two", 2, IO::Portrait, {}, {{QRect(0, 0, 100, 724), QRect(0, 0, 120, 724)}, {kTop, kHiddenShadow}}},
        FramesCase{"three",
                   3,
                   IO::Portrait,
                   {},
                   {{QRect(-82, 0, 82, 724), QRect(-102, 0, 120, 724)},
                    {QRect(18, 0, 82, 724), QRect(0, 0, 120, 724)},
                    {kTop, kHiddenShadow}}},
        FramesCase{"four",
                   4,
                   IO::Portrait,
                   {},
                   {{QRect(), QRect(-120, 0, 120, 724)},
                    {QRect(-82, 0, 82, 724), QRect(-102, 0, 120, 724)},
                    {QRect(18, 0, 82, 724), QRect(0, 0, 120, 724)},
                    {kTop, kHiddenShadow}}},
        FramesCase{"five",
                   5,
                   IO::Portrait,
                   {},
                   {{QRect(), QRect()},
                    {QRect(), QRect(-120, 0, 120, 724)},
                    {QRect(-82, 0, 82, 724), QRect(-102, 0, 120, 724)},
                    {QRect(18, 0, 82, 724), QRect(0, 0, 120, 724)},
                    {kTop, kHiddenShadow}}},
        // Side insets count only on their side of a landscape interface.
        FramesCase{"two, portrait ignores side insets",
                   2,
                   IO::Portrait,
                   QMarginsF(44, 0, 30, 0),
                   {{QRect(0, 0, 100, 724), QRect(0, 0, 120, 724)}, {kTop, kHiddenShadow}}},
        FramesCase{"two, left inset in landscape right",
                   2,
                   IO::LandscapeRight,
                   QMarginsF(44.7, 0, 30, 0),
                   {{QRect(44, 0, 100, 724), QRect(0, 0, 164, 724)},
                    {QRect(164, 0, 860, 724), kHiddenShadow}}},
        FramesCase{"two, right inset in landscape left",
                   2,
                   IO::LandscapeLeft,
                   QMarginsF(44, 0, 30.9, 0),
                   {{QRect(0, 0, 100, 724), QRect(0, 0, 120, 724)}, {QRect(120, 0, 874, 724), kHiddenShadow}}},
        FramesCase{"three, left inset in landscape right",
                   3,
                   IO::LandscapeRight,
                   QMarginsF(44, 0, 0, 0),
                   {{QRect(-82, 0, 82, 724), QRect(-102, 0, 164, 724)},
                    {QRect(62, 0, 82, 724), QRect(0, 0, 164, 724)},
                    {QRect(164, 0, 860, 724), kHiddenShadow}}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ within the suite. Spaces and commas become underscores, so "two, left inset"
        // turns into "two__left_inset". The cast is needed because isalnum() is undefined for
        // negative char values.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
        return name;
    });

// ---------------------------------------------------------------------------
// Pushing and going back

TEST_F(ColumnStackTest, OneColumnFillsTheStackAndHomeButtonFollowsTheDepth)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    ASSERT_EQ(stack->columns().size(), 1);
    EXPECT_EQ(column(0)->geometry(), QRect(0, 0, 1024, 724));
    EXPECT_EQ(column(0)->hierarchyDelegate(), stack);
    EXPECT_FALSE(homeButtonEnabled());

    push("one");
    EXPECT_TRUE(homeButtonEnabled());
    push("two");
    EXPECT_TRUE(homeButtonEnabled());
    // From three columns to two: the home column is still covered, so the button stays enabled. It
    // is disabled only by the next step back.
    stack->collectionGoBack();
    EXPECT_TRUE(homeButtonEnabled());
    stack->collectionGoBack();
    EXPECT_FALSE(homeButtonEnabled());
    EXPECT_EQ(column(0)->geometry(), QRect(0, 0, 1024, 724));
}

TEST_F(ColumnStackTest, PushShrinksTheAskingColumnWithItsRowAndTitlesItsTab)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    push("Servers", 3);

    ASSERT_EQ(stack->columns().size(), 2);
    FakeColumn* home = column(0);
    FakeColumn* top = column(1);
    EXPECT_EQ(top->name(), QStringLiteral("Servers"));
    EXPECT_EQ(top->hierarchyDelegate(), stack);
    EXPECT_EQ(home->selected(), (ui::IndexPath{0, 3}));
    // The transition is reported to the column that asked and was shrunk, not to the new one.
    EXPECT_EQ(home->transitionsCompleted, 1);
    EXPECT_EQ(top->transitionsCompleted, 0);
    EXPECT_EQ(stack->columns().at(0)->shadowView()->text(), QStringLiteral("Servers"));
    EXPECT_TRUE(stack->columns().at(1)->shadowView()->text().isEmpty());
    // The new column goes behind the others, its shadow behind it.
    const QObjectList children = stack->children();
    // Qt keeps child widgets in stacking order, the later ones in front, so a smaller index means
    // further behind. From back to front this expects the new shadow, the new column, then home.
    EXPECT_LT(children.indexOf(stack->columns().at(1)->shadowView()), children.indexOf(top));
    EXPECT_LT(children.indexOf(top), children.indexOf(home));

    stack->collectionGoBack();
    EXPECT_FALSE(home->selected());
    EXPECT_EQ(stack->columns().size(), 1);
}

TEST_F(ColumnStackTest, TheNewColumnIsMadeJustRightOfTheStack)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    QRect madeAt;
    stack->collectionPushNextController(
        [&](const QRectF& frame) {
            madeAt = frame.toRect();
            return new FakeColumn(QStringLiteral("one"));
        },
        QStringLiteral("one"), ui::IndexPath{0, 0});
    // The frame handed to the provider starts at the stack's right edge but already has the final
    // width of a top column, 1024 - 120 = 904, so sliding in changes only its x.
    EXPECT_EQ(madeAt, QRect(1024, 0, 904, 724));
}

TEST_F(ColumnStackTest, AProviderWithoutAViewOpensNothing)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    stack->collectionPushNextController([](const QRectF&) { return nullptr; }, QStringLiteral("none"),
                                        ui::IndexPath{0, 0});
    // A null view must leave no trace: no extra column, no enabled Home button and no row left
    // selected in the column that asked.
    EXPECT_EQ(stack->columns().size(), 1);
    EXPECT_FALSE(homeButtonEnabled());
    EXPECT_FALSE(column(0)->selected());
}

// With n columns the views below the second-previous one and the shadows
// below the one under it are out of the view tree.
void expectViewTree(KDHierarchyHolder* stack)
{
    const qsizetype n = stack->columns().size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto& column = stack->columns().at(i);
        // With n = 5 the views 3 and 4 and the shadows 2, 3 and 4 must be in the tree. qsizetype
        // is signed, so for n = 1 the bounds are -2 and -3 and the home column passes both.
        EXPECT_EQ(column->collectionView()->isVisibleTo(stack), i > n - 3) << "view " << i << " of " << n;
        EXPECT_EQ(column->shadowView()->isVisibleTo(stack), i > n - 4) << "shadow " << i << " of " << n;
    }
}

TEST_F(ColumnStackTest, ViewsOutOfSightLeaveTheViewTreeAndComeBackOnPop)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    expectViewTree(stack);
    for (int i = 1; i < 6; ++i) {
        push(QStringLiteral("column %1").arg(i));
        expectViewTree(stack);
    }

    // A reference to the stack's live list, not a snapshot: the sizes checked below, and the end
    // of the last loop, depend on it shrinking with each step back.
    const auto& cols = stack->columns();
    // Taken before going back, since index 5 no longer exists afterwards.
    QPointer<QWidget> leaving = cols[5]->collectionView();
    QPointer<KDShadowView> leavingShadow = cols[5]->shadowView();
    stack->collectionGoBack();
    ASSERT_EQ(cols.size(), 5);
    expectViewTree(stack);
    // The leaving column's views go once its animation has ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(leaving.isNull());
    EXPECT_TRUE(leavingShadow.isNull());

    // The views that came back are in front of the others, where the layout
    // puts them.
    QList<QWidget*> widgets;
    for (QObject* child : stack->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            widgets.append(w);
    ASSERT_GE(widgets.size(), 2);
    // Going from six columns to five brings back view 3 and shadow 2. The shadow must come last,
    // in front of the view: it spans -102 to 18 and the view begins at 18.
    EXPECT_EQ(widgets.last(), cols[2]->shadowView());
    EXPECT_EQ(widgets.at(widgets.size() - 2), cols[3]->collectionView());
    EXPECT_EQ(cols[3]->collectionView()->geometry(), QRect(18, 0, 82, 724));
    EXPECT_EQ(cols[2]->shadowView()->geometry(), QRect(-102, 0, 120, 724));

    while (cols.size() > 1) {
        stack->collectionGoBack();
        expectViewTree(stack);
    }
}

TEST_F(ColumnStackTest, ColumnsStayAliveWhileOutOfTheViewTree)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    for (int i = 1; i <= 5; ++i)
        push(QStringLiteral("column %1").arg(i));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Home plus five pushes. The deferred deletions were run just above, so a column wrongly
    // queued for deletion on leaving the view tree would show up as null here.
    ASSERT_EQ(made.size(), 6);
    for (const auto& c : made)
        EXPECT_FALSE(c.isNull());
    EXPECT_EQ(stack->columns().size(), 6);
}

TEST_F(ColumnStackTest, PushAndPopAnimateTheColumnsIntoPlace)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    // Switched on only after the stack stands, so the push is the first thing to animate.
    ui::Animation::setAnimationsEnabled(true);
    push("one");
    // The new column starts right of the stack and slides in.
    FakeColumn* top = column(1);
    EXPECT_EQ(top->x(), 1024);
    EXPECT_EQ(column(0)->transitionsCompleted, 0);
    // qWaitFor runs the event loop, which the animation needs to advance, and returns as soon as
    // the condition holds; the 5000 ms are only a limit. Position and completion are waited for
    // separately, as the completion may come after the last move.
    EXPECT_TRUE(QTest::qWaitFor([&] { return top->x() == 120; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return column(0)->transitionsCompleted == 1; }, 5000));
    EXPECT_EQ(column(0)->geometry(), QRect(0, 0, 100, 724));

    stack->collectionGoBack();
    // The leaving column stays alive while it slides out, so `top` is still valid here. The wait
    // then ends when the column is destroyed.
    QPointer<FakeColumn> leaving = top;
    EXPECT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 5000));
    EXPECT_EQ(column(0)->geometry(), QRect(0, 0, 1024, 724));
    ui::Animation::setAnimationsEnabled(false);
}

TEST_F(ColumnStackTest, AStackThatGoesWhileItsColumnsSlideLeavesThemAlone)
{
    // As at quit: the stack goes while a push and a pop still animate. Their
    // completions run as it goes and must not reach into it (the sanitizer
    // build reports any such use).
    makeStack({1024, 724});
    push("one");
    push("two");
    // The first two pushes have settled. From here on no event loop runs, so the push of "three",
    // its removal and the push of "four" are all unfinished when the stack goes.
    ui::Animation::setAnimationsEnabled(true);
    push("three");
    holder->collectionGoBack();
    push("four");
    // Home, "one", "two", "three" and "four"; "three" counts although the stack has already gone
    // back from it.
    ASSERT_EQ(made.size(), 5);
    holder.reset();
    ui::Animation::setAnimationsEnabled(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& c : made)
        EXPECT_TRUE(c.isNull());
}

// ---------------------------------------------------------------------------
// Going back

TEST_F(ColumnStackTest, TapOnAShrunkColumnGoesBackInsteadOfRunningItsCommand)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    push("one");
    push("two");
    FakeColumn* home = column(0);
    FakeColumn* one = column(1);

    // The tap takes "two" off, which makes "one" the top column, and the command that was tapped
    // does not run.
    EXPECT_FALSE(one->tapRow());
    EXPECT_EQ(one->commandsRun, 0);
    ASSERT_EQ(stack->columns().size(), 2);
    EXPECT_FALSE(one->selected());

    // The top column may run its command.
    EXPECT_TRUE(one->tapRow());
    EXPECT_EQ(stack->columns().size(), 2);

    EXPECT_FALSE(home->tapRow());
    EXPECT_EQ(home->commandsRun, 0);
    EXPECT_EQ(stack->columns().size(), 1);
    EXPECT_TRUE(home->tapRow());
}

TEST_F(ColumnStackTest, AViewNotInTheStackMayNotRunACommand)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    push("one");
    FakeColumn stranger(QStringLiteral("stranger"));
    // Asked directly, as the stranger has no delegate. Unlike a shrunk column's tap, the refusal
    // must not take any column off.
    EXPECT_FALSE(stack->collectionShouldLoadCommand(&stranger));
    EXPECT_EQ(stack->columns().size(), 2);
}

TEST_F(ColumnStackTest, GoBackWithOnlyTheHomeColumnDoesNothing)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    QPointer<FakeColumn> home = column(0);
    stack->collectionGoBack();
    stack->goHome();
    // Runs any deletion the two calls might have queued, so that the check on `home` would catch a
    // home column that was let go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(home.isNull());
    EXPECT_EQ(stack->columns().size(), 1);
    EXPECT_EQ(home->geometry(), QRect(0, 0, 1024, 724));
}

TEST_F(ColumnStackTest, GoHomeFromFiveColumnsLeavesTheHomeColumn)
{
    KDHierarchyHolder* stack = makeStack({1024, 724});
    for (int i = 1; i < 5; ++i)
        push(QStringLiteral("column %1").arg(i));
    ASSERT_EQ(stack->columns().size(), 5);

    stack->goHome();
    ASSERT_EQ(stack->columns().size(), 1);
    FakeColumn* home = column(0);
    EXPECT_EQ(home->name(), QStringLiteral("home"));
    EXPECT_TRUE(home->isVisibleTo(stack));
    EXPECT_FALSE(home->selected());
    EXPECT_EQ(home->geometry(), QRect(0, 0, 1024, 724));
    EXPECT_FALSE(homeButtonEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Counts the survivors among all five columns made, including those that were out of the view
    // tree when goHome() ran; only home may remain.
    int alive = 0;
    for (const auto& c : made)
        alive += c.isNull() ? 0 : 1;
    EXPECT_EQ(alive, 1);
}

struct SwipeCase {
    const char* name;
    QPoint from;
    QPoint to;
    qsizetype columnsAfter;
};

class Swipes : public ColumnStackTest, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(Swipes, GoBackOnlyWhenEndingInTheLeftHalf)
{
    const SwipeCase c = GetParam();
    KDHierarchyHolder* stack = makeStack({1024, 724});
    push("one");
    push("two");
    // Presses land on the top column or the shrunk ones; the stack sees them all.
    QTest::mousePress(stack, Qt::LeftButton, {}, c.from);
    // Eight moves, so the stack sees a drag and not a jump. Multiplying before dividing makes the
    // last move land exactly on `to`, since dividing a QPoint rounds: 150 / 8 becomes 19, and 8 *
    // 19 would overshoot to 152.
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(stack, c.from + (c.to - c.from) * i / 8);
    QTest::mouseRelease(stack, Qt::LeftButton, {}, c.to);
    EXPECT_EQ(stack->columns().size(), c.columnsAfter) << c.name;
}

// The middle of the stack is x = 512. The third case ends at 700, in the right half, and still
// goes back; unlike the second, which stays at three columns, it starts in the left half, at 400.
// A swipe to the left changes nothing, even though it ends at 200.
INSTANTIATE_TEST_SUITE_P(
    Stack, Swipes,
    ::testing::Values(SwipeCase{"right_in_the_left_half", {150, 300}, {300, 300}, 2},
                      SwipeCase{"right_ending_in_the_right_half", {600, 300}, {800, 300}, 3},
                      SwipeCase{"right_across_the_middle", {400, 300}, {700, 300}, 2},
                      SwipeCase{"left", {400, 300}, {200, 300}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
