#include "platform/app/BackgroundTask.h"

#include <QSet>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <vector>

using app::BackgroundTask;

TEST(BackgroundTask, BeginAndEndAreCountedPerIdentifier)
{
    const int before = BackgroundTask::activeCount();
    const BackgroundTask::Identifier a = BackgroundTask::begin(QStringLiteral("a"));
    const BackgroundTask::Identifier b = BackgroundTask::begin(QStringLiteral("b"));
    EXPECT_NE(a, BackgroundTask::Invalid);
    EXPECT_NE(b, BackgroundTask::Invalid);
    EXPECT_NE(a, b);
    EXPECT_EQ(BackgroundTask::activeCount(), before + 2);

    BackgroundTask::end(a);
    EXPECT_FALSE(BackgroundTask::isActive(a));
    EXPECT_TRUE(BackgroundTask::isActive(b));
    EXPECT_EQ(BackgroundTask::activeCount(), before + 1);

    BackgroundTask::end(b);
    EXPECT_EQ(BackgroundTask::activeCount(), before);
}

TEST(BackgroundTask, EndingTwiceOrUnknownIdentifiersChangesNothing)
{
    const BackgroundTask::Identifier keep = BackgroundTask::begin();
    const BackgroundTask::Identifier gone = BackgroundTask::begin();
    BackgroundTask::end(gone);
    const int count = BackgroundTask::activeCount();

    BackgroundTask::end(gone);
    BackgroundTask::end(BackgroundTask::Invalid);
    BackgroundTask::end(gone + 1000);
    EXPECT_EQ(BackgroundTask::activeCount(), count);
    EXPECT_TRUE(BackgroundTask::isActive(keep));
    BackgroundTask::end(keep);
}

TEST(BackgroundTask, IdentifiersStayUniqueAcrossThreads)
{
    constexpr int kPerThread = 200;
    constexpr int kThreads = 4;
    std::vector<std::vector<BackgroundTask::Identifier>> ids(kThreads);
    QThreadPool pool;
    pool.setMaxThreadCount(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        pool.start([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(BackgroundTask::begin());
        });
    }
    pool.waitForDone();

    QSet<BackgroundTask::Identifier> all;
    for (const auto& list : ids)
        for (BackgroundTask::Identifier id : list)
            all.insert(id);
    EXPECT_EQ(all.size(), kPerThread * kThreads);
    for (BackgroundTask::Identifier id : all)
        BackgroundTask::end(id);
    for (BackgroundTask::Identifier id : all)
        EXPECT_FALSE(BackgroundTask::isActive(id));
}
