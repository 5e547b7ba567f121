// The shared stores and managers that live on the main thread abort when a
// pool thread asks for them, instead of racing with the main thread.
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KDIconsManager.h"
#include "model/KDScreen.h"
#include "model/KNPlayedTimeCloudSettings.h"
#include "model/KNPlayedTimeSettings.h"
#include "platform/foundation/MainThread.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// The name labels a failure, and the function is the body of the new thread.
struct ThreadCase {
    const char* name;
    std::function<void()> use;
};

} // namespace

TEST(MainThreadStoresDeathTest, PoolThreadCallersAbort)
{
    // With the checks compiled out the abort can't be expected, so the test is skipped rather than
    // failed.
    if (!foundation::mainThreadChecksEnabled())
        GTEST_SKIP() << "built without VANTROC_THREAD_CHECKS";
    // In this style the death test's child process starts the test binary afresh, so it does not
    // carry on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TestHome home;
    const std::vector<ThreadCase> cases{
        {"favourites", [] { KDFavorites::shared(); }},
        {"history", [] { KDHistory::shared(); }},
        {"icons", [] { KDIconsManager::shared(); }},
        {"played times", [] { KNPlayedTimeSettings::shared(); }},
        {"played times in the cloud", [] { KNPlayedTimeCloudSettings::shared(); }},
        {"screen size", [] { KDScreen::size(); }},
        {"screen type", [] { KDScreen::setType(2); }},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread starts inside the statement so that it exists in the dying process, and the
        // join keeps that process waiting until the call has aborted.
        EXPECT_DEATH(
            {
                std::thread thread(c.use);
                thread.join();
            },
            "off the main thread");
    }
}
