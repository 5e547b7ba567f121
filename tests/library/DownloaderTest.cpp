// The downloader's background session and its report to the application
// delegate 5 seconds after the session delivered all its events.
#include "library/KDDownloader.h"

#include "platform/app/ApplicationDelegate.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ReceivingDelegate : public app::ApplicationDelegate, public app::BackgroundURLSessionEventsReceiver {
public:
    void backgroundURLSessionDidFinishEventsForBackgroundURLSession() override { ++reports; }
    int reports = 0;
};

// A delegate that does not take the message.
class PlainDelegate : public app::ApplicationDelegate {};

class DownloaderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        app::ApplicationDelegate::setShared(nullptr);
        KDDownloader::resetShared();
    }
    testsupport::TestHome m_home;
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
    EXPECT_EQ(delegate.reports, 0);
    // A second is far short of the delay: nothing yet.
    QTest::qWait(1000);
    EXPECT_EQ(delegate.reports, 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.reports > 0; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(delegate.reports, 1);
}

TEST_F(DownloaderTest, TheDelegateIsAskedWhenTheDelayEnds)
{
    // A delegate that does not take the message, and no delegate at all, are
    // passed over.
    PlainDelegate plain;
    app::ApplicationDelegate::setShared(&plain);
    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    QTest::qWait(5600);
    app::ApplicationDelegate::setShared(nullptr);
    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    QTest::qWait(5600);

    // The delegate in place when the delay ends is the one told.
    app::ApplicationDelegate::setShared(&plain);
    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    ReceivingDelegate receiving;
    app::ApplicationDelegate::setShared(&receiving);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiving.reports > 0; }, 10000));
    EXPECT_EQ(receiving.reports, 1);
}
