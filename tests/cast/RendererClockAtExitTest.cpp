// A renderer timer may go at any moment, also from the exit handlers: one
// kept by an object made before the clock was first used (as a music
// controller made before its first session) is destroyed after the clock's
// own statics at exit. A child process keeps such a timer and ends; it must
// end cleanly. The child is built with the sanitizers in every build, which
// report a use of a destroyed timer list every time, where an ordinary build
// may go on unharmed.
#include "support/ChildTests.h"

#include <gtest/gtest.h>

TEST(RendererTimerAtExit, ATimerDestroyedByTheExitHandlersAfterTheClockEndsCleanly)
{
    const testsupport::ChildRun child = testsupport::runSanitizedChild(QStringLiteral("at_exit_renderer_timer"), 60000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("kept a running timer to the end")) << child.output.toStdString();
    EXPECT_FALSE(child.output.contains("Sanitizer")) << child.output.toStdString();
}
