#include "VlcTestSupport.h"

#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "support/MediaFixtures.h"

#include <QTest>
#include <gtest/gtest.h>

using vlc::Media;
using vlc::MediaPlayer;
using vlc::MediaPlayerState;
using vlctest::RecordingDelegate;

namespace {

constexpr int kWait = 20000;

class MediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vlctest::useDummyAudio(); }
};

TEST_F(MediaPlayerTest, PlaysToTheEndReportingOnTheMainThread)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    RecordingDelegate delegate;
    player.setDelegate(&delegate);
    player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(file)));
    player.setRate(4);
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.saw(MediaPlayerState::Playing); }, kWait));
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == MediaPlayerState::Ended; }, kWait));
    EXPECT_EQ(delegate.states.last(), MediaPlayerState::Ended);
    EXPECT_TRUE(delegate.saw(MediaPlayerState::Opening));
    EXPECT_GT(delegate.timeReports, 0);
    EXPECT_EQ(delegate.offMainThread, 0);
    EXPECT_FALSE(delegate.saw(MediaPlayerState::Error));
}

TEST_F(MediaPlayerTest, FrameArrivesInAViewNeverShown)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    vlc::VideoView view;
    int firstFrames = 0;
    QObject::connect(&view, &vlc::VideoView::firstFrameDecoded, [&] { ++firstFrames; });
    player.setDrawable(&view);
    player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(file)));
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.framesShown() >= 3; }, kWait));
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(view.currentFrame().size(), QSize(320, 240));
    EXPECT_EQ(view.displaySize(), QSizeF(320, 240));
    EXPECT_EQ(player.videoSize(), QSize(320, 240));
    EXPECT_FALSE(view.isVisible());
    player.stop();
}

} // namespace
