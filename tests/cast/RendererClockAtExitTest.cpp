// A renderer timer may go at any moment, also from the exit handlers: one
// kept by an object made before the clock was first used (as a music
// controller made before its first session) is destroyed after the clock's
// own statics at exit. A child process keeps such a timer and ends; it must
// end cleanly (the sanitizer build reports the use of a destroyed timer list,
// and the plain build may crash there).
#include "cast/KDRendererClock.h"

#include "support/ChildTests.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Made before main(), so destroyed after everything made later.
std::unique_ptr<KDRendererTimer> g_timerKeptToTheEnd;

} // namespace

TEST(RendererTimerAtExitChild, DISABLED_KeepsATimerMadeBeforeTheClock)
{
    g_timerKeptToTheEnd = std::make_unique<KDRendererTimer>([] {});
    KDRendererClock::useManualClock(1000.0);
    g_timerKeptToTheEnd->start(1.0);
    KDRendererClock::advance(2.0);
    EXPECT_TRUE(g_timerKeptToTheEnd->isActive());
}

TEST(RendererTimerAtExit, ATimerDestroyedByTheExitHandlersAfterTheClockEndsCleanly)
{
    const testsupport::ChildRun child = testsupport::runChildTests(
        QStringLiteral("RendererTimerAtExitChild.DISABLED_KeepsATimerMadeBeforeTheClock"), 60000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}
