// A library that watches its folder may be destroyed from the exit handlers,
// after the application object is gone: its thread ends and what ran on it
// (the watcher, the timer that gathers changes) goes with it. A child process
// keeps a watching library to the end; it must end cleanly (the sanitizer
// build reports what was left behind as leaks).
#include "platform/photos/PhotoLibrary.h"

#include "support/ChildTests.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class Observer : public photos::PhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange() override {}
};

// Made before main(): destroyed after the application object.
Observer g_observer;
std::shared_ptr<photos::PhotoLibrary> g_libraryKeptToTheEnd;

} // namespace

TEST(PhotoLibraryAtExitChild, DISABLED_KeepsAWatchingLibrary)
{
    static QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Album")));
    g_libraryKeptToTheEnd = std::make_shared<photos::PhotoLibrary>(folder.path());
    g_libraryKeptToTheEnd->registerChangeObserver(&g_observer);
}

TEST(PhotoLibraryAtExit, AWatchingLibraryDestroyedAfterTheApplicationLeavesNothingBehind)
{
    const testsupport::ChildRun child =
        testsupport::runChildTests(QStringLiteral("PhotoLibraryAtExitChild.DISABLED_KeepsAWatchingLibrary"), 60000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}
