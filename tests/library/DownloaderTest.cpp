// The downloader's background session and its report to the application
// delegate 5 seconds after the session delivered all its events, and the
// partial files that sessions of an earlier run left.
#include "library/KDDownloader.h"

#include "platform/app/ApplicationDelegate.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

class ReceivingDelegate : public app::ApplicationDelegate, public app::BackgroundURLSessionEventsReceiver {
public:
    void backgroundURLSessionDidFinishEventsForBackgroundURLSession() override { ++reports; }
    int reports = 0;
};

// A delegate that does not take the message.
class PlainDelegate : public app::ApplicationDelegate {};

// Delayed calls the test runs by hand, standing in for the main-thread timer.
struct FakeScheduler {
    struct Call {
        int milliseconds;
        std::function<void()> call;
    };
    QList<Call> pending;
    // Runs the oldest pending call, as its timer firing would.
    void fireNext()
    {
        ASSERT_FALSE(pending.isEmpty());
        pending.takeFirst().call();
    }
};

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDDownloader::setSchedulerForTesting(
            [this](int milliseconds, std::function<void()> call) { scheduler.pending.append({milliseconds, std::move(call)}); });
    }
    void TearDown() override
    {
        KDDownloader::setSchedulerForTesting({});
        app::ApplicationDelegate::setShared(nullptr);
        KDDownloader::resetShared();
    }
    testsupport::TestHome m_home;
    FakeScheduler scheduler;
};

} // namespace

TEST_F(DownloaderTest, BackgroundSessionIsMadeOnceWithItsIdentifierAndTheDownloaderAsDelegate)
{
    EXPECT_FALSE(KDDownloader::hasBackgroundSession());
    net::BackgroundURLSession& session = KDDownloader::backgroundSession();
    EXPECT_TRUE(KDDownloader::hasBackgroundSession());
    EXPECT_EQ(&KDDownloader::backgroundSession(), &session);
    EXPECT_EQ(session.identifier(), QStringLiteral("com.Halvenmark.Vantroc"));
    EXPECT_EQ(session.delegate(), &KDDownloader::shared());
}

TEST_F(DownloaderTest, EndOfEventsReachesTheApplicationDelegateFiveSecondsLater)
{
    ReceivingDelegate delegate;
    app::ApplicationDelegate::setShared(&delegate);

    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    QCoreApplication::processEvents();
    // Nothing before the delay ends.
    EXPECT_EQ(delegate.reports, 0);
    ASSERT_EQ(scheduler.pending.size(), 1);
    EXPECT_EQ(scheduler.pending.first().milliseconds, 5000);

    scheduler.fireNext();
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.reports, 1);
    EXPECT_TRUE(scheduler.pending.isEmpty());
}

TEST_F(DownloaderTest, TheDelegateIsAskedWhenTheDelayEnds)
{
    // A delegate that does not take the message, and no delegate at all, are
    // passed over.
    PlainDelegate plain;
    app::ApplicationDelegate::setShared(&plain);
    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    scheduler.fireNext();
    app::ApplicationDelegate::setShared(nullptr);
    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    scheduler.fireNext();

    // The delegate in place when the delay ends is the one told.
    app::ApplicationDelegate::setShared(&plain);
    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    ReceivingDelegate receiving;
    app::ApplicationDelegate::setShared(&receiving);
    EXPECT_EQ(receiving.reports, 0);
    scheduler.fireNext();
    EXPECT_EQ(receiving.reports, 1);
}


// Partial files that transfers of the simple and subtitles sessions left when
// the program was killed go at start; a session already made in this run
// keeps the files of its own transfers.
TEST_F(DownloaderTest, LeftOverPartialFilesGoAtStartButNotThoseOfASessionOfThisRun)
{
    const QString simple = KDDownloader::simpleSession().configuration().stateDirectory;
    const QString subtitles = QFileInfo(simple).dir().filePath(QStringLiteral("subtitles"));
    ASSERT_TRUE(QDir().mkpath(subtitles));
    for (const QString& folder : {simple, subtitles}) {
        QFile part(folder + QStringLiteral("/task-7.part"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.write("partial") == 7);
    }
    KDDownloader::removeLeftOverFiles();
    EXPECT_TRUE(QFileInfo::exists(simple + QStringLiteral("/task-7.part"))) << "a transfer of this run";
    EXPECT_FALSE(QFileInfo::exists(subtitles + QStringLiteral("/task-7.part")));
}
