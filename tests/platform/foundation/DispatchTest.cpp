/*
 * Runs work through Dispatch and records the thread, the order and the number of runs. Work queued
 * for the main thread needs its event loop to turn, so the tests wait with qWaitFor and not by
 * blocking. Values written on other threads are atomics, or are read after a join or a return that
 * orders them. The cancellation tests schedule a later call and wait for that one, to show that
 * the cancelled one stayed silent. Two tests fill a thread pool with spinning tasks, which have to
 * be released and finished before the test's locals go away.
 */
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>
#include <thread>

namespace Dispatch = foundation::Dispatch;

namespace {

// Generous limit for waiting on the event loop; only a hang ever reaches it.
constexpr int kWaitLimitMs = 10000;

QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

// Where a test hands work to Dispatch from: a plain std::thread or a pool thread.
enum class Origin { StdThread, PoolThread };

// The std::thread is detached and nobody waits for a pool task here, so a caller has to wait for
// something fn sets before its captured locals go away.
void runElsewhere(Origin origin, std::function<void()> fn)
{
    if (origin == Origin::StdThread)
        std::thread(std::move(fn)).detach();
    else
        foundation::Dispatch::pool()->start(std::move(fn));
}

} // namespace

TEST(Dispatch, IsMainThreadOnlyOnTheGuiThread)
{
    EXPECT_TRUE(Dispatch::isMainThread());
    // Both start as true, the wrong answer, so a value that was not stored fails the test.
    std::atomic<bool> fromStd{true}, fromPool{true};
    std::thread([&] { fromStd = Dispatch::isMainThread(); }).join();
    std::atomic<bool> poolDone{false};
    foundation::Dispatch::pool()->start([&] {
        fromPool = Dispatch::isMainThread();
        poolDone = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return poolDone.load(); }, kWaitLimitMs));
    EXPECT_FALSE(fromStd);
    EXPECT_FALSE(fromPool);
}

TEST(Dispatch, MainAsyncFromOtherThreadsRunsOnMainThread)
{
    for (Origin origin : {Origin::StdThread, Origin::PoolThread}) {
        std::atomic<QThread*> ranOn{nullptr};
        runElsewhere(origin, [&] { Dispatch::mainAsync([&] { ranOn = QThread::currentThread(); }); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }, kWaitLimitMs))
            << "origin " << int(origin);
        EXPECT_EQ(ranOn.load(), mainThread()) << "origin " << int(origin);
    }
}

TEST(Dispatch, MainAsyncOnMainThreadRunsLaterInOrder)
{
    QStringList calls;
    Dispatch::mainAsync([&] { calls << "first"; });
    Dispatch::mainAsync([&] { calls << "second"; });
    // Being first in the list shows that mainAsync queues its work even when called on the main
    // thread; run at once, "first" would come ahead of it.
    calls << "caller";
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 3; }, kWaitLimitMs));
    EXPECT_EQ(calls, QStringList({"caller", "first", "second"}));
}

// The global queue has a pool of its own: Qt's global pool taken whole (Qt
// waits on it from the main thread when it paints a scaled picture) does not
// hold the queue's work up, and that work never runs there.
TEST(Dispatch, GlobalQueueRunsBesideAFullQtGlobalPool)
{
    QThreadPool* qtPool = QThreadPool::globalInstance();
    std::atomic<bool> release{false};
    std::atomic<int> blocked{0};
    // One blocker for each thread the pool may have; the test goes on only when all of them are
    // running, so no thread is free.
    for (int i = 0; i < qtPool->maxThreadCount(); ++i) {
        qtPool->start([&] {
            ++blocked;
            while (!release.load())
                QThread::msleep(1);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked.load() == qtPool->maxThreadCount(); }, kWaitLimitMs));
    std::atomic<bool> ran{false};
    std::atomic<bool> onQtPool{true};
    Dispatch::globalAsync([&] {
        onQtPool = qtPool->contains(QThread::currentThread());
        ran = true;
    });
    // The result is kept and asserted later, because an ASSERT here would leave the blockers
    // spinning on a release flag that no longer exists.
    const bool done = QTest::qWaitFor([&] { return ran.load(); }, 5000);
    release = true;
    qtPool->waitForDone(kWaitLimitMs);
    ASSERT_TRUE(done) << "the queue's work waited for Qt's global pool";
    EXPECT_FALSE(onQtPool.load());
    EXPECT_FALSE(qtPool->contains(QThread::currentThread()));
}

TEST(Dispatch, GlobalAsyncRunsOffTheMainThread)
{
    std::atomic<QThread*> ranOn{nullptr};
    Dispatch::globalAsync([&] { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }, kWaitLimitMs));
    EXPECT_NE(ranOn.load(), mainThread());
}

TEST(Dispatch, ApplyRunsEveryIndexOnceAndReturnsWhenAllHaveRun)
{
    for (const int helpers : {0, 3}) {
        constexpr int kCount = 2000;
        std::vector<int> runs(kCount, 0); // plain writes: seen after the return
        std::atomic<int> calls{0};
        Dispatch::apply(kCount, helpers, [&](long long i) {
            ++runs[size_t(i)];
            ++calls;
        });
        EXPECT_EQ(calls.load(), kCount) << helpers;
        // The total alone could hide a slip: one index run twice and another missed still gives
        // 2000 calls, but only 1998 entries equal to 1.
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), kCount) << helpers;
    }
    int none = 0;
    Dispatch::apply(0, 3, [&](long long) { ++none; });
    EXPECT_EQ(none, 0);
}

TEST(Dispatch, ApplyIsNotHeldUpByABusyPoolAndLateHelpersRunNothing)
{
    // Every pool thread is taken until the apply has returned.
    QThreadPool* pool = foundation::Dispatch::pool();
    std::atomic<bool> release{false};
    std::atomic<int> blocked{0};
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([&] {
            ++blocked;
            while (!release.load())
                QThread::msleep(1);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked.load() == pool->maxThreadCount(); }, kWaitLimitMs));

    // The body holds its own share of the counter, so the count stays valid for a helper that
    // starts after the apply has returned.
    auto calls = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> offCaller{0};
    const QThread* caller = QThread::currentThread();
    Dispatch::apply(100, 3, [calls, &offCaller, caller](long long) {
        ++*calls;
        if (QThread::currentThread() != caller)
            ++offCaller;
    });
    // All 100 ran on the caller while the pool was still blocked, so the apply did not wait for a
    // helper to start.
    EXPECT_EQ(calls->load(), 100);
    EXPECT_EQ(offCaller.load(), 0);

    // The queued helpers start now and find nothing left.
    release = true;
    pool->waitForDone(kWaitLimitMs);
    EXPECT_EQ(calls->load(), 100);
}

TEST(Dispatch, MainAfterFiresOnceOnTheMainThread)
{
    int count = 0;
    QThread* ranOn = nullptr;
    auto call = Dispatch::mainAfter(5, [&] {
        ++count;
        ranOn = QThread::currentThread();
    });
    EXPECT_TRUE(call.isPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count > 0; }, kWaitLimitMs));
    EXPECT_FALSE(call.isPending());

    // Let a later call fire too; the first one must not have run again.
    bool later = false;
    // The returned handle is dropped at once, yet the call must still fire: losing the handle does
    // not cancel it.
    Dispatch::mainAfter(20, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, kWaitLimitMs));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ranOn, mainThread());

    // Cancelling after it ran changes nothing.
    call.cancel();
    EXPECT_FALSE(call.isPending());
    EXPECT_EQ(count, 1);
}

TEST(Dispatch, CancelledDelayedCallNeverRuns)
{
    bool cancelledRan = false;
    auto call = Dispatch::mainAfter(5, [&] { cancelledRan = true; });
    call.cancel();
    EXPECT_FALSE(call.isPending());

    // A call due after the cancelled one shows its moment has passed.
    bool sentinel = false;
    Dispatch::mainAfter(30, [&] { sentinel = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, kWaitLimitMs));
    EXPECT_FALSE(cancelledRan);

    // A copy of the handle shares the same call.
    bool copiedRan = false;
    auto original = Dispatch::mainAfter(5, [&] { copiedRan = true; });
    Dispatch::DelayedCall copy = original;
    copy.cancel();
    EXPECT_FALSE(original.isPending());
    sentinel = false;
    Dispatch::mainAfter(30, [&] { sentinel = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, kWaitLimitMs));
    EXPECT_FALSE(copiedRan);
}

TEST(Dispatch, MainAfterFromWorkerFiresOnMainAndCanBeCancelledThere)
{
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> cancelledRan{false};
    std::atomic<bool> scheduled{false};
    std::shared_ptr<Dispatch::DelayedCall> toCancel;
    std::thread([&] {
        Dispatch::mainAfter(5, [&] { ranOn = QThread::currentThread(); });
        toCancel = std::make_shared<Dispatch::DelayedCall>(Dispatch::mainAfter(5, [&] { cancelledRan = true; }));
        scheduled = true;
    }).join();
    ASSERT_TRUE(scheduled);
    // The main thread was held in the join and has not turned its event loop, so the 5 ms call is
    // still waiting here, however long the worker took.
    toCancel->cancel();

    // The worker has ended by now, so the call must not depend on that thread's life to fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }, kWaitLimitMs));
    EXPECT_EQ(ranOn.load(), mainThread());
    bool sentinel = false;
    // Scheduled after the cancelled call and with a longer delay, so that one would have fired
    // first.
    Dispatch::mainAfter(30, [&] { sentinel = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, kWaitLimitMs));
    EXPECT_FALSE(cancelledRan);
}
