// The engine video player's playback session on its own, on the real engine
// and without any view: it plays, pauses, moves, switches tracks and closes,
// and the place it saved is where the next session of the video begins; its
// owner hears of the end, the failure and the missing address.
#include "VideoPlayerTestSupport.h"

#include "model/KNVideoTimeInfo.h"
#include "player/video/KDVLCPlaybackSession.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

#include <QApplication>

using namespace videoplayertest;

namespace {

// Milliseconds, an upper limit for each wait. qWaitFor returns as soon as its condition holds, so
// only a failing run spends the full 20 seconds.
constexpr int kSessionWait = 20000;

// What a session told its owner.
struct SessionReports {
    QList<vlc::MediaPlayerState> states;
    QList<qint64> times; // milliseconds of the time reports
    int ended = 0;
    int failed = 0;
    int noAddress = 0;
    QList<bool> closes; // hadPlayer of each close

    // The callbacks hold a bare pointer to this object, so it must stay at its address and outlive
    // any session that may still call them.
    KDVLCPlaybackSession::Callbacks callbacks()
    {
        KDVLCPlaybackSession::Callbacks c;
        c.stateChanging = [this](vlc::MediaPlayerState state) { states << state; };
        c.timeChanged = [this](vlc::Time time, vlc::Time, float) { times << time.intValue(); };
        c.ended = [this] { ++ended; };
        c.failed = [this] { ++failed; };
        c.noAddress = [this] { ++noAddress; };
        c.closed = [this](bool hadPlayer) { closes << hadPlayer; };
        return c;
    }
};

// Runs one session at a time against stores that are emptied before and after each test. What a
// closed session saved stays available to the next one within the same test.
class KDVLCPlaybackSessionTest : public ::testing::Test {
protected:
    // The dummy audio output lets the engine play without a sound device. It is set before the
    // first test of the suite, ahead of any session made here.
    static void SetUpTestSuite() { qputenv("VANTROC_VLC_ARGS", "--aout=dummy"); }
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        resetVideoStores();
    }
    // The session goes first: one that is destroyed while playing still saves its place, and that
    // must happen before the stores are emptied and the home is removed.
    void TearDown() override
    {
        session.reset();
        resetVideoStores();
        home.reset();
    }

    // The old session is destroyed before its reports are replaced, so it cannot call into freed
    // memory. The reports start empty each time; only the id links the new session to what an
    // earlier one saved.
    void makeSession(const QString& file, std::shared_ptr<KNVideoID> id)
    {
        session = std::make_unique<KDVLCPlaybackSession>(ScriptedURL::withFile(file), QList<KNURLPtr>{}, std::move(id));
        reports = std::make_unique<SessionReports>();
        session->setCallbacks(reports->callbacks());
    }
    bool waitPlaying() const
    {
        // The player is null before the start and after a close, so it is tested first and the
        // later conditions can use it.
        return QTest::qWaitFor(
            [this] { return session->vlcPlayer() && session->playbackStarted() && session->vlcPlayer()->isPlaying(); },
            kSessionWait);
    }
    // Looks the record up afresh at each call, so a test sees what is stored at that moment.
    static KNVideoTimeInfoPtr record(const std::shared_ptr<KNVideoID>& id)
    {
        return KNPlayedTimeSettings::shared().videoInfoForVideoID(id);
    }
    // The first track of the list that is neither `current` nor "Disable".
    static std::optional<int> another(const QList<std::shared_ptr<KNVLCVideoPlayerTrack>>& tracks, int current)
    {
        // Index -1 stands for "Disable". With indexes -1, 1 and 2 and current 1, the result is 2;
        // with only -1 and 1 it is empty.
        for (const auto& track : tracks)
            if (track->index() != current && track->index() != -1)
                return track->index();
        return std::nullopt;
    }

    std::unique_ptr<testsupport::TestHome> home;
    std::unique_ptr<KDVLCPlaybackSession> session;
    std::unique_ptr<SessionReports> reports;
};

} // namespace

// Two sessions share one id. The first is closed at a known place, and the second must start from
// the record it left.
TEST_F(KDVLCPlaybackSessionTest, PlaysPausesMovesAndTheNextSessionBeginsBeforeTheSavedPlace)
{
    const QString file = fixtures::mp4(20);
    ASSERT_FALSE(file.isEmpty());
    const auto id = KNVideoID::videoIDWithPath(QStringLiteral("/videos/session.mp4"));
    makeSession(file, id);

    session->start();
    ASSERT_TRUE(session->isRunning());
    ASSERT_NE(session->vlcPlayer(), nullptr);
    // Nothing has been saved for this id yet, so the engine gets no start time.
    EXPECT_TRUE(startTimeOptions(session->vlcPlayer()).isEmpty());
    ASSERT_TRUE(waitPlaying());

    // Time goes on while it plays.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !reports->times.isEmpty() && reports->times.last() > 0; }, kSessionWait));
    const qint64 first = reports->times.last();
    // The first wait already saw a time above zero; a second, later time shows that playback moves
    // on and did not just report once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports->times.last() > first; }, kSessionWait));

    // A pause is reported and saves the place.
    session->pause();
    ASSERT_TRUE(QTest::qWaitFor([this] { return session->vlcPlayer()->state() == vlc::MediaPlayerState::Paused; }, kSessionWait));
    EXPECT_TRUE(reports->states.contains(vlc::MediaPlayerState::Paused));
    ASSERT_TRUE(record(id));
    EXPECT_EQ(record(id)->time(), session->lastSavedTime());

    // Moved while paused, then closed: the place moved to is saved.
    session->seek(10000);
    EXPECT_EQ(session->vlcPlayer()->time().intValue(), 10000);
    session->close();
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(session->vlcPlayer(), nullptr);
    EXPECT_EQ(reports->closes, QList<bool>{true});
    ASSERT_TRUE(record(id));
    EXPECT_EQ(record(id)->time(), 10);
    EXPECT_EQ(record(id)->duration(), 20);
    // The counters never go below zero, so a sum of 0 means that none of the three was reported.
    EXPECT_EQ(reports->ended + reports->failed + reports->noAddress, 0);

    // The next session of the same video begins two seconds before it.
    makeSession(file, id);
    session->start();
    ASSERT_NE(session->vlcPlayer(), nullptr);
    // The saved place is 10 seconds, and 10 - 2 = 8 is handed to the engine as its start option.
    EXPECT_EQ(startTimeOptions(session->vlcPlayer()), QStringList{QStringLiteral("start-time=8")});
    ASSERT_TRUE(waitPlaying());
    // The limit lies a second below the start time, leaving room for an engine that begins
    // slightly early.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !reports->times.isEmpty() && reports->times.last() >= 7000; }, kSessionWait));

    // A session that goes away while it plays saves its place and tells no one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return session->vlcPlayer()->time().intValue() >= 9000; }, kSessionWait));
    const QList<bool> closesBefore = reports->closes;
    // Destroying the session takes another path than close(): the place is saved, but the closed
    // callback stays silent. The reports are a separate object and can still be read afterwards.
    session.reset();
    EXPECT_EQ(reports->closes, closesBefore);
    ASSERT_TRUE(record(id));
    EXPECT_GE(record(id)->time(), 9);
}

TEST_F(KDVLCPlaybackSessionTest, SwitchesTracksAndTheNextSessionStartsOnTheRememberedOnes)
{
    const QString file = fixtures::mkvWithTracks();
    ASSERT_FALSE(file.isEmpty());
    const auto id = KNVideoID::videoIDWithPath(QStringLiteral("/videos/tracks.mkv"));
    makeSession(file, id);
    session->start();
    // Tracks become known only some time after the start. Three indexes allow for the -1 entry,
    // the current track and one more to switch to.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            vlc::MediaPlayer* p = session->vlcPlayer();
            return p && p->isPlaying() && p->audioTrackIndexes().size() >= 3 && p->videoSubTitlesIndexes().size() >= 3;
        },
        kSessionWait));
    // While paused, the video cannot run to its end during the track changes.
    session->pause();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session->vlcPlayer()->isPlaying(); }, kSessionWait));
    // This pointer belongs to the session and must not be used once close() is called further
    // down.
    vlc::MediaPlayer* engine = session->vlcPlayer();

    const auto [audio, currentAudio] = session->audioTracks();
    const auto [subtitles, currentSubtitles] = session->subtitlesTracks();
    ASSERT_NE(currentAudio, nullptr);
    EXPECT_EQ(currentAudio->index(), engine->currentAudioTrackIndex());
    const std::optional<int> audioId = another(audio, engine->currentAudioTrackIndex());
    const std::optional<int> subtitlesId = another(subtitles, engine->currentVideoSubTitleIndex());
    ASSERT_TRUE(audioId && subtitlesId);

    // True means that a switch was asked for. The engine takes up the new track later, so its own
    // index is awaited before the same track is selected again.
    EXPECT_TRUE(session->selectAudioTrack(*audioId));
    EXPECT_TRUE(session->selectSubtitlesTrack(*subtitlesId));
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->currentAudioTrackIndex() == *audioId; }, kSessionWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->currentVideoSubTitleIndex() == *subtitlesId; }, kSessionWait));
    // The current track again is no switch.
    EXPECT_FALSE(session->selectAudioTrack(*audioId));
    EXPECT_FALSE(session->selectSubtitlesTrack(*subtitlesId));

    // The choice is stored while the session is still open, so the record can be checked before
    // the close.
    session->rememberTracks(*audioId, *subtitlesId);
    ASSERT_TRUE(record(id));
    EXPECT_EQ(record(id)->audioTrackId(), std::optional<qint64>(*audioId));
    EXPECT_EQ(record(id)->subtitlesTrackId(), std::optional<qint64>(*subtitlesId));
    session->close();

    makeSession(file, id);
    session->start();
    // The start track is known right after start(), before anything plays. It is what the session
    // read from the record; the wait below then shows that the engine follows it.
    ASSERT_TRUE(session->startAudioTrack().has_value());
    EXPECT_EQ(session->startAudioTrack()->kind, KDVLCPlaybackSession::AudioTrack::Kind::selected);
    EXPECT_EQ(session->startAudioTrack()->trackId, *audioId);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            vlc::MediaPlayer* p = session->vlcPlayer();
            return p && p->isPlaying() && p->currentAudioTrackIndex() == *audioId
                && p->currentVideoSubTitleIndex() == *subtitlesId;
        },
        kSessionWait));
}

// Each case expects one kind of ending and none of the others. The address is made by a function,
// so each session gets a new one.
TEST_F(KDVLCPlaybackSessionTest, TellsItsOwnerHowASessionEnds)
{
    struct Case {
        const char* what;
        std::function<KNURLPtr()> url;
        int ended;
        int failed;
        int noAddress;
    };
    const Case cases[] = {
        {"played to the end", [] { return ScriptedURL::withFile(fixtures::mp4(1)); }, 1, 0, 0},
        {"not a media file", [] { return ScriptedURL::withFile(fixtures::brokenFile()); }, 0, 1, 0},
        {"no address", [] { return ScriptedURL::withNone(); }, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the session and so destroyed after it, which keeps the counters valid
        // for any late report. The null id means the video has no identity to save a place under.
        SessionReports seen;
        KDVLCPlaybackSession ending(c.url(), {}, nullptr);
        KDVLCPlaybackSession::Callbacks callbacks = seen.callbacks();
        // The owner closes the session at each of these reports.
        callbacks.ended = [&] { ++seen.ended; ending.close(); };
        callbacks.failed = [&] { ++seen.failed; ending.close(); };
        callbacks.noAddress = [&] { ++seen.noAddress; ending.close(); };
        // The callbacks are set before the start so that a report made during start() is not lost.
        ending.setCallbacks(callbacks);
        ending.start();
        // The session stops running through the close() in the callbacks above, so a report that
        // never comes ends in a timeout here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ending.isRunning(); }, kSessionWait));
        EXPECT_EQ(seen.ended, c.ended);
        EXPECT_EQ(seen.failed, c.failed);
        EXPECT_EQ(seen.noAddress, c.noAddress);
        // One ending gives exactly one close report, whichever way the session ended.
        EXPECT_EQ(seen.closes.size(), 1);
    }
}
