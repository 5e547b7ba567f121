// The Cast video screen against a test receiver: the LOAD carries the movie
// metadata, title, duration and a start 2 s before the remembered position;
// pausing stores the position; FINISHED marks the video watched and closes,
// media stopped from elsewhere stores the position and closes;
// a receiver that cannot fetch the video alerts and keeps the stored
// position; the 30-second steps stay within the video; the volume screen
// sets the device volume and the player's icon; lock-screen forwarding is
// off while the screen shows; a receiver killed mid-play closes the screen
// with a message.
#include "CastTestSupport.h"

#include "cast/KDChromecastVideoPlayer.h"
#include "cast/KDChromecastVolumeController.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoID.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "support/MediaFixtures.h"

using namespace casttest;

namespace {

// Plays one record of 600 s with a stored position of 100 s, the numbers most expectations here
// derive from. Each test watches three sides: what the TV received, what the screen shows, and
// what the played-time store holds.
class CastVideoPlayerTest : public CastFixture {
protected:
    void SetUp() override
    {
        CastFixture::SetUp();
        // The store is shared by the whole process, so it is reset before and after each test to
        // keep positions from leaking into the next one.
        KNPlayedTimeSettings::resetShared();
        const QString file = fixtures::mp4(2);
        ASSERT_FALSE(file.isEmpty());
        http.serveFile(QStringLiteral("/clip.mp4"), file);
        media = std::make_shared<KDMediaInfo>();
        media->setLocation(200);
        media->setType(102);
        media->setTitle(QStringLiteral("Harbour at Night"));
        media->setMime(QStringLiteral("video/mp4"));
        media->setDuration(600);
        media->setUrl(KNHTTPURL::initWithString(http.url(QStringLiteral("/clip.mp4")).toString()));
        media->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("/harbour.mp4")));
        KNPlayedTimeSettings::shared().setVideo(media->videoID(), 100, 600, std::nullopt, std::nullopt);
        discoverBoth();
    }
    void TearDown() override
    {
        CastFixture::TearDown();
        // Comes after the base teardown, which closes the screens; these write positions to the
        // store.
        KNPlayedTimeSettings::resetShared();
    }

    // Opens the screen for `media` on the TV and waits for the receiver to play.
    KDChromecastVideoPlayer* open()
    {
        // The player arrives wrapped in a navigation controller, which is what gets presented. The
        // call returns once the screen is up, so tests follow it with playing() or a wait of their
        // own.
        auto* navigation = KDChromecastVideoPlayer::playerWithRenderer(castTarget(peers.tv->id()), media);
        m_window.rootViewController()->presentViewController(navigation);
        player = qobject_cast<KDChromecastVideoPlayer*>(navigation->topViewController());
        return player;
    }
    bool playing() const
    {
        // Asks the receiver, not the screen. The player may learn of the state a little later,
        // hence the separate waits for its buttons and slider.
        return QTest::qWaitFor([&] { return peers.tv->playerState() == QLatin1String("PLAYING"); }, 10000);
    }
    bool closed() const
    {
        return QTest::qWaitFor([&] { return m_window.rootViewController()->presentedViewController() == nullptr; },
                               15000);
    }
    qint64 storedTime() const
    {
        // A video with no entry gives -1, which fails the "at least 98" checks just as a wrong
        // time would.
        const auto info = KNPlayedTimeSettings::shared().videoInfoForVideoID(media->videoID());
        return info ? info->time() : -1;
    }
    double lastSeek() const
    {
        // -1 means that no SEEK has arrived, which keeps it apart from a real seek to 0.
        const auto seeks = peers.tv->receivedOfType(QStringLiteral("SEEK"));
        return seeks.isEmpty() ? -1 : seeks.last().payload.value(QStringLiteral("currentTime")).toDouble();
    }

    KDMediaInfoPtr media;
    // Becomes null by itself when the screen is deleted after closing.
    QPointer<KDChromecastVideoPlayer> player;
};

} // namespace

TEST_F(CastVideoPlayerTest, LoadsTheVideoWithItsMetadataAndResumesTwoSecondsEarly)
{
    // Switched on beforehand, so that finding it off is the screen's doing and finding it on again
    // at the end shows that closing restored it.
    KDRemoteControlReceiver::shared().setEnabled(true);
    ASSERT_TRUE(open());
    ASSERT_TRUE(playing());
    EXPECT_FALSE(KDRemoteControlReceiver::shared().isEnabled()) << "lock-screen commands stay with the Cast screen";
    const auto sent = loads(*peers.tv);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject load = sent[0].payload;
    const QJsonObject sentMedia = load.value(QStringLiteral("media")).toObject();
    // The stored 100 s less the 2 s step back.
    EXPECT_EQ(load.value(QStringLiteral("currentTime")).toDouble(), 98);
    EXPECT_EQ(sentMedia.value(QStringLiteral("contentId")).toString(), http.url(QStringLiteral("/clip.mp4")).toString());
    EXPECT_EQ(sentMedia.value(QStringLiteral("contentType")).toString(), QStringLiteral("video/mp4"));
    EXPECT_EQ(sentMedia.value(QStringLiteral("duration")).toDouble(), 600);
    const QJsonObject metadata = sentMedia.value(QStringLiteral("metadata")).toObject();
    // 1 is the Cast metadata type for a movie.
    EXPECT_EQ(metadata.value(QStringLiteral("metadataType")).toInt(), 1);
    EXPECT_EQ(metadata.value(QStringLiteral("title")).toString(), QStringLiteral("Harbour at Night"));
    EXPECT_EQ(player->titleLabel()->text(), QStringLiteral("Harbour at Night"));
    EXPECT_EQ(player->chromecastLabel()->text(), peers.tv->name());

    // Either button being enabled shows that a status has reached the player; the labels are read
    // after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playButton()->isEnabled() || player->pauseButton()->isEnabled(); },
                                5000));
    player->updatePlaybackTime();
    // 98 s is written 1:38, and the prefix "1:3" leaves room for the clock to move on a second.
    // The time left is 600 - 98 = 502 s, or 8:22, hence "-8:".
    EXPECT_TRUE(player->playedTimeLabel()->text().startsWith(QStringLiteral("1:3"))) << player->playedTimeLabel()->text().toStdString();
    EXPECT_TRUE(player->elapsedTimeLabel()->text().startsWith(QStringLiteral("-8:"))) << player->elapsedTimeLabel()->text().toStdString();

    // Pausing stores the position.
    player->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->playerState() == QLatin1String("PAUSED"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedTime() >= 98 && storedTime() <= 100; }, 5000)) << storedTime();

    // Stopping stores it too and ends the session (the receiver sees STOP).
    KNPlayedTimeSettings::shared().setVideo(media->videoID(), 5, 600, std::nullopt, std::nullopt);
    player->stopPlayback();
    ASSERT_TRUE(closed());
    // The store was set to 5 just before stopping, so a value of 98 or more must have been written
    // by the stop.
    EXPECT_GE(storedTime(), 98);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !peers.tv->applicationRunning(); }, 5000));
    EXPECT_TRUE(KDRemoteControlReceiver::shared().isEnabled());
}

TEST_F(CastVideoPlayerTest, StartPositionsFollowTheRememberedTime)
{
    // A position very near the start (2 of 600) or the end (599 of 600) is not resumed: the LOAD
    // then has no currentTime at all, rather than a 0. 100 lies well between and is resumed.
    const struct {
        qint64 time;
        bool fromStart;
    } cases[] = {{2, true}, {599, true}, {100, false}};
    for (const auto& c : cases) {
        KNPlayedTimeSettings::shared().setVideo(media->videoID(), c.time, 600, std::nullopt, std::nullopt);
        // Must come before open(), so that the first LOAD in the record belongs to this round.
        peers.tv->clearReceived();
        ASSERT_TRUE(open());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loads(*peers.tv).isEmpty(); }, 10000));
        EXPECT_EQ(loads(*peers.tv)[0].payload.contains(QStringLiteral("currentTime")), !c.fromStart) << c.time;
        player->stopPlayback();
        // The next round presents a new screen from the same root, so this one has to be gone
        // first. The position that stopping stores does no harm, as the round begins by setting
        // its own.
        ASSERT_TRUE(closed());
    }
}

TEST_F(CastVideoPlayerTest, FinishedMarksTheVideoWatchedAndCloses)
{
    // From 98 s there are 502 s left to play, far more than the 15 s closed() waits. At a rate of
    // 300 they pass in under 2 s.
    peers.tv->setClockRate(300);
    ASSERT_TRUE(open());
    ASSERT_TRUE(closed());
    const auto info = KNPlayedTimeSettings::shared().videoInfoForVideoID(media->videoID());
    ASSERT_TRUE(info);
    // A watched video is stored with its time equal to its duration.
    EXPECT_EQ(info->time(), 600);
    EXPECT_EQ(info->duration(), 600);
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(CastVideoPlayerTest, AVideoTheReceiverCannotFetchAlertsAndKeepsThePosition)
{
    // Set before the screen opens, because opening it is what makes the receiver fetch the video.
    http.failWith(QStringLiteral("/clip.mp4"), 404);
    ASSERT_TRUE(open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() != nullptr; }, 10000));
    EXPECT_EQ(shownAlert()->message(), QStringLiteral("Initialization failed"));
    // Exactly the value from SetUp: neither the 98 s start position nor a 0 may replace it when
    // loading fails.
    EXPECT_EQ(storedTime(), 100);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peers.tv->receivedOfType(QStringLiteral("STOP")).size() == 1; }, 5000));
}

TEST_F(CastVideoPlayerTest, MediaStoppedFromElsewhereStoresThePositionAndCloses)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(playing());
    // A value that playback from 98 s cannot produce, so the check below proves that closing wrote
    // a new one.
    KNPlayedTimeSettings::shared().setVideo(media->videoID(), 5, 600, std::nullopt, std::nullopt);
    peers.tv->stopMedia();
    ASSERT_TRUE(closed());
    EXPECT_GE(storedTime(), 98);
    // Finishing would store the full 600, so this tells a stop from outside apart from the end of
    // the video.
    EXPECT_LT(storedTime(), 600);
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(CastVideoPlayerTest, TheVolumeScreenSetsTheDeviceAndStepsStayWithinTheVideo)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(playing());
    // The seeks below set the slider in seconds, so its range must first have grown to the video's
    // 600.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->slider()->maximumValue() == 600; }, 5000));

    auto* volume = new KDChromecastVolumeController;
    player->presentViewController(new ui::NavigationController(volume));
    volume->slider()->setValue(0.3f);
    // The handler is called by hand after the value is set, as if the user had moved the slider.
    volume->onSliderValueChanged();
    EXPECT_EQ(volume->volumeImageName(), QStringLiteral("Controllers/Chromecast/VideoPlayer/Volume1"));
    EXPECT_EQ(player->volumeIcon(), 1);
    // The tolerance is needed because 0.3f is not exactly 0.3 once widened to double.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(peers.tv->volume() - 0.3) < 0.001; }, 5000));
    volume->onDone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->presentedViewController() == nullptr; }, 5000));

    // Goes through the same three steps as a finger on the slider: begin, move, end. The
    // receiver's position is compared within 2 s because its clock keeps running after the seek.
    const auto seekTo = [&](double seconds) {
        player->onSliderEditingDidBegin();
        player->slider()->setValue(float(seconds));
        player->onSliderEditingDidEnd();
        return QTest::qWaitFor([&] { return qAbs(peers.tv->position() - seconds) < 2; }, 5000);
    };
    ASSERT_TRUE(seekTo(20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastSeek() == 20; }, 3000));
    QTest::qWait(200); // the receiver's status reaches the player
    player->rewind();
    // 20 - 30 would be -10, so the step must stop at 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastSeek() == 0; }, 3000)) << lastSeek();
    ASSERT_TRUE(seekTo(590));
    QTest::qWait(200);
    player->fastForward();
    // 590 + 30 would be 620, so the step must stop at the duration, 600.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastSeek() == 600; }, 3000)) << lastSeek();
    // At the end the receiver finishes the video, which closes the screen.
    ASSERT_TRUE(closed());
    EXPECT_EQ(storedTime(), 600);
}

TEST_F(CastVideoPlayerTest, AReceiverKilledMidPlayClosesTheScreenWithAMessage)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(playing());
    // Takes the whole receiver away, unlike stopMedia(), which ends just the video and closes the
    // screen without an alert.
    peers.tv->stop();
    ASSERT_TRUE(closed());
    ASSERT_TRUE(shownAlert());
    EXPECT_TRUE(shownAlert()->message().contains(peers.tv->name()));
}

TEST_F(CastVideoPlayerTest, SecondsAreWrittenAsTheClockShowsThem)
{
    // 3725 s is 1 h, 2 min and 5 s. Minutes get a leading zero when hours are shown, so 65 gives
    // "1:05" but 3725 gives "1:02:05". 3599 is the last value without hours, and negative times
    // read as zero.
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {{3725, "1:02:05"}, {65, "1:05"}, {0, "0:00"}, {-4, "0:00"}, {3599, "59:59"}};
    for (const auto& c : cases)
        EXPECT_EQ(KDChromecastVideoPlayer::secondsToString(c.seconds), QLatin1String(c.text));
}

TEST_F(CastVideoPlayerTest, PauseAndPlayAgainSwapTheToolbarButtonsAndKeepBoth)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(playing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->pauseButton()->isEnabled(); }, 5000));
    // A QPointer turns null when its button is deleted, so the test can detect a deletion without
    // touching freed memory.
    QPointer<ui::Button> play = player->playButton();
    QPointer<ui::Button> pause = player->pauseButton();
    const auto shown = [&](QPointer<ui::Button> button) { return button && button->isVisible(); };
    EXPECT_TRUE(shown(pause));
    EXPECT_FALSE(shown(play));

    // Each swap takes one button off the bar; the screen keeps it for the
    // next swap.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(pause, Qt::LeftButton, {}, pause->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->playerState() == QLatin1String("PAUSED"); }, 5000));
        // A deleted button also ends the wait, so the assertions below report the real cause at
        // once instead of a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return play.isNull() || shown(play); }, 5000));
        ASSERT_FALSE(pause.isNull()) << "the pause button was deleted when it left the bar";
        ASSERT_FALSE(play.isNull());
        EXPECT_TRUE(shown(play));
        EXPECT_FALSE(shown(pause));
        QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
        ASSERT_TRUE(playing());
        // The same check in the other direction: this time the play button leaves the bar and has
        // to survive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return play.isNull() || shown(pause); }, 5000));
        ASSERT_FALSE(play.isNull()) << "the play button was deleted when it left the bar";
        EXPECT_TRUE(shown(pause));
        EXPECT_FALSE(shown(play));
    }
    player->stopPlayback();
    ASSERT_TRUE(closed());
}
