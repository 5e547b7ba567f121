// The native streamer on Qt Multimedia (GStreamer, no sound card needed): the
// prepared next record taking over by itself, a next record still loading, the
// end of the last one, failures before and after play, the player list when the
// next record changes, bearer headers, the audio-session count with two
// streamers, the device queue following a streamer that moved on, and the
// players following the session's volume and chosen output.
#include "MusicQueueSupport.h"

#include "platform/media/AudioSession.h"
#include "platform/media/MediaModule.h"
#include "platform/media/QueuePlayer.h"
#include "player/music/KDMusicPlayerAudioSessionWrapper.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerNativeStreamer.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace musictest;
using State = KDMusicPlayerStreamer::State;

namespace {

// Upper limit in milliseconds for each wait. qWaitFor returns as soon as its condition holds, so a
// passing test does not spend this time.
constexpr int kTimeout = 30000;

// Every state and record a streamer reports, in order.
struct Reports {
    // Must be made after the streamer and before play(), since whatever is reported before the
    // connections exist is not recorded. The streamer is also the context object, so the
    // connections end with it.
    explicit Reports(KDMusicPlayerStreamer* streamer)
    {
        QObject::connect(streamer, &KDMusicPlayerStreamer::stateChanged, streamer,
                         [this, streamer] { states << streamer->state(); });
        // Both lists grow together, so index i of items and of statesAtChange describes the same
        // change. The state is read inside the signal, which shows what a listener would see at
        // that moment.
        QObject::connect(streamer, &KDMusicPlayerStreamer::currentItemChanged, streamer, [this, streamer] {
            items << streamer->currentItem();
            statesAtChange << streamer->state();
        });
    }
    QList<qint64> states;
    QList<KDMediaInfoPtr> items;
    QList<qint64> statesAtChange;
};

// Two seconds keep the tests that wait for the end of a record short. Tests that need the first
// record still playing while they check pass 5.
KDMediaInfoPtr tone(int frequency, int seconds = 2, const QString& format = QStringLiteral("mp3"))
{
    return recordAt(QUrl::fromLocalFile(fixtures::tone(frequency, seconds, format)));
}

class MusicNativeTest : public ::testing::Test {
protected:
    void SetUp() override { home = std::make_unique<testsupport::TestHome>(); }
    void TearDown() override
    {
        // The shared objects go before the home directory, so that none of them outlives the
        // directory the test ran in. The short wait runs the event loop, which lets queued calls
        // and deferred deletions happen while the home still exists.
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayerSettings::resetShared();
        QTest::qWait(20);
        home.reset();
    }
    std::unique_ptr<testsupport::TestHome> home;
};

} // namespace

TEST_F(MusicNativeTest, PreparedNextRecordTakesOverInPlayingAndTheLastEndsInFinished)
{
    const KDMediaInfoPtr first = tone(440);
    const KDMediaInfoPtr second = tone(660, 2, QStringLiteral("flac"));
    KDMusicPlayerNativeStreamer streamer(first, 0);
    Reports reports(&streamer);
    // Set before play(), so the streamer already knows what follows when the first record starts.
    // The flac after the mp3 makes the takeover cross two formats.
    streamer.setNextItem(second);
    streamer.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.state() == State::Playing; }, kTimeout));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.player() && streamer.player()->items().size() == 2; }, kTimeout))
        << "the next record is queued behind the current one";
    // Being queued is not being current: the second record is in the player here, yet the streamer
    // still names the first.
    EXPECT_EQ(streamer.currentItem(), first);

    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.currentItem() == second; }, kTimeout));
    // Exactly one entry: the first record is not announced as a change, and the takeover is
    // reported once.
    EXPECT_EQ(reports.items, QList<KDMediaInfoPtr>{second});
    EXPECT_EQ(reports.statesAtChange.value(0), State::Playing) << "the change itself reports playing";
    EXPECT_FALSE(reports.states.contains(State::Finished)) << "no finished state between the records";

    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.state() == State::Finished; }, kTimeout));
    EXPECT_EQ(streamer.player(), nullptr) << "the last record's end tears the player down";
    // The duration can still be read although the player is gone. The tone lasts 2 seconds, and
    // asking for at least 1 leaves room for rounding.
    EXPECT_GE(streamer.duration(), 1);
}

TEST_F(MusicNativeTest, NextRecordStillLoadingReportsLoadingThenPlaying)
{
    const KDMediaInfoPtr first = tone(440);
    const KDMediaInfoPtr second = tone(990);
    auto slowURL = std::make_shared<FixedURL>(QUrl::fromLocalFile(fixtures::tone(990, 2, QStringLiteral("mp3"))),
                                              QString(), true);
    // The record gets its held-back URL before the streamer sees it, so preparing the second
    // record stays open until answer() is called below.
    second->setUrl(slowURL);
    KDMusicPlayerNativeStreamer streamer(first, 0);
    Reports reports(&streamer);
    streamer.setNextItem(second);
    streamer.play();
    // The streamer moves to the second record although its URL is still unanswered. That is why
    // the state is Loading here, and why Finished must not appear in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.currentItem() == second; }, kTimeout));
    EXPECT_EQ(streamer.state(), State::Loading);
    EXPECT_FALSE(reports.states.contains(State::Finished));
    slowURL->answer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return streamer.state() == State::Playing; }, kTimeout));
    EXPECT_EQ(streamer.currentItem(), second);
}

TEST_F(MusicNativeTest, FailuresEndTheStreamerWhenTheyAreMet)
{
    // Failed before play: play ends at once.
    KDMusicPlayerNativeStreamer early(recordAt(QUrl::fromLocalFile(fixtures::brokenFile())), 0);
    // Waits for the failure before play() is called, otherwise this would test the same case as
    // the late streamer below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return early.items().current().state
                                             == KDMusicPlayerNativeItemsManager::Item::State::failed; },
                                kTimeout));
    early.play();
    // Checked without running the event loop in between, so play() itself has to set the state.
    EXPECT_EQ(early.state(), State::Finished);

    // Failed after play: finished when it is reported.
    auto late = std::make_unique<KDMusicPlayerNativeStreamer>(recordAt(QUrl()), 0);
    // No wait before play() this time: the failure of the empty URL has not been delivered yet, so
    // Loading is seen first and Finished comes once the event loop runs.
    late->play();
    EXPECT_EQ(late->state(), State::Loading) << "preparing started with the streamer";
    EXPECT_TRUE(QTest::qWaitFor([&] { return late->state() == State::Finished; }, kTimeout));

    // After stop, seek only refreshes the now-playing information.
    KDMusicPlayerNativeStreamer stopped(tone(440), 0);
    stopped.stop();
    EXPECT_EQ(stopped.state(), State::Finished);
    stopped.seek(5);
    EXPECT_EQ(stopped.player(), nullptr);
}

TEST_F(MusicNativeTest, ChangingTheNextRecordChangesWhatIsQueued)
{
    const KDMediaInfoPtr next = tone(660);
    // Five seconds keep the first record playing through all the checks, so a change in the queue
    // comes from setNextItem() and not from the record ending.
    KDMusicPlayerNativeStreamer streamer(tone(440, 5), 0);
    streamer.setNextItem(next);
    streamer.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.player() && streamer.player()->items().size() == 2; }, kTimeout));
    // Kept to compare by address: an equal pointer afterwards shows that the item was not taken
    // out and made again.
    media::QueuePlayerItem* queued = streamer.player()->items().at(1);
    streamer.setNextItem(next);
    // value(1) gives a null pointer if the second item is gone, so the test fails with a message
    // where at(1) would stop the process.
    EXPECT_EQ(streamer.player()->items().value(1), queued) << "the same record keeps its queued item";

    streamer.setNextItem(nullptr);
    EXPECT_EQ(streamer.player()->items().size(), 1);
    // With the next record cleared there is nothing to move to. playNext() says so with false and
    // leaves the current record playing.
    EXPECT_FALSE(streamer.playNext());
    EXPECT_EQ(streamer.state(), State::Playing);
}

TEST_F(MusicNativeTest, BearerTokenReachesTheServer)
{
    RangeHttpServer http;
    ASSERT_TRUE(http.start());
    // The token is required before the streamer exists, because the streamer starts preparing in
    // its constructor and may send a request before play().
    http.setRequiredBearerToken(QStringLiteral("native-tok"));
    http.serveFile(QStringLiteral("/a.mp3"), fixtures::tone(440, 2, QStringLiteral("mp3")), "audio/mpeg");
    KDMusicPlayerNativeStreamer streamer(recordAt(http.url(QStringLiteral("/a.mp3")), QStringLiteral("native-tok")), 0);
    streamer.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return streamer.state() == State::Playing; }, kTimeout));
    // Zero rejections means that the header is there from the first request on, and not added
    // after a refusal.
    EXPECT_EQ(http.rejectedCount(), 0);
    EXPECT_TRUE(http.authorizationHeaders().contains("Bearer native-tok"));
}

TEST_F(MusicNativeTest, AudioSessionStaysActiveWhileAnyNativeStreamerLives)
{
    KDMusicPlayerAudioSessionWrapper& session = KDMusicPlayerAudioSessionWrapper::shared();
    // The session is shared by the whole process, so the test compares with the count it found and
    // does not assume zero.
    const qint64 before = session.counter();
    auto a = std::make_unique<KDMusicPlayerNativeStreamer>(tone(440), 0);
    auto b = std::make_unique<KDMusicPlayerNativeStreamer>(tone(660), 0);
    // Neither streamer has been played: being constructed is enough to count, and being destroyed
    // takes the count back.
    EXPECT_EQ(session.counter(), before + 2);
    EXPECT_TRUE(session.isSessionActive());
    a.reset();
    EXPECT_TRUE(session.isSessionActive());
    b.reset();
    EXPECT_EQ(session.counter(), before);
    EXPECT_EQ(session.isSessionActive(), before > 0);
}

TEST_F(MusicNativeTest, PlayersFollowTheSessionVolumeAndChosenOutput)
{
    media::AudioSession* session = media::AudioSession::shared();
    // Volume and output belong to the shared session and would carry over into later tests. The
    // guard also runs when an ASSERT leaves the test early, and being declared before the streamer
    // it runs after the streamer is destroyed.
    const auto restore = qScopeGuard([session] {
        session->reportOutputVolume(1.0f);
        session->setOutputDevice({});
    });
    // Set before the streamer exists, to tell a player made at the session's volume from one that
    // follows a later change.
    session->reportOutputVolume(0.3f);
    KDMusicPlayerNativeStreamer streamer(tone(440, 5), 0);
    streamer.setNextItem(tone(660));
    streamer.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.player() && streamer.player()->items().size() == 2; }, kTimeout));
    const QList<media::QueuePlayerItem*> items = streamer.player()->items();
    using media::PlaybackEngine;
    // all_of is true for an empty list. The wait for two items above is what gives these checks a
    // meaning, for the playing item and the queued one alike.
    const auto engines = [&](const std::function<bool(PlaybackEngine*)>& check) {
        return std::all_of(items.begin(), items.end(),
                           [&](media::QueuePlayerItem* item) { return check(item->engine()); });
    };
    EXPECT_TRUE(engines([](PlaybackEngine* e) { return qFuzzyCompare(e->volume(), 0.3f); })) << "made at the volume";
    session->reportOutputVolume(0.7f);
    EXPECT_TRUE(engines([](PlaybackEngine* e) { return qFuzzyCompare(e->volume(), 0.7f); })) << "and following it";

    // Every output the desktop has, then back to the system's default; an id
    // the desktop does not know plays on the default.
    QList<QByteArray> ids;
    for (const media::AudioOutputDevice& device : media::audioOutputs())
        ids << device.id;
    ids << QByteArray();
    const QByteArray defaultOutput = media::defaultAudioOutput();
    for (const QByteArray& id : ids) {
        session->setOutputDevice(id);
        // An empty id stands for the system's default, but the engine reports the device it really
        // uses, so the expected value is the default's own id.
        const QByteArray expected = id.isEmpty() ? defaultOutput : id;
        EXPECT_TRUE(engines([&](PlaybackEngine* e) { return e->audioOutputDevice() == expected; })) << id.constData();
    }
    // The engines are asked right after the call, so the fallback to the default output has to be
    // in place when setOutputDevice() returns.
    session->setOutputDevice("no-such-sink");
    EXPECT_TRUE(engines([&](PlaybackEngine* e) { return e->audioOutputDevice() == defaultOutput; }));
    streamer.stop();
}

TEST_F(MusicNativeTest, QueueFollowsTheStreamerToTheNextRecord)
{
    // The setting and the flag on each record are both turned on before playWithItems(), which
    // picks the streamer. The cast below fails if the queue chose another kind.
    KDMusicPlayerSettings::shared().setNativePlayer(true);
    QList<KDMediaInfoPtr> list{tone(440), tone(660), tone(990)};
    for (const auto& record : list)
        record->setNative(true);
    KDMusicPlayer& queue = KDMusicPlayer::shared();
    queue.playWithItems(list, 0);
    auto* streamer = qobject_cast<KDMusicPlayerNativeStreamer*>(queue.streamer());
    ASSERT_TRUE(streamer);
    // The index moves from 0 to 1 without a call to next(): the streamer went on by itself and the
    // queue followed it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.startIndex() == 1; }, kTimeout));
    EXPECT_EQ(queue.streamer(), streamer) << "the same streamer went on by itself";
    EXPECT_EQ(streamer->currentItem(), list[1]);
    // The queue does not prepare again after a streamer moved on by itself:
    // the third record gets a streamer of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.startIndex() == 2 && queue.streamer(); }, kTimeout));
    EXPECT_NE(queue.streamer(), streamer);
    EXPECT_EQ(queue.streamer()->currentItem(), list[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.streamer(); }, kTimeout)) << "the end of the queue";
    // At the end the streamer is gone, but the index stays on the last record: 2 in a list of
    // three.
    EXPECT_EQ(queue.startIndex(), 2);
}
