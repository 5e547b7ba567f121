// The music background task: one task held at a time, ended a tail after
// stop unless start comes first, and the tail outlives the holder.
#include "model/KDMusicPlayerBackgroundTask.h"

#include <QTest>

#include <gtest/gtest.h>

using app::BackgroundTask;

namespace {

// The stop delay is one static setting shared by every holder in the process. Each test here
// therefore shortens it to 60 ms and puts the normal value back afterwards; otherwise the
// five-second test below, which has no fixture, would measure 60 ms.
class BackgroundTaskHolder : public ::testing::Test {
protected:
    void SetUp() override { KDMusicPlayerBackgroundTask::setStopDelayForTesting(60); }
    void TearDown() override
    {
        KDMusicPlayerBackgroundTask::setStopDelayForTesting(KDMusicPlayerBackgroundTask::kStopDelayMs);
    }
};

} // namespace

TEST_F(BackgroundTaskHolder, StopEndsTheTaskAfterTheTailUnlessStartComesFirst)
{
    // Counts are compared with this starting value, so tasks opened elsewhere in the process do
    // not matter.
    const int before = BackgroundTask::activeCount();
    KDMusicPlayerBackgroundTask holder;
    EXPECT_FALSE(holder.isRunning());
    holder.stop();
    EXPECT_FALSE(holder.isStopPending()) << "stop without a task does nothing";

    holder.start();
    const BackgroundTask::Identifier first = holder.identifier();
    holder.start();
    EXPECT_EQ(holder.identifier(), first) << "a second start keeps the open task";
    EXPECT_EQ(BackgroundTask::activeCount(), before + 1);

    holder.stop();
    EXPECT_TRUE(holder.isStopPending());
    EXPECT_TRUE(BackgroundTask::isActive(first)) << "the task lives through the tail";
    holder.start();
    EXPECT_FALSE(holder.isStopPending()) << "start cancels the pending stop";
    // 150 ms is more than twice the 60 ms tail, so a stop that was still pending would have ended
    // the task by now.
    QTest::qWait(150);
    EXPECT_TRUE(BackgroundTask::isActive(first));

    // The second stop falls into the tail of the first; the task must still end, and the count
    // drop by exactly one.
    holder.stop();
    holder.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.isRunning(); }, 2000));
    EXPECT_FALSE(BackgroundTask::isActive(first));
    EXPECT_EQ(BackgroundTask::activeCount(), before);

    holder.start();
    EXPECT_NE(holder.identifier(), first) << "a start after the end begins a new task";
}

TEST_F(BackgroundTaskHolder, PendingStopOutlivesTheHolderAndReleaseEndsAnOpenTask)
{
    const int before = BackgroundTask::activeCount();
    BackgroundTask::Identifier tailed = BackgroundTask::Invalid;
    {
        KDMusicPlayerBackgroundTask holder;
        holder.start();
        tailed = holder.identifier();
        holder.stop();
    }
    // Checked as soon as the scope closes, before the 60 ms are over.
    EXPECT_TRUE(BackgroundTask::isActive(tailed)) << "the tail holds the task";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !BackgroundTask::isActive(tailed); }, 2000));

    BackgroundTask::Identifier open = BackgroundTask::Invalid;
    {
        KDMusicPlayerBackgroundTask holder;
        holder.start();
        open = holder.identifier();
    }
    // Nothing is waited for here: the holder's destruction itself must have ended the task.
    EXPECT_FALSE(BackgroundTask::isActive(open)) << "released without stop: ended at once";
    EXPECT_EQ(BackgroundTask::activeCount(), before);
}

TEST(BackgroundTaskTail, IsFiveSeconds)
{
    KDMusicPlayerBackgroundTask holder;
    holder.start();
    const BackgroundTask::Identifier id = holder.identifier();
    holder.stop();
    // The task must still be open at 4 s and gone by about 7 s, which brackets the 5 s tail.
    QTest::qWait(4000);
    EXPECT_TRUE(BackgroundTask::isActive(id));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !BackgroundTask::isActive(id); }, 3000));
}
