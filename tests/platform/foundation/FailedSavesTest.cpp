// The list of stores whose save failed: a failure is announced once until
// nothing is listed any more, a file that cannot be read is announced at
// once with its name, listed stores are tried again on the main thread at
// every interval and all at once by retryAll(), and a store leaves the list
// when a save lands or when it goes.
#include "platform/foundation/FailedSaves.h"

#include "platform/foundation/NotificationCenter.h"

#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using foundation::FailedSaves;

namespace {

class FailedSavesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        foundation::NotificationCenter::defaultCenter().addObserver(
            FailedSaves::saveFailedNotification(), nullptr,
            [this](const foundation::Notification& n) {
                QString text = n.userInfo.value(FailedSaves::whatKey()).toString() + QLatin1Char(':')
                    + n.userInfo.value(FailedSaves::reasonKey()).toString();
                if (n.userInfo.contains(FailedSaves::fileKey()))
                    text += QLatin1Char(':') + n.userInfo.value(FailedSaves::fileKey()).toString();
                announced << text;
            },
            this);
    }
    void TearDown() override
    {
        for (const char* file : {"/a", "/b", "/c"})
            FailedSaves::forget(QLatin1String(file));
        FailedSaves::setRetryIntervalMs(0);
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
    }

    // Lets queued announcements arrive.
    static void settle() { QTest::qWait(50); }

    QStringList announced;
};

TEST_F(FailedSavesTest, AFailureIsAnnouncedOnceUntilEverythingIsSavedAgain)
{
    FailedSaves::failed("/a", FailedSaves::Kind::Settings, "No space left on device", [] {});
    // The same store again, and a second one from another thread: no news.
    FailedSaves::failed("/a", FailedSaves::Kind::Settings, "No space left on device", [] {});
    std::thread([] { FailedSaves::failed("/b", FailedSaves::Kind::Secrets, "No space left on device", [] {}); })
        .join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !announced.isEmpty(); }, 5000));
    settle();
    EXPECT_EQ(announced, QStringList {"settings:No space left on device"});
    EXPECT_EQ(FailedSaves::count(), 2);

    // One saved, the other still failing: still no news.
    FailedSaves::succeeded("/a");
    FailedSaves::failed("/b", FailedSaves::Kind::Secrets, "No space left on device", [] {});
    FailedSaves::failed("/a", FailedSaves::Kind::Settings, "Disk quota exceeded", [] {});
    settle();
    EXPECT_EQ(announced.size(), 1);

    // Everything saved: the next failure is told again, with its own cause.
    FailedSaves::succeeded("/a");
    FailedSaves::succeeded("/b");
    EXPECT_EQ(FailedSaves::count(), 0);
    FailedSaves::failed("/c", FailedSaves::Kind::Secrets, "Disk quota exceeded", [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 2; }, 5000));
    EXPECT_EQ(announced.last(), QStringLiteral("secrets:Disk quota exceeded"));
}

TEST_F(FailedSavesTest, AFileThatCannotBeReadIsToldAtOnceWithItsNameWhateverWasToldBefore)
{
    FailedSaves::failed("/a", FailedSaves::Kind::MusicQueue, "No space left on device", [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !announced.isEmpty(); }, 5000));
    // Another failure is no news; a file that cannot be read is, once.
    FailedSaves::failed("/c", FailedSaves::Kind::Secrets, "No space left on device", [] {});
    FailedSaves::unread("/b", FailedSaves::Kind::Settings, "Permission denied", [] {});
    FailedSaves::unread("/b", FailedSaves::Kind::Settings, "Permission denied", [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 2; }, 5000));
    settle();
    EXPECT_EQ(announced, (QStringList {"music queue:No space left on device", "settings:Permission denied:/b"}));

    const QList<FailedSaves::Entry> listed = FailedSaves::listed();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].file, QStringLiteral("/a"));
    EXPECT_EQ(listed[0].kind, FailedSaves::Kind::MusicQueue);
    EXPECT_FALSE(listed[0].unread);
    EXPECT_EQ(listed[1].file, QStringLiteral("/b"));
    EXPECT_EQ(listed[1].reason, QStringLiteral("Permission denied"));
    EXPECT_TRUE(listed[1].unread);
    EXPECT_EQ(listed[2].kind, FailedSaves::Kind::Secrets);

    // Read at last, its save fails for want of room: listed as a failed save, and no news.
    FailedSaves::failed("/b", FailedSaves::Kind::Settings, "No space left on device", [] {});
    settle();
    EXPECT_EQ(announced.size(), 2);
    EXPECT_FALSE(FailedSaves::listed()[1].unread);
}

TEST_F(FailedSavesTest, ListedStoresAreTriedAgainOnTheMainThreadUntilASaveLands)
{
    FailedSaves::setRetryIntervalMs(30);
    auto tries = std::make_shared<std::atomic<int>>(0);
    auto offMain = std::make_shared<std::atomic<bool>>(false);
    QThread* main = QThread::currentThread();
    // A store's retry reports its outcome as the first save did.
    auto retry = std::make_shared<std::function<void()>>();
    *retry = [tries, offMain, main, self = std::weak_ptr<std::function<void()>>(retry)] {
        if (QThread::currentThread() != main)
            *offMain = true;
        // The third try lands.
        if (++*tries >= 3)
            FailedSaves::succeeded("/a");
        else if (const auto again = self.lock())
            FailedSaves::failed("/a", FailedSaves::Kind::Settings, "No space left on device", *again);
    };
    std::thread([retry] { FailedSaves::failed("/a", FailedSaves::Kind::Settings, "No space left on device", *retry); })
        .join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FailedSaves::isListed("/a"); }, 5000));
    QTest::qWait(150);
    EXPECT_EQ(tries->load(), 3) << "a saved store is not tried again";
    EXPECT_FALSE(offMain->load());
}

TEST_F(FailedSavesTest, RetryAllTriesEveryListedStoreAtOnceAndAStoreThatWentIsNotTried)
{
    int triedA = 0;
    int triedB = 0;
    FailedSaves::failed("/a", FailedSaves::Kind::Settings, "No space left on device", [&] {
        ++triedA;
        FailedSaves::succeeded("/a");
    });
    FailedSaves::failed("/b", FailedSaves::Kind::Secrets, "No space left on device", [&] { ++triedB; });
    FailedSaves::failed("/c", FailedSaves::Kind::Secrets, "No space left on device", [] { ADD_FAILURE(); });
    FailedSaves::forget("/c");

    FailedSaves::retryAll();
    EXPECT_EQ(triedA, 1);
    EXPECT_EQ(triedB, 1);
    EXPECT_FALSE(FailedSaves::isListed("/a"));
    EXPECT_TRUE(FailedSaves::isListed("/b")) << "a store that did not report a landed save stays listed";
}

} // namespace
