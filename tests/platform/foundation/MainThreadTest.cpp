// Main-thread-only state fails loudly when a pool thread touches it.
#include "platform/foundation/MainThread.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestHome.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// Waits for the thread to finish, so the work may capture the caller's locals by reference and its
// results can be read right after the call.
void onAnotherThread(const std::function<void()>& work)
{
    std::thread thread(work);
    thread.join();
}

struct ThreadCase {
    const char* name;
    std::function<void()> use;
};

} // namespace

TEST(MainThreadDeathTest, PoolThreadCallersOfMainThreadStateAbort)
{
    if (!foundation::mainThreadChecksEnabled())
        GTEST_SKIP() << "built without VANTROC_THREAD_CHECKS";
    // In this style the death-test child starts the program afresh and runs this test again up to
    // the statement, rather than continuing from a bare fork. The setup below therefore runs in
    // the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TestHome home;
    foundation::UserDefaults store(home.path() + QStringLiteral("/other.plist"));
    const std::vector<ThreadCase> cases{
        {"shared user defaults", [] { foundation::UserDefaults::standardUserDefaults(); }},
        {"reading a user defaults value", [&store] { store.boolForKey(QStringLiteral("k")); }},
        {"writing a user defaults value", [&store] { store.setBool(true, QStringLiteral("k")); }},
        {"ubiquitous store", [] { foundation::UbiquitousStore::defaultStore(); }},
        {"translations", [] { foundation::installTranslations(QLocale(QStringLiteral("fr_FR"))); }},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The abort happens in the child process, so the loop carries on. The text is matched
        // against the child's error output, which rules out a crash for some other reason.
        EXPECT_DEATH(onAnotherThread(c.use), "off the main thread");
    }
}

TEST(MainThread, OnlyTheApplicationThreadIsMain)
{
    testsupport::TestHome home;
    EXPECT_TRUE(foundation::Dispatch::isMainThread());
    foundation::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("k"));
    // Starts as true so that the check below passes only if the other thread really stored its
    // answer.
    bool onPool = true;
    onAnotherThread([&] { onPool = foundation::Dispatch::isMainThread(); });
    EXPECT_FALSE(onPool);
}
