// The engine video player's session on the real engine: where a video opens
// (resume point and options), the end of playback with its completion, the
// failure alert, saving the played time, the start tracks, the renewal of
// expiring addresses, +stop, the release of a screen still playing, restarts
// for a new subtitle look, and the system events that pause playback.
#include "VideoPlayerTestSupport.h"

#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/app/IdleTimer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/RemoteCommands.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "platform/ui/Button.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCExtensions.h"
#include "player/video/KDVLCSettingsController.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

#include "servers/FakeHttpsService.h"
#include "support/RangeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>

#include <vlc/vlc.h>

using namespace videoplayertest;

namespace {

// In milliseconds, as qWaitFor takes it. A wait returns as soon as its condition holds, so this
// generous limit costs time only when a test is about to fail.
constexpr int kWait = 20000;

// A null player or a player without media gives false, so a check on an engine that did not open
// fails as an expectation instead of crashing the test run.
bool hasOption(vlc::MediaPlayer* player, const QString& option)
{
    return player && player->media() && player->media()->options().contains(option);
}

// Adds waits and lookups that the session tests share. The waits take the screen, not the engine
// player, and ask for vlcPlayer() on each poll, because a restart or a renewed address replaces
// the engine player underneath the same screen.
class VLCVideoPlayerSessionTest : public VideoPlayerFixture {
protected:
    // Waits until the engine reports playing and the session counts as started.
    static bool waitPlaying(KDVLCVideoPlayer* player)
    {
        // The null check comes first because the screen may have no engine player yet, or none any
        // more. Both other conditions are needed: the engine's own state and the session's note
        // that playback started.
        return QTest::qWaitFor(
            [player] { return player->vlcPlayer() && player->playbackStarted() && player->vlcPlayer()->isPlaying(); },
            kWait);
    }
    static bool waitPaused(KDVLCVideoPlayer* player)
    {
        // Tests for the Paused state rather than for "not playing", since an engine that is still
        // opening, has ended or was stopped is not playing either and would let the wait pass
        // wrongly.
        return QTest::qWaitFor(
            [player] {
                return player->vlcPlayer() && player->vlcPlayer()->state() == vlc::MediaPlayerState::Paused;
            },
            kWait);
    }
    static QString alertMessage()
    {
        // The cast gives null when the topmost controller is anything but an alert, and the result
        // is then an empty string. Callers can therefore poll this until a text appears.
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        return alert ? alert->message() : QString();
    }
    static KNVideoTimeInfoPtr record(const std::shared_ptr<KNVideoID>& id)
    {
        // Looks the record up again on each call, so a test sees the latest saved state. The
        // result is null when nothing was saved for the video; check it before dereferencing
        // unless a save is certain.
        return KNPlayedTimeSettings::shared().videoInfoForVideoID(id);
    }
};

// ---- opening ----

struct ResumeCase {
    const char* name;
    // Whole seconds, like the duration below, while the engine's own times are in milliseconds.
    qint64 time;
    qint64 duration;
    const char* expected; // start-time option, or nullptr for none
};

// Writes a record, opens the video and reads the start option the engine was given. The cases pin
// both sides of each limit: the two seconds subtracted at the beginning, and the share played and
// the time left near the end.
TEST_F(VLCVideoPlayerSessionTest, OpensTwoSecondsBeforeTheSavedTimeUnlessTheRecordSaysFromTheStart)
{
    // Saved 600 gives 600 - 2 = 598, and saved 3 gives 1, but saved 2 would give 0, so no option
    // is set. 970 of 1000 still resumes at 968, while 980 of 1000 (98 per cent) starts over. 95 of
    // 100 is just 95 per cent, yet with 5 seconds left it starts over too. A duration of 0 gives
    // nothing to judge by and also means no option.
    const ResumeCase cases[] = {
        {"saved 600 of 3600", 600, 3600, "start-time=598"},
        {"saved 2 seconds", 2, 3600, nullptr},
        {"saved 3 seconds", 3, 3600, "start-time=1"},
        {"no duration", 600, 0, nullptr},
        {"97 per cent, 30 s left", 970, 1000, "start-time=968"},
        {"98 per cent", 980, 1000, nullptr},
        {"5 seconds from the end", 95, 100, nullptr},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name goes into the path so that each case has an identity of its own, and the
        // time saved by one session does not become the resume point of the next.
        const auto id = videoID(QStringLiteral("/videos/%1.mp4").arg(QString::fromLatin1(c.name)));
        // The record has to exist before the player is presented, because opening reads it. The
        // last two arguments are the audio and subtitle tracks, left out here.
        KNPlayedTimeSettings::shared().setVideo(id, c.time, c.duration, std::nullopt, std::nullopt);
        KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4()), QStringLiteral("Clip"), {}, id);
        ASSERT_TRUE(present(player));
        // No wait is needed: the scripted address answers at once, so the engine player and its
        // options exist as soon as present() returns.
        ASSERT_TRUE(player->vlcPlayer());
        // Comparing the whole list also catches a second start-time option, which a search for the
        // expected one would miss.
        if (c.expected)
            EXPECT_EQ(startTimeOptions(player->vlcPlayer()), QStringList{QString::fromLatin1(c.expected)});
        else
            EXPECT_TRUE(startTimeOptions(player->vlcPlayer()).isEmpty());
        // Ends the session before the next case opens its own player, as there is one current
        // player at a time.
        KDVLCVideoPlayer::stop();
        EXPECT_FALSE(presented(player));
    }
}

TEST_F(VLCVideoPlayerSessionTest, OpenGivesTheEngineTheSettingsAndTakesTheRemoteCommands)
{
    // Stored as the integer of the enum value. These three settings are written straight to the
    // user defaults, past the settings class.
    foundation::UserDefaults::standardUserDefaults().setObject(
        int(KDVLCVideoPlayerSettings::PlaybackSpeed::x1_50), QLatin1String(KDVLCVideoPlayerSettings::kPlaybackSpeedKey));
    foundation::UserDefaults::standardUserDefaults().setObject(250, QLatin1String(KDVLCVideoPlayerSettings::kAudioDelayKey));
    foundation::UserDefaults::standardUserDefaults().setObject(-500, QLatin1String(KDVLCVideoPlayerSettings::kSubtitlesDelayKey));
    // The settings class keeps values it has read. Without this reset the player could open with
    // values cached earlier and miss the three written above.
    KDVLCVideoPlayerSettings::resetCachedValues();
    KNVideoPlayerSettings::setCurrentSubtitlesScaleIndex(0);
    KNVideoPlayerSettings::setCurrentSubtitlesColorIndex(3);

    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4()), QStringLiteral("Holiday"));
    ASSERT_TRUE(present(player));
    vlc::MediaPlayer* engine = player->vlcPlayer();
    ASSERT_TRUE(engine);
    EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), player);
    EXPECT_TRUE(hasOption(engine, QStringLiteral("subsdec-encoding=") + KNVideoPlayerSettings::subtitlesEncoding().value));
    // valueAndName returns a pair for the setting, and its first part is the value that goes into
    // the engine option.
    EXPECT_TRUE(hasOption(engine, QStringLiteral("network-caching=")
                                      + QString::number(KNVideoPlayerSettings::valueAndName(
                                                            KNVideoPlayerSettings::networkCaching())
                                                            .first)));
    // Unlike the delays below, the speed is already set on the engine before playback starts.
    EXPECT_FLOAT_EQ(engine->rate(), 1.5f);
    // The engine's relative size works inversely: a larger number gives smaller text. That is why
    // 16 is divided by the scale, so a scale of 2 would give 8. The cast drops any fraction, and
    // the expectation must do the same.
    EXPECT_EQ(engine->textRendererRelativeFontSize(), int(16.0 / KNVideoPlayerSettings::currentSubtitlesScale()));
    EXPECT_EQ(engine->textRendererColor(), KNVideoPlayerSettings::currentSubtitlesColor());
    // Delays wait for the first playing report, in microseconds.
    EXPECT_EQ(player->startAudioDelay(), std::optional<qint64>(250000));
    // The setting is in milliseconds, so -500 times 1000 gives -500000. The sign is kept, because
    // a negative delay shows subtitles earlier.
    EXPECT_EQ(player->startSubtitlesDelay(), std::optional<qint64>(-500000));

    EXPECT_TRUE(player->keyCommandsAreActive());
    // The video player and the music side must not both answer the remote keys, so the music
    // receiver is off for as long as the video session holds them.
    EXPECT_FALSE(KDRemoteControlReceiver::shared().isEnabled());
    EXPECT_TRUE(media::RemoteCommandCenter::shared()->togglePlayPauseCommand()->hasTargets());
    ASSERT_TRUE(media::NowPlayingInfoCenter::shared()->nowPlayingInfo());
    EXPECT_EQ(media::NowPlayingInfoCenter::shared()->nowPlayingInfo()->value(QStringLiteral("title")).toString(),
              QStringLiteral("Holiday"));

    ASSERT_TRUE(waitPlaying(player));
    // Once handed to the engine, the pending values are emptied. An empty optional means nothing
    // is left to apply, which is different from a delay of 0.
    EXPECT_FALSE(player->startAudioDelay());
    EXPECT_FALSE(player->startSubtitlesDelay());
    EXPECT_EQ(engine->currentAudioPlaybackDelay(), 250000);
    EXPECT_EQ(engine->currentVideoSubTitleDelay(), -500000);
    // The screen must not go to sleep while a video plays; the matching release is checked after
    // the dismissal below.
    EXPECT_TRUE(app::IdleTimer::isIdleTimerDisabled());

    // Dismissing has to give back everything the session took: key commands, remote commands,
    // now-playing entry, idle timer and the place as current player. Each is checked in turn.
    player->dismiss();
    EXPECT_FALSE(presented(player));
    EXPECT_FALSE(player->keyCommandsAreActive());
    EXPECT_TRUE(KDRemoteControlReceiver::shared().isEnabled());
    // The player's handler is gone: the key reaches the music router, which
    // makes the device queue to hand it on.
    ASSERT_FALSE(KDMusicPlayer::exists());
    // fire() has to report that someone handled the key. The music player did not exist just
    // before, so its appearance shows which side received it.
    EXPECT_TRUE(media::RemoteCommandCenter::shared()->togglePlayPauseCommand()->fire());
    EXPECT_TRUE(KDMusicPlayer::exists());
    // Firing the key created these shared objects. They are dropped again so that later tests
    // start without a music player, as the assertion above requires.
    KDMusicPlayer::resetShared();
    KDMusicPlayerCache::resetShared();
    EXPECT_FALSE(media::NowPlayingInfoCenter::shared()->nowPlayingInfo());
    EXPECT_FALSE(app::IdleTimer::isIdleTimerDisabled());
    EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), nullptr);
    // Leaving the screen is not the end of the video, so the completion must not run.
    EXPECT_EQ(completions, 0);
}

// ---- end of playback and failures ----

TEST_F(VLCVideoPlayerSessionTest, NormalEndDismissesThenRunsTheCompletionAndSavesTheTime)
{
    const auto id = videoID();
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4()), QStringLiteral("Clip"), {}, id);
    ASSERT_TRUE(present(player));
    // Plays the clip faster so that its end comes sooner in real time.
    speedUp(player);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, kWait));
    // Checked without a wait: by the time the completion has been seen, the dismissal must already
    // be done.
    EXPECT_FALSE(presented(player));
    const KNVideoTimeInfoPtr saved = record(id);
    ASSERT_TRUE(saved);
    // The clip's length in whole seconds, taken from the engine by the session, since the test
    // saved no record beforehand.
    EXPECT_EQ(saved->duration(), 3);
    EXPECT_TRUE(saved->isFinished());
    // Leaves time for a second completion to arrive, which the check above could not notice.
    QTest::qWait(200);
    EXPECT_EQ(completions, 1);
}

// Covers an address that leads to an unreadable file and a request that yields no address at all.
// Both must end in the same alert, with the screen dismissed and the completion not run.
TEST_F(VLCVideoPlayerSessionTest, FailuresDismissWithInitializationFailedAndNoCompletion)
{
    struct Case {
        const char* name;
        // A function rather than a ready object, so that each address is made when its case runs.
        std::function<KNURLPtr()> url;
    };
    const Case cases[] = {
        {"broken file", [] { return ScriptedURL::withFile(fixtures::brokenFile()); }},
        {"no address", [] { return ScriptedURL::withNone(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = videoID(QStringLiteral("/videos/%1").arg(QString::fromLatin1(c.name)));
        KDVLCVideoPlayer* player = makePlayer(c.url(), QStringLiteral("Clip"), {}, id);
        // Dismissing may also delete the screen, and the raw pointer would then dangle. The guard
        // turns null in that case, so the check below accepts either a deleted screen or one that
        // is no longer presented.
        QPointer<KDVLCVideoPlayer> guard(player);
        ASSERT_TRUE(present(player));
        // The engine's reason, when it gives one, follows the text.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return alertMessage().startsWith(QStringLiteral("Initialization failed")); }, kWait));
        EXPECT_TRUE(!guard || !presented(guard));
        EXPECT_EQ(completions, 0);
        // The saved record is checked just for this case; for the broken file the test makes no
        // demand either way.
        if (QLatin1String(c.name) == QLatin1String("no address")) {
            EXPECT_FALSE(record(id)); // no session ever started: nothing saved
        }
        EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), nullptr);
        // Removes what the case left open besides the fixture's own window. An alert still on top
        // would be found by alertMessage() in the next case, and its wait would pass before its
        // player had failed.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
    }
}

// An MP4 with its index at the end, from a server without Range support: the
// engine opens it, cannot read its tracks and ends without a picture or a
// sound. The user sees why nothing plays, and the next video does not start.
TEST_F(VLCVideoPlayerSessionTest, AStreamTheEngineCannotPlayEndsWithTheFailureAlert)
{
    // Ten seconds of test picture and tone. An MP4 writer puts the index after the media data
    // unless it is told to move it to the front, so these arguments deliberately leave out any
    // such option.
    const QString late = fixtures::made(QStringLiteral("index-at-end.mp4"),
                                        {"-f", "lavfi", "-i", "testsrc=duration=10:size=320x240:rate=25", "-f", "lavfi",
                                         "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset",
                                         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(late.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile(QStringLiteral("/late.mp4"), late);
    RangeHttpServer::Behaviour noRanges;
    // Without Range requests the engine cannot jump ahead to the index at the end of the file,
    // which is what makes this otherwise valid video unplayable.
    noRanges.noRanges = true;
    server.setBehaviour(QStringLiteral("/late.mp4"), noRanges);

    const auto id = videoID();
    auto url = std::make_shared<ScriptedURL>(QList<Answer>{Answer{server.url(QStringLiteral("/late.mp4")), QString()}});
    KDVLCVideoPlayer* player = makePlayer(url, QStringLiteral("Late index"), {}, id);
    QPointer<KDVLCVideoPlayer> guard(player);
    ASSERT_TRUE(present(player));
    // Waits for either outcome. If the session wrongly treated the failure as a normal end, the
    // wait would stop at the completion and the checks below would name the problem, instead of a
    // timeout hiding it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertMessage().isEmpty() || completions > 0; }, kWait));
    EXPECT_TRUE(alertMessage().startsWith(QStringLiteral("Initialization failed"))) << alertMessage().toStdString();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(!guard || !presented(guard));
    // The picture is for a person to look at, and its path is printed for that. The test itself
    // checks only that it could be saved.
    const QString shot = saveScreenshot(window.widget(), QStringLiteral("unplayable-stream-alert.png"));
    EXPECT_FALSE(shot.isEmpty());
    std::cout << "[ screen   ] " << shot.toStdString() << std::endl;
}

// When the engine said why it could not play, the failure alert says it after
// "Initialization failed": an https stream whose certificate is not trusted,
// and an MP4 with its index at the end from a server without Range support.
// Without a word from the engine (no address at all) the text stays alone.
TEST_F(VLCVideoPlayerSessionTest, AnEngineFailureNamesTheEnginesReason)
{
    const QString late = fixtures::made(QStringLiteral("index-at-end.mp4"),
                                        {"-f", "lavfi", "-i", "testsrc=duration=10:size=320x240:rate=25", "-f", "lavfi",
                                         "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset",
                                         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(late.isEmpty());
    // Both servers are declared before the case table because its functions refer to them, and
    // they must keep running until the last case is done.
    RangeHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.serveFile(QStringLiteral("/late.mp4"), late);
    RangeHttpServer::Behaviour noRanges;
    noRanges.noRanges = true;
    plain.setBehaviour(QStringLiteral("/late.mp4"), noRanges);
    // The test's own authority, which the engine does not trust.
    const QString clip = fixtures::mp4();
    // The handler captures the clip's path by value, so it has its own copy for as long as the
    // service runs. Every request gets the same file, whatever its path or query.
    FakeHttpsService untrusted([clip](const FakeHttpRequest& request) { return FakeHttpAnswer::file(request, clip); });
    ASSERT_TRUE(untrusted.start());

    struct Case {
        const char* name;
        std::function<KNURLPtr()> url;
        QStringList words; // in the reason, any case; empty: no reason
    };
    const Case cases[] = {
        {"untrusted certificate",
         [&] {
             // The query carries a recognisable token, so that the test can look for it in the
             // alert text.
             return std::make_shared<ScriptedURL>(
                 QList<Answer>{Answer{QUrl(untrusted.baseUrl().toString() + QStringLiteral("/clip.mp4?token=s3cr3t")),
                                      QString()}});
         },
         {QStringLiteral("certificate")}},
        {"index at the end, no Range",
         [&] {
             return std::make_shared<ScriptedURL>(QList<Answer>{Answer{plain.url(QStringLiteral("/late.mp4")), QString()}});
         },
         {QStringLiteral("seek")}},
        {"no address", [] { return ScriptedURL::withNone(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDVLCVideoPlayer* player = makePlayer(c.url(), QStringLiteral("Clip"), {}, videoID());
        QPointer<KDVLCVideoPlayer> guard(player);
        ASSERT_TRUE(present(player));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alertMessage().isEmpty() || completions > 0; }, kWait));
        const QString message = alertMessage();
        std::cout << "[ alert    ] " << message.toStdString() << std::endl;
        // Without a reason the text must match exactly, so a trailing colon or space would fail.
        // With a reason, the colon and space are required and the wording is tested by single
        // words, because the engine may phrase it differently.
        if (c.words.isEmpty()) {
            EXPECT_EQ(message.toStdString(), "Initialization failed");
        } else {
            EXPECT_TRUE(message.startsWith(QStringLiteral("Initialization failed: "))) << message.toStdString();
            for (const QString& word : c.words)
                EXPECT_TRUE(message.contains(word, Qt::CaseInsensitive)) << word.toStdString();
            // The address's query (a token) is never shown.
            EXPECT_FALSE(message.contains(QStringLiteral("s3cr3t")));
        }
        EXPECT_EQ(completions, 0);
        // One picture of an alert with a reason is enough, so the other cases save none.
        if (c.words.contains(QStringLiteral("certificate"))) {
            const QString shot = saveScreenshot(window.widget(), QStringLiteral("engine-failure-reason.png"));
            EXPECT_FALSE(shot.isEmpty());
        }
        // The alert may be up before the dismissal has finished, hence a wait here rather than a
        // plain check.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !guard || !presented(guard); }, kWait));
        // As in the failure test above, an alert left on top would be taken for the next case's
        // message.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
    }
}

TEST_F(VLCVideoPlayerSessionTest, StopClosesTheRunningSessionAndDoesNothingWithoutOne)
{
    // stop() is static and acts on the current player, so calling it without one must be harmless.
    KDVLCVideoPlayer::stop(); // no player: nothing happens
    EXPECT_EQ(root->presentedViewController(), nullptr);

    const auto id = videoID();
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)), QStringLiteral("Clip"), {}, id);
    ASSERT_TRUE(present(player));
    speedUp(player);
    ASSERT_TRUE(waitPlaying(player));
    // Engine time in milliseconds: 2000 is the point from which the saved whole second must be at
    // least 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 2000; }, kWait));
    KDVLCVideoPlayer::stop();
    EXPECT_FALSE(presented(player));
    EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), nullptr);
    ASSERT_TRUE(record(id));
    // Not an exact value, since the clip plays on between the last poll and the stop.
    EXPECT_GE(record(id)->time(), 2);
    EXPECT_EQ(completions, 0);
}

// ---- played time ----

TEST_F(VLCVideoPlayerSessionTest, PlayedTimeIsSavedOncePerSecondOnPauseAndClose)
{
    const auto id = videoID();
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)), QStringLiteral("Clip"), {}, id);
    ASSERT_TRUE(present(player));
    speedUp(player);
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 2000; }, kWait));

    // Created after playback has run for a while, so writes made before this point do not count.
    WriteCounter writes;
    player->pausePlayback();
    ASSERT_TRUE(waitPaused(player));
    // A pause through pausePlayback brings up the controls, unlike the pauses for interruptions
    // tested further below.
    EXPECT_TRUE(player->hudVisibility());
    // The record holds whole seconds and the fraction is dropped: 2750 ms is saved as 2.
    const qint64 second = player->vlcPlayer()->time().intValue() / 1000;
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(player->lastSavedTime(), second);
    ASSERT_TRUE(record(id));
    EXPECT_EQ(record(id)->time(), second);
    EXPECT_EQ(record(id)->duration(), 10);

    // The same second again, then the close: no further write.
    player->savePlayedTime();
    // Closing saves the played time as well, but the position still lies in the second already
    // written, so the count must stay at 1.
    player->close();
    EXPECT_EQ(writes.count, 1);

    // Resuming a closed screen opens nothing.
    player->resumePlayback();
    // Closing has let go of the engine player, and a late resume, for instance from a remote key,
    // must not create a new one.
    EXPECT_EQ(player->vlcPlayer(), nullptr);
}

TEST_F(VLCVideoPlayerSessionTest, ReleasingAScreenStillPlayingClosesItsSessionWithoutCompletion)
{
    const auto id = videoID();
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)), QStringLiteral("Clip"), {}, id);
    QPointer<KDVLCVideoPlayer> guard(player);
    ASSERT_TRUE(present(player));
    speedUp(player);
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 2000; }, kWait));
    // As the base class's pull-down does: dismissed directly, then released.
    root->dismissViewControllerAnimated(false);
    // The guard turns null when the screen is destroyed, so everything checked below was done by
    // then, without any call to close() or stop(). From here on the raw player pointer must not be
    // used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, kWait));
    ASSERT_TRUE(record(id));
    EXPECT_GE(record(id)->time(), 2);
    EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), nullptr);
    EXPECT_TRUE(KDRemoteControlReceiver::shared().isEnabled());
    EXPECT_EQ(completions, 0);
}

// ---- start tracks ----

TEST_F(VLCVideoPlayerSessionTest, StartTracksComeFromTheRecordOrThePreferredLanguages)
{
    // What the engine lists for the fixture.
    QList<int> audioIds;
    // Track ids are the engine's own choice, so a first session reads them from the fixture and
    // the cases use what it found.
    QList<int> subtitleIds;
    QStringList subtitleNames;
    QStringList audioNames;
    {
        KDVLCVideoPlayer* probe = makePlayer(ScriptedURL::withFile(fixtures::mkvWithTracks()));
        ASSERT_TRUE(present(probe));
        ASSERT_TRUE(waitPlaying(probe));
        // The engine adds tracks while it reads the file, so they may not all be there when
        // playback starts. Three entries are the "Disable" entry and two real subtitle tracks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe->vlcPlayer()->videoSubTitlesIndexes().size() >= 3; }, kWait));
        audioIds = probe->vlcPlayer()->audioTrackIndexes();
        audioNames = probe->vlcPlayer()->audioTrackNames();
        subtitleIds = probe->vlcPlayer()->videoSubTitlesIndexes();
        subtitleNames = probe->vlcPlayer()->videoSubTitlesNames();
        KDVLCVideoPlayer::stop();
    }
    ASSERT_GE(audioIds.size(), 2);
    ASSERT_EQ(subtitleIds.size(), 3);
    // Position 0 is the "Disable" entry with id -1. The real tracks follow at positions 1 and 2,
    // which the two subtitle constants below rely on.
    ASSERT_EQ(subtitleIds.first(), -1);
    const int lastAudio = audioIds.last();
    const int french = subtitleIds.at(2);
    const int firstSubtitle = subtitleIds.at(1);

    // Turns a language name into the value that the settings setters expect.
    auto language = [](const QString& value) { return KNVideoPlayerSettings::preferredLanguage(value); };

    struct Case {
        const char* name;
        // Runs after the stores are reset and before the player is made, as the start tracks are
        // chosen from the record and the settings when the video opens.
        std::function<void(const std::shared_ptr<KNVideoID>&)> arrange;
        // Empty means that the case does not check the audio track.
        std::optional<int> audio;
        int subtitles;
    };
    const Case cases[] = {
        {"saved ids",
         [&](const std::shared_ptr<KNVideoID>& id) {
             // Time and duration are left out, so this record holds tracks alone and gives no
             // resume point.
             KNPlayedTimeSettings::shared().setVideo(id, std::nullopt, std::nullopt, lastAudio, french);
         },
         lastAudio, french},
        {"auto-enable off: subtitles off",
         [](const std::shared_ptr<KNVideoID>&) { KNVideoPlayerSettings::setSubtitlesAutoEnable(false); }, std::nullopt,
         -1},
        {"auto-enable on without a language: first real track",
         [](const std::shared_ptr<KNVideoID>&) { KNVideoPlayerSettings::setSubtitlesAutoEnable(true); }, std::nullopt,
         firstSubtitle},
        {"preferred languages",
         [&](const std::shared_ptr<KNVideoID>&) {
             KNVideoPlayerSettings::setSubtitlesAutoEnable(true);
             KNVideoPlayerSettings::setPreferredSubtitlesLanguage(language(QStringLiteral("French")));
             // The audio result of this case is not checked here. The block after the loop does
             // that by track name, because no id is known to be the German one.
             KNVideoPlayerSettings::setPreferredAudioLanguage(language(QStringLiteral("German")));
         },
         std::nullopt, french},
        {"preferred subtitles language without a match: first real track",
         [&](const std::shared_ptr<KNVideoID>&) {
             KNVideoPlayerSettings::setSubtitlesAutoEnable(true);
             // No subtitle track of the fixture matches this language, so the choice must fall
             // back to the first real track rather than to none.
             KNVideoPlayerSettings::setPreferredSubtitlesLanguage(language(QStringLiteral("Japanese")));
         },
         std::nullopt, firstSubtitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the records and settings of the previous case. Otherwise a setting such as
        // auto-enable off would carry over and decide the next result.
        resetVideoStores();
        const auto id = videoID(QStringLiteral("/videos/%1.mkv").arg(QString::fromLatin1(c.name)));
        c.arrange(id);
        KDVLCVideoPlayer* player =
            makePlayer(ScriptedURL::withFile(fixtures::mkvWithTracks()), QStringLiteral("Tracks"), {}, id);
        ASSERT_TRUE(present(player));
        ASSERT_TRUE(waitPlaying(player));
        // The wanted track stays pending until the session hands it to the engine, and is then
        // emptied. Only after that does the engine's current index say anything, and it may follow
        // a little later, hence the second wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !player->startSubtitlesTrack(); }, kWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->currentVideoSubTitleIndex() == c.subtitles; },
                                    kWait));
        if (c.audio) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return player->vlcPlayer()->currentAudioTrackIndex() == *c.audio; }, kWait));
        }
        KDVLCVideoPlayer::stop();
    }

    // German preferred: the track whose engine name says German.
    resetVideoStores();
    KNVideoPlayerSettings::setPreferredAudioLanguage(language(QStringLiteral("German")));
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mkvWithTracks()));
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->startAudioTrack(); }, kWait));
    // The engine switches tracks on its input thread: the current id follows shortly.
    auto currentIsGerman = [&] {
        // indexOf gives -1 while the engine reports an id that is not in the list. The names and
        // ids were read from the same listing, so one position serves both.
        const int position = int(audioIds.indexOf(player->vlcPlayer()->currentAudioTrackIndex()));
        return position >= 0
            && (audioNames.value(position).contains(QLatin1String("German"))
                || audioNames.value(position).contains(QLatin1String("Deutsch")));
    };
    EXPECT_TRUE(QTest::qWaitFor(currentIsGerman, kWait)) << audioNames.join(QLatin1String(", ")).toStdString();
}

// ---- renewal of expiring addresses ----

TEST_F(VLCVideoPlayerSessionTest, ExpiringAddressIsRenewedWhenASessionEndsAfterAnHour)
{
    // The test moves the time by hand, so an hour passes without waiting. The cases lie one second
    // on either side of the 3600-second limit, and a local file shows that age alone does not
    // cause a renewal.
    FakeClock clock;
    clock.install();
    struct Case {
        const char* name;
        bool expiring;
        qint64 age;
        bool renewed;
    };
    const Case cases[] = {
        {"OneDrive after 3601 s", true, 3601, true},
        {"OneDrive after 3599 s", true, 3599, false},
        {"local file after 3601 s", false, 3601, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture and two of the cases end in a completion, so each
        // case has to start from zero.
        completions = 0;
        const auto id = videoID(QStringLiteral("/videos/%1.mp4").arg(QString::fromLatin1(c.name)));
        std::shared_ptr<Script> script;
        KNURLPtr url;
        if (c.expiring) {
            auto drive = std::make_shared<ScriptedOneDriveURL>(fixtures::mp4(20));
            url = drive;
            // This pointer shares ownership of the whole address object but points at its script
            // member. Both branches thus give the same type, and the script lives as long as the
            // pointer does.
            script = std::shared_ptr<Script>(drive, &drive->script);
        } else {
            auto local = ScriptedURL::withFile(fixtures::mp4(20));
            url = local;
            script = std::shared_ptr<Script>(local, &local->script);
        }
        KDVLCVideoPlayer* player = makePlayer(url, QStringLiteral("Clip"), {}, id);
        QPointer<KDVLCVideoPlayer> guard(player);
        EXPECT_EQ(player->urlIsExpiring(), c.expiring);
        ASSERT_TRUE(present(player));
        speedUp(player);
        ASSERT_TRUE(waitPlaying(player));
        // Five of twenty seconds is far enough from both ends for the saved time to count as a
        // resume point.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 5000; }, kWait));
        // Pausing saves the time and holds the position still while the clock is moved on.
        player->pausePlayback();
        ASSERT_TRUE(waitPaused(player));
        const qint64 saved = record(id)->time();
        ASSERT_GE(saved, 5);

        // The address stops working: the engine stops by itself.
        clock.advance(c.age);
        vlc::MediaPlayer* first = player->vlcPlayer();
        // Goes to the engine directly, past the session's own stop(). The session therefore sees a
        // stop it did not ask for, which is what a dead address looks like to it.
        libvlc_media_player_stop(first->handle());

        if (c.renewed) {
            // The first request opened the video and the second is the renewal. The engine player
            // is awaited too, because it can be made only after the new address has arrived.
            ASSERT_TRUE(QTest::qWaitFor([&] { return script->requests == 2 && player->vlcPlayer(); }, kWait));
            EXPECT_TRUE(presented(player));
            EXPECT_NE(player->vlcPlayer(), first);
            // The age counts from the renewal again, so the new address gets a full hour of its
            // own.
            EXPECT_EQ(player->initTime(), std::optional<QDateTime>(clock.now));
            const qint64 resumed = record(id)->time();
            // A renewal opens like any other session, from the resume point: a record of 5 seconds
            // gives start-time=3.
            EXPECT_EQ(startTimeOptions(player->vlcPlayer()), QStringList{QStringLiteral("start-time=%1").arg(resumed - 2)});
            EXPECT_EQ(completions, 0);
            KDVLCVideoPlayer::stop();
        } else {
            // Without a renewal the stop counts as the end of playback, even in the middle of the
            // clip: the screen goes and the completion runs.
            ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, kWait));
            EXPECT_TRUE(!guard || !presented(guard));
            EXPECT_EQ(script->requests, 1);
        }
    }
}

// ---- restart for a new subtitle look ----

// The exact place as the engine's start option gives it (seconds, to the millisecond).
QString startTimeOption(qint64 milliseconds)
{
    // 6250 ms gives start-time=6.250. The three decimals are always written, so 10000 ms gives
    // 10.000, and the tests can compare the option as text.
    return QStringLiteral("start-time=%1").arg(QString::number(double(milliseconds) / 1000.0, 'f', 3));
}

TEST_F(VLCVideoPlayerSessionTest, NewSubtitleLookReopensAtOnceAtTheSamePlaceKeepingPlayOrPause)
{
    const auto id = videoID();
    auto url = ScriptedURL::withFile(fixtures::mp4(20));
    KDVLCVideoPlayer* player = makePlayer(url, QStringLiteral("Clip"), {}, id);
    ASSERT_TRUE(present(player));
    speedUp(player);
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 6000; }, kWait));
    // The reference point: straight after a normal opening the look must match, or the later
    // checks would prove nothing.
    EXPECT_FALSE(player->subtitlesLookDiffersFromOpenedMedia());

    // The look changes while playing: a new media at once, where the old one was, playing.
    KNVideoPlayerSettings::setCurrentSubtitlesScaleIndex(4);
    const int size = int(16.0 / KNVideoPlayerSettings::currentSubtitlesScale());
    // Changes the look on the running engine, yet the media was opened with the old one. The
    // difference between the two is what calls for a restart.
    setSubtitlesFontSize(player->vlcPlayer(), size, KNVideoPlayerSettings::currentSubtitlesColor());
    EXPECT_TRUE(player->subtitlesLookDiffersFromOpenedMedia());
    vlc::MediaPlayer* first = player->vlcPlayer();
    // Read just before the restart, as the clip is still playing and the first engine player is
    // replaced by the call.
    const qint64 before = first->time().intValue();
    player->restartAtCurrentPosition();
    // No wait: the address answers at once, so the new engine player must be there when the call
    // returns.
    ASSERT_TRUE(player->vlcPlayer());
    EXPECT_NE(player->vlcPlayer(), first);
    EXPECT_EQ(url->script.requests, 2);
    EXPECT_EQ(player->vlcPlayer()->textRendererRelativeFontSize(), size);
    EXPECT_FALSE(player->subtitlesLookDiffersFromOpenedMedia());
    ASSERT_EQ(startTimeOptions(player->vlcPlayer()).size(), 1);
    const double start = startTimeOptions(player->vlcPlayer()).first().section(QLatin1Char('='), 1).toDouble();
    // The tolerance covers the playing time between reading the position and the restart. It is
    // far below 2000 ms, so an opening from the ordinary resume point would fail.
    EXPECT_NEAR(start * 1000.0, double(before), 250.0) << "not the resume point two seconds earlier";
    EXPECT_GE(record(id)->time(), 6);
    ASSERT_TRUE(waitPlaying(player));

    // While paused, with a place chosen meanwhile: at once, at that place, paused again.
    player->pausePlayback();
    ASSERT_TRUE(waitPaused(player));
    KNVideoPlayerSettings::setCurrentSubtitlesColorIndex(2);
    // Half of the clip, chosen but not yet reached by the engine. The restart must go by this
    // place and not by the engine's current time.
    player->setCachedPosition(0.5f);
    vlc::MediaPlayer* second = player->vlcPlayer();
    // The length has to be read before the restart replaces this engine player. A length of 20000
    // ms gives 10000, so the record must say 10 and the option 10.000.
    const qint64 half = second->media()->lengthMs() / 2;
    player->restartAtCurrentPosition();
    // Nothing may be left over for later: a restart still marked as needed would reopen the video
    // a second time.
    EXPECT_FALSE(player->needsRestart());
    EXPECT_NE(player->vlcPlayer(), second);
    EXPECT_EQ(url->script.requests, 3);
    EXPECT_EQ(record(id)->time(), half / 1000);
    EXPECT_EQ(startTimeOptions(player->vlcPlayer()), QStringList{startTimeOption(half)});
    EXPECT_EQ(player->vlcPlayer()->textRendererColor(), KNVideoPlayerSettings::currentSubtitlesColor());
    ASSERT_TRUE(waitPaused(player));
    // The engine reaches the new place some time after opening and may land slightly beside it, so
    // the test waits and accepts a difference below 300 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::llabs(player->vlcPlayer()->time().intValue() - half) < 300; }, kWait))
        << player->vlcPlayer()->time().intValue();
    // The button shows play or pause by its checked state, and after a restart while paused it
    // must still show the paused one.
    EXPECT_FALSE(player->playOrPauseButton()->isChecked());
}

// Without an identity there is no record to take the place from, so the restart has to carry the
// position over itself, to the millisecond.
TEST_F(VLCVideoPlayerSessionTest, RestartWithoutVideoIdentityKeepsTheExactPlace)
{
    auto url = ScriptedURL::withFile(fixtures::mp4(20));
    KDVLCVideoPlayer* player = makePlayer(url);
    ASSERT_TRUE(present(player));
    speedUp(player);
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 4000; }, kWait));
    player->pausePlayback();
    ASSERT_TRUE(waitPaused(player));
    // Paused first and then read, so the position stands still and the option can be compared
    // exactly.
    const qint64 place = player->vlcPlayer()->time().intValue();
    player->restartAtCurrentPosition();
    EXPECT_EQ(startTimeOptions(player->vlcPlayer()), QStringList{startTimeOption(place)});
    ASSERT_TRUE(waitPaused(player));
}

// ---- external subtitles ----

TEST_F(VLCVideoPlayerSessionTest, ExternalSubtitlesAttachInListOrderOnceAllAddressesArrived)
{
    // Removes the subtitle files when the test ends, so it has to outlive the player's use of
    // them.
    QTemporaryDir dir;
    const QString first = fixtures::writeSrt(dir.path(), QStringLiteral("first.srt"), QStringLiteral("One"));
    const QString second = fixtures::writeSrt(dir.path(), QStringLiteral("second.srt"), QStringLiteral("Two"));
    auto a = std::make_shared<ScriptedURL>(QList<Answer>{Answer{QUrl::fromLocalFile(first), QString()}});
    auto b = std::make_shared<ScriptedURL>(QList<Answer>{Answer{QUrl::fromLocalFile(second), QString()}});
    auto none = ScriptedURL::withNone();
    // Deferred addresses hold back their answer until answerPending is called, which lets the test
    // decide the order of arrival. The entry between them has no address and must not block the
    // others.
    a->script.deferred = true;
    b->script.deferred = true;
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)), QStringLiteral("Clip"), {a, none, b});
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(waitPlaying(player));
    const qsizetype before = player->vlcPlayer()->videoSubTitlesIndexes().size();
    // Without any subtitles the engine lists nothing, not even a "Disable" entry.
    ASSERT_EQ(before, 0);

    // The last address in the list arrives first. Attaching it right away would put it ahead of
    // the file that should come before it.
    ASSERT_TRUE(b->script.answerPending(b->script.answers.first()));
    QTest::qWait(300);
    EXPECT_EQ(player->vlcPlayer()->videoSubTitlesIndexes().size(), before); // still waiting for the first

    ASSERT_TRUE(a->script.answerPending(a->script.answers.first()));
    // Both files, not the entry without an address, after the engine's "Disable".
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->videoSubTitlesIndexes().size() == before + 3; }, kWait))
        << player->vlcPlayer()->videoSubTitlesNames().join(QLatin1String(", ")).toStdString();
    // Gives a repeated attachment time to show up before the count is checked once more.
    QTest::qWait(300);
    EXPECT_EQ(player->vlcPlayer()->videoSubTitlesIndexes().size(), before + 3);
}

// A subtitle file beside the video under the video's name is attached by
// the session alone, so it is listed once, under the file's name.
TEST_F(VLCVideoPlayerSessionTest, SubtitleFilesBesideTheVideoAreListedOnceUnderTheirNames)
{
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("lecture.mp4"));
    // The copy puts the video beside the subtitles under a matching name. The engine can look for
    // such files by itself, which would list lecture.srt a second time next to the one the session
    // attaches.
    ASSERT_TRUE(QFile::copy(fixtures::mp4(10), video));
    const QString same = fixtures::writeSrt(dir.path(), QStringLiteral("lecture.srt"), QStringLiteral("Hello"));
    const QString german = fixtures::writeSrt(dir.path(), QStringLiteral("lecture.de.srt"), QStringLiteral("Hallo"));
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(video), QStringLiteral("Lecture"),
                                          {ScriptedURL::withFile(same), ScriptedURL::withFile(german)});
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->videoSubTitlesIndexes().size() >= 3; }, kWait));
    QTest::qWait(300); // anything else the engine would add

    // The panel, opened from its button, lists what the player offers.
    QTest::mouseClick(player->audioSettingsButton(), Qt::LeftButton);
    // The cast gives null if the button opened nothing or some other screen, and the assertion
    // then stops the test before the panel is used.
    auto* panel = qobject_cast<KDVLCSettingsController*>(player->presentedViewController());
    ASSERT_NE(panel, nullptr);
    QStringList names;
    for (const auto& track : panel->audioSettingsController()->subtitlesTracks())
        names << track->name();
    // The engine reads a language from the second file's name and names it by that.
    ASSERT_EQ(names.size(), 3) << names.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(names.at(0), QStringLiteral("Disable"));
    EXPECT_EQ(names.at(1), QStringLiteral("lecture.srt"));
    EXPECT_TRUE(names.at(2).contains(QStringLiteral("German"))) << names.at(2).toStdString();

    // Lets the newly opened panel lay out and draw itself before the window is captured.
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(window.widget()->grab().toImage().save(folder + QStringLiteral("/video-player-subtitle-files.png")));
}

// ---- system events ----

TEST_F(VLCVideoPlayerSessionTest, InterruptionsAndLostOutputsPauseWithoutShowingTheControls)
{
    // Each case reports an event to the audio session as the system would. Losing the sound or its
    // output must pause, while gaining an output must leave playback alone.
    struct Case {
        const char* name;
        std::function<void()> report;
        bool pauses;
    };
    media::AudioSession* session = media::AudioSession::shared();
    const Case cases[] = {
        {"interruption begins", [session] { session->reportInterruption(true); }, true},
        {"headphones unplugged",
         [session] { session->reportRouteChange(media::AudioSession::RouteChangeReason::oldDeviceUnavailable); }, true},
        {"headphones plugged in",
         [session] { session->reportRouteChange(media::AudioSession::RouteChangeReason::newDeviceAvailable); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
        ASSERT_TRUE(present(player));
        ASSERT_TRUE(waitPlaying(player));
        // The controls are hidden first; otherwise the check after the pause could not tell
        // whether the event had brought them up.
        player->setHUDVisibility(false, false);
        c.report();
        if (c.pauses) {
            ASSERT_TRUE(waitPaused(player));
            EXPECT_FALSE(player->hudVisibility());
        } else {
            // That nothing happens cannot be waited for, so the test gives a wrong pause some time
            // to take effect and then looks.
            QTest::qWait(300);
            EXPECT_TRUE(player->vlcPlayer()->isPlaying());
        }
        KDVLCVideoPlayer::stop();
    }
    // An interruption that ends resumes nothing.
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(waitPlaying(player));
    session->reportInterruption(true);
    ASSERT_TRUE(waitPaused(player));
    session->reportInterruption(false);
    // Leaves time for an unwanted resume before the state is read.
    QTest::qWait(300);
    EXPECT_EQ(player->vlcPlayer()->state(), vlc::MediaPlayerState::Paused);
}

TEST_F(VLCVideoPlayerSessionTest, BackgroundPausesOnlyWithoutAnExternalWindow)
{
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(waitPlaying(player));

    // The test needs no second monitor: the primary screen serves as the external one, and what
    // counts is that the player has a second window.
    player->attachExternalScreen(QGuiApplication::primaryScreen());
    ASSERT_TRUE(player->secondWindow());
    player->applicationDidEnterBackground();
    QTest::qWait(300);
    // The picture is still visible in the external window, so going to the background is no reason
    // to pause.
    EXPECT_TRUE(player->vlcPlayer()->isPlaying());

    player->detachExternalScreen();
    ASSERT_FALSE(player->secondWindow());
    // Hidden before the second attempt, so that controls found visible afterwards were brought up
    // by the pause.
    player->setHUDVisibility(false, false);
    player->applicationDidEnterBackground();
    ASSERT_TRUE(waitPaused(player));
    EXPECT_TRUE(player->hudVisibility()); // a pause through pausePlayback shows the controls
}

} // namespace
