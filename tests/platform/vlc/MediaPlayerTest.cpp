/*
 * Plays generated media through MediaPlayer and checks what comes back: states, times, tracks,
 * settings and, for subtitles, the pixels drawn. A fixture yields a path, the path becomes a
 * Media, and the player runs it while the test polls with QTest::qWaitFor. That polling keeps the
 * Qt event loop turning, which is how queued reports reach the RecordingDelegate on the main
 * thread; a plain sleep would hold them back. Tests check that the fixture path is not empty
 * before they use it. The override of the engine's time reading is static, so the test that sets
 * it has to clear it again.
 */
#include "VlcTestSupport.h"

#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using vlc::Media;
using vlc::MediaPlayer;
using vlc::MediaPlayerState;
using vlctest::RecordingDelegate;

namespace {

// Upper bound in milliseconds for one wait. qWaitFor returns as soon as its condition holds, so a
// passing test does not pay for the generous limit; only a failing one does.
constexpr int kWait = 20000;

class MediaPlayerTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the audio choice is in place before a
    // player is created here.
    static void SetUpTestSuite() { vlctest::useDummyAudio(); }

    static std::shared_ptr<Media> fileMedia(const QString& path) { return Media::mediaWithURL(QUrl::fromLocalFile(path)); }

    // Starts `player` on `path` and waits until it plays.
    static bool startPlaying(MediaPlayer& player, const QString& path)
    {
        // Waits for a time value as well as the Playing state, because callers read or move the
        // time straight away and an empty time would give them nothing to start from.
        player.setMedia(fileMedia(path));
        player.play();
        return QTest::qWaitFor([&] { return player.state() == MediaPlayerState::Playing && player.time().hasValue(); },
                               kWait);
    }
    // Starts `player` on `path` and pauses it once it plays.
    static bool startPaused(MediaPlayer& player, const QString& path)
    {
        if (!startPlaying(player, path))
            return false;
        // Pausing is asked for only once playback is confirmed, and the Paused state is then
        // waited for, so callers start from a clock that stands still.
        player.pause();
        return QTest::qWaitFor([&] { return player.state() == MediaPlayerState::Paused; }, kWait);
    }
};

TEST_F(MediaPlayerTest, PlaysToTheEndReportingOnTheMainThread)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    RecordingDelegate delegate;
    player.setDelegate(&delegate);
    player.setMedia(fileMedia(file));
    // At rate 4 a clip of 2 s is over in about half a second, which keeps the test short.
    player.setRate(4);
    player.play();
    // Asks the delegate's record and not the player's current state: a state that was seen stays
    // in the record, so a short one cannot slip by between two polls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.saw(MediaPlayerState::Playing); }, kWait));
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.saw(MediaPlayerState::Ended); }, kWait));
    // The engine follows the end with a stop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.state() == MediaPlayerState::Stopped; }, kWait));
    EXPECT_TRUE(delegate.saw(MediaPlayerState::Opening));
    EXPECT_GT(delegate.timeReports, 0);
    // Counts reports that arrived on another thread. One is enough to break the rule that
    // delegates may touch main-thread objects without locking.
    EXPECT_EQ(delegate.offMainThread, 0);
    EXPECT_FALSE(delegate.saw(MediaPlayerState::Error));
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(MediaPlayerTest, BrokenFileReportsAnError)
{
    const QString file = fixtures::brokenFile();
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    RecordingDelegate delegate;
    player.setDelegate(&delegate);
    player.setMedia(fileMedia(file));
    player.play();
    // Waiting for Error, not for the lack of playback, proves that the failure is reported. The
    // check after it makes sure the same run was not also reported as a normal end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.saw(MediaPlayerState::Error); }, kWait));
    EXPECT_FALSE(delegate.saw(MediaPlayerState::Ended));
}

TEST_F(MediaPlayerTest, ListsTracksAndChaptersOfTheEngine)
{
    const QString file = fixtures::mkvWithTracks();
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    ASSERT_TRUE(startPlaying(player, file));
    // The engine may add subtitle files it finds beside the media after the
    // two embedded tracks.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player.audioTrackIndexes().size() == 3 && player.videoSubTitlesIndexes().size() >= 3; }, kWait));

    // Names and ids are parallel lists: entry i of one belongs to entry i of the other. Entry 0 is
    // the "Disable" choice with id -1, so two audio tracks make three entries and the first real
    // track is at position 1.
    const QStringList audio = player.audioTrackNames();
    const QList<int> audioIds = player.audioTrackIndexes();
    EXPECT_EQ(audioIds.first(), -1); // "Disable"
    EXPECT_TRUE(audio[1].contains("English")) << audio.join('|').toStdString();
    EXPECT_TRUE(audio[2].contains("Deutsch")) << audio.join('|').toStdString();
    // The current index is one of the ids, not a position in the list, which is why it is looked
    // up with contains().
    EXPECT_TRUE(audioIds.contains(player.currentAudioTrackIndex()));

    const QStringList subtitles = player.videoSubTitlesNames();
    const QList<int> subtitleIds = player.videoSubTitlesIndexes();
    EXPECT_EQ(subtitleIds.first(), -1);
    EXPECT_TRUE(subtitles[1].contains("English")) << subtitles.join('|').toStdString();
    EXPECT_TRUE(subtitles[2].contains("Francais")) << subtitles.join('|').toStdString();

    // Position 2 is the second real track, and its id is what the setter takes. Passing the plain
    // number 2 would work only if ids happened to equal positions.
    player.setCurrentAudioTrackIndex(audioIds[2]);
    player.setCurrentVideoSubTitleIndex(subtitleIds[2]);
    EXPECT_EQ(player.currentAudioTrackIndex(), audioIds[2]);
    EXPECT_EQ(player.currentVideoSubTitleIndex(), subtitleIds[2]);

    EXPECT_EQ(player.numberOfTitles(), 1);
    EXPECT_EQ(player.numberOfChaptersForTitle(player.currentTitleIndex()), 3);
    const QList<QVariantMap> chapters = player.chapterDescriptionsOfTitle(player.currentTitleIndex());
    ASSERT_EQ(chapters.size(), 3);
    const QStringList names{"Intro", "Middle", "End"};
    // Milliseconds from the start of the title, with a chapter every 2 s.
    const QList<qint64> offsets{0, 2000, 4000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chapters[i].value("name").toString().trimmed(), names[i]);
        EXPECT_EQ(chapters[i].value("timeOffset").toLongLong(), offsets[i]);
    }
    // Chapters count from 0, so 2 is "End", which starts at 4000 ms. The wait accepts 3900 ms and
    // up, leaving 100 ms for a seek that lands slightly early.
    player.setCurrentChapterIndex(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentChapterIndex() == 2 && player.time().intValue() >= 3900; },
                                kWait))
        << player.time().intValue();

    // The media's own track list has no "Disable" entry, so the two audio tracks count as 2 here,
    // where the player's index list had 3.
    QList<QVariantMap> tracks = player.media()->tracksInformation();
    int audioCount = 0, textCount = 0, videoCount = 0;
    for (const QVariantMap& track : tracks) {
        const QString type = track.value("type").toString();
        // The comparison is a bool and adds 1 on a match and 0 otherwise.
        audioCount += type == "audio";
        textCount += type == "text";
        if (type == "video") {
            ++videoCount;
            EXPECT_EQ(track.value("width").toInt(), 320);
            EXPECT_EQ(track.value("height").toInt(), 240);
        }
    }
    EXPECT_EQ(audioCount, 2);
    EXPECT_GE(textCount, 2);
    EXPECT_EQ(videoCount, 1);
    player.stop();
}

TEST_F(MediaPlayerTest, DelaysRateVolumeAndPictureSettingsRoundTrip)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    // A delay set before anything plays waits for the media.
    player.setCurrentAudioPlaybackDelay(-250000);
    EXPECT_EQ(player.currentAudioPlaybackDelay(), -250000);
    ASSERT_TRUE(startPlaying(player, file));
    // Read again with the engine running: the value set beforehand must have survived the start
    // and not fallen back to zero.
    EXPECT_EQ(player.currentAudioPlaybackDelay(), -250000);

    player.setCurrentAudioPlaybackDelay(1500000);
    player.setCurrentVideoSubTitleDelay(-700000);
    player.setRate(2.0f);
    // A volume above 100 has to come back unchanged, so a clamp to 100 anywhere on the way would
    // show here.
    player.setVolume(150);
    player.setVideoAspectRatio("16:9");
    player.setScaleFactor(2.0f);
    EXPECT_EQ(player.currentAudioPlaybackDelay(), 1500000);
    EXPECT_EQ(player.currentVideoSubTitleDelay(), -700000);
    EXPECT_FLOAT_EQ(player.rate(), 2.0f);
    EXPECT_EQ(player.volume(), 150);
    EXPECT_EQ(player.videoAspectRatio(), "16:9");
    EXPECT_FLOAT_EQ(player.scaleFactor(), 2.0f);

    // A null string and a factor of 0 undo the two picture settings. The getter must then return a
    // null string, not merely an empty one.
    player.setVideoAspectRatio(QString());
    player.setScaleFactor(0);
    EXPECT_TRUE(player.videoAspectRatio().isNull());
    EXPECT_FLOAT_EQ(player.scaleFactor(), 0.0f);
    player.stop();
}

TEST_F(MediaPlayerTest, JumpsStayInsideTheMedia)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    ASSERT_TRUE(startPaused(player, file));

    // A jump of 60 s back in a 3 s clip would lead to a negative time; from 200 ms it would be
    // -59800 ms. The player has to stop at the start instead.
    player.jumpBackward(60);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.time().intValue() < 500; }, kWait)) << player.time().intValue();
    EXPECT_GE(player.time().intValue(), 0);

    ASSERT_TRUE(player.remainingTime().hasValue());
    // Remaining time counts up to zero from below: at 0 ms of a 3000 ms clip it is -3000. The
    // bound of -3100 leaves room for a file slightly longer than asked for.
    EXPECT_LT(player.remainingTime().intValue(), 0);
    EXPECT_GE(player.remainingTime().intValue(), -3100);

    player.jumpForward(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.time().intValue() >= 900; }, kWait)) << player.time().intValue();
    EXPECT_LE(player.time().intValue(), 3100);
    player.stop();
    // A stopped player has no time at all, which callers can tell apart from a time of 0 at the
    // start of a media.
    EXPECT_FALSE(player.time().hasValue());
    EXPECT_FALSE(player.remainingTime().hasValue());
}

// Jumps made quickly while paused, on an engine slow to act, end where they
// were asked to go: the engine may read back the first jump's place after the
// second was asked for (it did once under heavy load, with Right then Left
// pressed before the first picture). The player keeps the place jumped to
// for its time and for the next jump until the engine's clock runs again.
TEST_F(MediaPlayerTest, PausedJumpsOutlastALateReportOfAnEarlierJump)
{
    const QString file = fixtures::mp4(30);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    ASSERT_TRUE(startPaused(player, file));
    const qint64 length = player.media()->lengthMs();
    // The test goes up to start + 14000 with start below 5000, thus up to 19000 ms. A length above
    // 25000 keeps the end of the media out of all its jumps.
    ASSERT_GT(length, 25000);
    const qint64 start = player.time().intValue();
    ASSERT_LT(start, 5000);

    // The jump returns its target at once, without waiting for the engine, so the value can be
    // compared exactly. The paused clock makes start a fixed base.
    EXPECT_EQ(player.jumpForward(10).intValue(), start + 10000);
    EXPECT_EQ(player.jumpBackward(10).intValue(), start);
    // The engine now reads back the first jump's place.
    MediaPlayer::setEngineTimeReadingForTesting([start](qint64) { return start + 9990; });
    // The override answers start + 9990, a believable reading for the first jump, just short of
    // its target. The player must still give start, the place of the second jump.
    EXPECT_EQ(player.time().intValue(), start);
    EXPECT_EQ(player.remainingTime().intValue(), start - length);
    // Shows which base the next jump uses: counted from the kept place it gives start + 10000,
    // counted from the engine's late reading it would give start + 19990.
    EXPECT_EQ(player.jumpForward(10).intValue(), start + 10000);
    // An empty function takes the override away. Left in place, the time would stay frozen at
    // start + 9990, the wait below could not pass 10200, and later tests would read it too.
    MediaPlayer::setEngineTimeReadingForTesting({});

    // The engine plays on from the last jump and its clock counts again.
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.time().intValue() > start + 10200; }, kWait))
        << player.time().intValue();
    // An upper bound shows that playback went on from the last jump and did not add the earlier
    // one on top, which would be near start + 20000.
    EXPECT_LT(player.time().intValue(), start + 14000);
    player.stop();
}

TEST_F(MediaPlayerTest, NoReportAfterStopClearedDelegateOrDestruction)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());

    {
        MediaPlayer player;
        RecordingDelegate delegate;
        player.setDelegate(&delegate);
        ASSERT_TRUE(startPlaying(player, file));
        player.stop();
        // Checked without a wait: the state is Stopped as soon as stop() returns.
        EXPECT_EQ(player.state(), MediaPlayerState::Stopped);
        // The counts are taken after the stop, then the event loop runs for 300 ms. A report still
        // in the queue would be delivered in that time and raise one of them.
        const int states = delegate.states.size();
        const int times = delegate.timeReports;
        QTest::qWait(300);
        EXPECT_EQ(delegate.states.size(), states);
        EXPECT_EQ(delegate.timeReports, times);
    }
    {
        MediaPlayer player;
        RecordingDelegate delegate;
        player.setDelegate(&delegate);
        ASSERT_TRUE(startPlaying(player, file));
        player.setDelegate(nullptr);
        const int states = delegate.states.size();
        const int times = delegate.timeReports;
        QTest::qWait(300);
        player.setDelegate(&delegate); // reports queued while cleared stay dropped
        // Gives anything still queued a chance to reach the delegate now that it is set again.
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate.states.size(), states);
        EXPECT_EQ(delegate.timeReports, times);
        player.stop();
    }
    {
        // Declared before the player is created, so the delegate outlives it and a stray report
        // would be counted instead of reaching a destroyed object.
        RecordingDelegate delegate;
        auto* player = new MediaPlayer;
        player->setDelegate(&delegate);
        ASSERT_TRUE(startPlaying(*player, file));
        // Reports raised just before the destruction are still queued.
        QThread::msleep(200);
        // The sleep above blocked the main thread without running its event loop, so reports
        // raised meanwhile are not in these counts. Delivery after the deletion would show as a
        // difference.
        const int states = delegate.states.size();
        const int times = delegate.timeReports;
        delete player;
        QTest::qWait(300);
        EXPECT_EQ(delegate.states.size(), states);
        EXPECT_EQ(delegate.timeReports, times);
    }
}

TEST_F(MediaPlayerTest, PlaysAgainAfterStop)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    RecordingDelegate delegate;
    player.setDelegate(&delegate);
    ASSERT_TRUE(startPlaying(player, file));
    player.stop();
    // Forgets the first run; otherwise its Playing entry would satisfy the wait below at once.
    delegate.states.clear();
    player.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.saw(MediaPlayerState::Playing); }, kWait));
    player.stop();
}

TEST_F(MediaPlayerTest, AddsASubtitleFileAsSlave)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    QTemporaryDir dir;
    const QString srt = fixtures::writeSrt(dir.path(), "extra.srt", "Hello");
    MediaPlayer player;
    RecordingDelegate delegate;
    player.setDelegate(&delegate);
    ASSERT_TRUE(startPlaying(player, file));
    // Baselines for both ways the new stream must show up: in the player's list and as a track
    // report. The engine adds the file in its own time, hence the waits.
    const int before = player.videoSubTitlesIndexes().size();
    const int reports = delegate.trackReports;
    EXPECT_GT(reports, 0) << "the media's own streams were reported";
    EXPECT_TRUE(player.addPlaybackSlave(QUrl::fromLocalFile(srt), true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.videoSubTitlesIndexes().size() > before; }, kWait));
    // The new stream is reported, on the main thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.trackReports > reports; }, kWait));
    EXPECT_EQ(delegate.offMainThread, 0);
    // An empty address is turned down by the return value, with no media change to wait for.
    EXPECT_FALSE(player.addPlaybackSlave(QUrl(), true));
    player.stop();
}

// Pixels near `rgb` in the lower third of `image`, where subtitles show.
int pixelsNear(const QImage& image, QRgb rgb)
{
    const QColor want(rgb);
    int count = 0;
    // Starts at two thirds of the height: for 240 rows that is row 160. A null image has height 0,
    // so the count is 0.
    for (int y = image.height() * 2 / 3; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // A pixel counts when each channel is less than 40 away. For 0x80, which is 128, that
            // accepts 89 to 167 and so takes in some of the blended edges of the letters.
            count += std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40
                && std::abs(c.blue() - want.blue()) < 40;
        }
    return count;
}

// A frame of the mkv fixture two seconds in, its first subtitle track shown.
QImage subtitledFrame(MediaPlayer& player, vlc::VideoView& view)
{
    // Each failed wait returns a null image, which the callers assert on. The function may be
    // called again with the same player, since it sets the media anew and stops at the end.
    player.setDrawable(&view);
    player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(fixtures::mkvWithTracks())));
    player.play();
    if (!QTest::qWaitFor([&] { return player.videoSubTitlesIndexes().size() >= 3; }, kWait))
        return {};
    // Entry 0 is the "Disable" choice, so entry 1 is the first real subtitle track.
    player.setCurrentVideoSubTitleIndex(player.videoSubTitlesIndexes()[1]);
    // The one cue starts at 0.5 s; a slow start may have passed it before the
    // track was chosen, so the media starts over with the track on.
    player.setPosition(0.0f);
    if (!QTest::qWaitFor([&] { return player.time().intValue() > 2000; }, kWait))
        return {};
    // Waits for at least three more frames, so the picture taken was drawn well after the time had
    // passed two seconds and not left over from before the seek.
    const int shown = view.framesShown();
    if (!QTest::qWaitFor([&] { return view.framesShown() > shown + 2; }, kWait))
        return {};
    const QImage frame = view.currentFrame();
    player.stop();
    return frame;
}

// An attached subtitle file chosen a while after it was added (a choice
// restored once a remote file's copy arrived, or the user's pick) shows the
// cue that is on now at once, not only from the next cue on.
TEST_F(MediaPlayerTest, AnAttachedSubtitleChosenMidCueShowsThatCueAtOnce)
{
    const QString file = fixtures::mp4(10);
    ASSERT_FALSE(file.isEmpty());
    QTemporaryDir dir;
    const QString srt = fixtures::writeSrt(dir.path(), "late.srt", "HELLO HELLO HELLO"); // one cue, 0-10 s
    const QRgb grey = qRgb(0x80, 0x80, 0x80); // absent from the test picture
    MediaPlayer player;
    // Set before the media, as the look applies to the media set next. 0x808080 is the same grey
    // that the test searches for.
    player.setTextRendererFont("DejaVu Sans", 6, 0x808080);
    vlc::VideoView view;
    player.setDrawable(&view);
    ASSERT_TRUE(startPlaying(player, file));
    QTest::qWait(500);
    const int before = player.videoSubTitlesIndexes().size();
    ASSERT_TRUE(player.addPlaybackSlave(QUrl::fromLocalFile(srt), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.videoSubTitlesIndexes().size() > before; }, kWait));
    // Playback goes on past the moment the file's cue was read.
    QTest::qWait(1000);

    // The added file's track comes last in the list, after the entries counted in before.
    player.setCurrentVideoSubTitleIndex(player.videoSubTitlesIndexes().last());
    EXPECT_EQ(player.currentVideoSubTitleIndex(), player.videoSubTitlesIndexes().last());
    const qint64 chosen = player.time().intValue();
    int most = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Keeps the highest count over all polls. The wait ends when the cue is seen or when
            // playback has run 1.5 s past the choice, so a timeout means that playback stalled;
            // whether the cue showed is judged afterwards.
            most = std::max(most, pixelsNear(view.currentFrame(), grey));
            return most > 500 || player.time().intValue() > chosen + 1500;
        },
        kWait))
        << "neither the cue showed nor did playback go on";
    EXPECT_GT(most, 500) << "the cue on show when the file was chosen";
    // The only cue ends at 10 s. A time beyond 9000 ms would leave too little of it to tell a
    // missing cue from a finished one.
    EXPECT_LT(player.time().intValue(), 9000) << "the cue was still on";
    player.stop();
}

TEST_F(MediaPlayerTest, SubtitleLookFollowsTheTextRendererSettingsOfTheNextMedia)
{
    ASSERT_FALSE(fixtures::mkvWithTracks().isEmpty());
    const QRgb grey = qRgb(0x80, 0x80, 0x80); // absent from the test picture
    MediaPlayer player;
    vlc::VideoView view;
    // The frame with the default look is the baseline: pixels that come near the grey without any
    // styling are subtracted in the comparison below.
    const QImage plain = subtitledFrame(player, view);
    ASSERT_FALSE(plain.isNull());

    player.setTextRendererFont("DejaVu Sans", 6, 0x808080);
    EXPECT_EQ(player.textRendererFontFamily(), "DejaVu Sans");
    EXPECT_EQ(player.textRendererRelativeFontSize(), 6);
    EXPECT_EQ(player.textRendererColor(), 0x808080);
    RecordingDelegate delegate;
    // Set after the first run, so the record holds the styled playback alone.
    player.setDelegate(&delegate);
    const QImage styled = subtitledFrame(player, view);
    ASSERT_FALSE(styled.isNull());
    EXPECT_GT(pixelsNear(styled, grey), pixelsNear(plain, grey) + 300);
    EXPECT_EQ(delegate.offMainThread, 0);
    EXPECT_TRUE(delegate.saw(MediaPlayerState::Playing));
}

} // namespace
