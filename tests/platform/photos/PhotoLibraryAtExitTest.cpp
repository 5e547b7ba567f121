// A library that watches its folder may be destroyed from the exit handlers,
// after the application object is gone: its thread ends and what ran on it
// (the watcher, the timer that gathers changes) goes with it. A child process
// keeps a watching library to the end; it must end cleanly. The child is
// built with the sanitizers in every build, which report what was left
// behind as leaks.
#include "support/ChildTests.h"

#include <gtest/gtest.h>

TEST(PhotoLibraryAtExit, AWatchingLibraryDestroyedAfterTheApplicationLeavesNothingBehind)
{
    const testsupport::ChildRun child = testsupport::runSanitizedChild(QStringLiteral("at_exit_photo_library"), 60000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("kept a watching library to the end")) << child.output.toStdString();
    EXPECT_FALSE(child.output.contains("Sanitizer")) << child.output.toStdString();
}
