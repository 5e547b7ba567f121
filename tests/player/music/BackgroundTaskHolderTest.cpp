#include "player/music/KDMusicPlayerBackgroundTask.h"

#include <gtest/gtest.h>

using app::BackgroundTask;

TEST(KDMusicPlayerBackgroundTask, StartKeepsOneTaskAndStopEndsIt)
{
    const int before = BackgroundTask::activeCount();
    KDMusicPlayerBackgroundTask holder;
    EXPECT_FALSE(holder.isRunning());

    holder.start();
    const BackgroundTask::Identifier first = holder.identifier();
    EXPECT_TRUE(BackgroundTask::isActive(first));
    holder.start();
    EXPECT_EQ(holder.identifier(), first) << "a second start keeps the running task";
    EXPECT_EQ(BackgroundTask::activeCount(), before + 1);

    holder.stop();
    EXPECT_FALSE(holder.isRunning());
    EXPECT_FALSE(BackgroundTask::isActive(first));
    EXPECT_EQ(BackgroundTask::activeCount(), before);
    holder.stop();
    EXPECT_EQ(BackgroundTask::activeCount(), before) << "stop without a task does nothing";

    holder.start();
    EXPECT_NE(holder.identifier(), first) << "a start after stop begins a new task";
    holder.stop();
}

TEST(KDMusicPlayerBackgroundTask, GoingAwayEndsTheHeldTask)
{
    const int before = BackgroundTask::activeCount();
    BackgroundTask::Identifier id = BackgroundTask::Invalid;
    {
        KDMusicPlayerBackgroundTask holder;
        holder.start();
        id = holder.identifier();
    }
    EXPECT_FALSE(BackgroundTask::isActive(id));
    EXPECT_EQ(BackgroundTask::activeCount(), before);
}
