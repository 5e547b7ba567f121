// The device music queue over a scripted streamer: the shuffle rule, start,
// end of track and the user's moves under each repeat mode, seek, delete and
// move arithmetic, shuffle toggled while playing, failing tracks, the screen's
// updates and the saves with their values (read back from the real store).
#include "MusicQueueSupport.h"

#include "access/local/KDLocalURL.h"
#include "model/KDShuffledMediaItems.h"
#include "player/music/KDMusicPlayerAudioInfoExtractor.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QImage>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace musictest;

namespace {

class MusicQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        ScriptedStreamer::failInPlay = false;
        ScriptedStreamer::instead = nullptr;
        KDMusicPlayerSettings::resetShared();
        // Has to be in place before a test first starts a track. The function keeps a pointer to
        // this fixture, so TearDown() takes it out again before the fixture goes.
        KDMusicPlayer::setStreamerFactory([this](const KDMediaInfoPtr& item, qint64 startTime, bool native) {
            auto* s = new ScriptedStreamer(item, startTime, native);
            // Held weakly: an entry turns null when its streamer is destroyed but stays in the
            // list, so made.size() counts the streamers ever made since the last clear.
            made << s;
            return s;
        });
    }
    void TearDown() override
    {
        KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting(nullptr);
        // Queue and cache go while the home and the factory are still there; only then are those
        // taken away.
        relaunch(false);
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        home.reset();
    }

    // Drops the queue and the store as a quit would; with `again`, makes them anew.
    void relaunch(bool again = true)
    {
        // The queue saves into the cache, so it goes first. The other order would leave a live
        // queue above a dropped cache.
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        made.clear();
        // Only the cache is made here. The queue is restored by the next call of queue(), so a
        // test can look at the stored data before that.
        if (again)
            KDMusicPlayerCache::shared();
    }

    static KDMusicPlayer& queue() { return KDMusicPlayer::shared(); }
    static KDMusicPlayerSettings& settings() { return KDMusicPlayerSettings::shared(); }
    // The cast holds because the factory set in SetUp() makes nothing but ScriptedStreamers; no
    // streamer gives null.
    ScriptedStreamer* streamer() const { return static_cast<ScriptedStreamer*>(queue().streamer()); }
    // The record the streamer plays, as its index in the play order (-1 none).
    qsizetype playing() const
    {
        // Compares pointers, so a streamer still on a record that has left the queue gives -1 as
        // well.
        return streamer() ? queue().items().indexOf(streamer()->currentItem()) : -1;
    }
    // Lets queued work (the end-of-track step) run.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
    // Passes through Playing first, because a track that finishes without having played counts as
    // failed and not as ended. The queue moves on only in a later turn of the event loop, hence
    // the settle().
    void finishTrack()
    {
        ASSERT_TRUE(streamer());
        streamer()->setState(KDMusicPlayerStreamer::Playing);
        streamer()->setState(KDMusicPlayerStreamer::Finished);
        settle();
    }

    std::unique_ptr<testsupport::TestHome> home;
    QList<QPointer<ScriptedStreamer>> made;
};

} // namespace

TEST(ShuffledMediaItems, LeadsWithTheStartRecordOrShufflesTheWholeList)
{
    const QList<KDMediaInfoPtr> list = records(10);
    const QList<KDMediaInfoPtr> given = list;
    struct Case {
        qint64 start;
        bool leads;
    };
    // In a list of ten, 0 to 9 name a record that must lead. The values just outside, -1 and 10,
    // mean no start record, and the whole list is shuffled.
    for (const Case c : {Case{3, true}, Case{0, true}, Case{9, true}, Case{-1, false}, Case{10, false}}) {
        SCOPED_TRACE(c.start);
        QSet<KDMediaInfoPtr> firsts;
        QSet<KDMediaInfoPtr> seconds;
        // One shuffle proves nothing, so 60 are collected. If the second place takes any of nine
        // records evenly, the chance to see three or fewer of them in 60 runs is about 84 times
        // (1/3) to the power of 60, far too small to fail by accident.
        for (int run = 0; run < 60; ++run) {
            const QList<KDMediaInfoPtr> shuffled = shuffledMediaItems(c.start, list);
            // Same set and same size together mean that no record was lost or doubled, since the
            // ten are distinct objects.
            ASSERT_EQ(QSet<KDMediaInfoPtr>(shuffled.begin(), shuffled.end()),
                      QSet<KDMediaInfoPtr>(list.begin(), list.end()));
            ASSERT_EQ(shuffled.size(), 10);
            if (c.leads) {
                ASSERT_EQ(shuffled.first(), list.at(c.start));
            }
            firsts.insert(shuffled.first());
            seconds.insert(shuffled.at(1));
        }
        // With a leading record there is exactly one first in the 60 runs, without one there must
        // be several.
        EXPECT_EQ(firsts.size() > 1, !c.leads);
        EXPECT_GT(seconds.size(), 3) << "the rest really is shuffled";
    }
    EXPECT_EQ(list, given) << "the given list is unchanged";
    const QList<KDMediaInfoPtr> one = records(1);
    EXPECT_EQ(shuffledMediaItems(0, one), one);
    EXPECT_TRUE(shuffledMediaItems(-1, {}).isEmpty());
}

TEST_F(MusicQueueTest, PlayWithItemsStartsTheRecordByTheShuffleSetting)
{
    RecordingScreen screen;
    queue().setUiDelegate(&screen);
    const QList<KDMediaInfoPtr> list = records(10);

    queue().playWithItems(list, 3);
    EXPECT_EQ(queue().items(), list);
    EXPECT_EQ(queue().startIndex(), 3);
    ASSERT_TRUE(streamer());
    EXPECT_EQ(streamer()->currentItem(), list[3]);
    EXPECT_EQ(streamer()->plays, 1);
    EXPECT_EQ(streamer()->nextItem, list[4]) << "the next record is prepared";
    EXPECT_EQ(screen.shown, list);
    EXPECT_EQ(screen.current, 3);
    EXPECT_TRUE(screen.spinning) << "loading shows the activity indicator";

    settings().setShuffle(true);
    queue().playWithItems(list, 3);
    EXPECT_EQ(queue().originalItems(), list);
    // Under shuffle the chosen record moves to the front of the play order, so the start index is
    // 0 although 3 was asked for.
    EXPECT_EQ(queue().items().first(), list[3]);
    EXPECT_EQ(queue().startIndex(), 0);
    EXPECT_EQ(streamer()->currentItem(), list[3]);
    // Both outcomes are right: the old streamer may be destroyed already, or still exist but then
    // stopped.
    EXPECT_TRUE(made.first().isNull() || made.first()->stopped) << "the old streamer was stopped";

    queue().playWithItems({}, 0);
    EXPECT_EQ(queue().streamer(), nullptr);
    EXPECT_TRUE(queue().items().isEmpty());
    EXPECT_TRUE(screen.shown.isEmpty()) << "the screen is refreshed for the empty queue";
    queue().playPause();
    EXPECT_EQ(queue().streamer(), nullptr) << "play on an empty queue does nothing";
}

TEST_F(MusicQueueTest, EndOfTrackAndUserMovesFollowTheRepeatMode)
{
    enum Action { End, Next, Previous };
    struct Case {
        const char* name;
        int repeat;
        qint64 from;
        Action action;
        qsizetype expected; // index now playing; -1 stopped
        qint64 index;       // startIndex afterwards
    };
    // Repeat is 0 for off, 1 for all and 2 for one. Repeat one holds a record only at its end; the
    // user's next and previous still move, here from 1 to 2 and from 2 to 1. At the edges repeat
    // all wraps, 3 to 0 and 0 to 3, while off stops and leaves the index where it was.
    const Case cases[] = {
        {"end, off, middle", 0, 1, End, 2, 2},
        {"end, off, last", 0, 3, End, -1, 3},
        {"end, all, last", 1, 3, End, 0, 0},
        {"end, one, middle", 2, 1, End, 1, 1},
        {"next, off, last", 0, 3, Next, -1, 3},
        {"next, all, last", 1, 3, Next, 0, 0},
        {"next, one, middle", 2, 1, Next, 2, 2},
        {"previous, off, first", 0, 0, Previous, -1, 0},
        {"previous, all, first", 1, 0, Previous, 3, 3},
        {"previous, one, middle", 2, 2, Previous, 1, 1},
    };
    const QList<KDMediaInfoPtr> list = records(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the start, because the record prepared on the streamer depends on the mode.
        settings().setRepeat(c.repeat);
        queue().playWithItems(list, c.from);
        switch (c.action) {
        case End:
            finishTrack();
            break;
        case Next:
            queue().next();
            break;
        case Previous:
            queue().previous();
            break;
        }
        EXPECT_EQ(playing(), c.expected);
        EXPECT_EQ(queue().startIndex(), c.index);
        if (c.expected >= 0) {
            // A track repeated under repeat one also shows a single play() call, so it runs on a
            // new streamer; the old one would count 2.
            EXPECT_EQ(streamer()->plays, 1);
        }
    }
}

TEST_F(MusicQueueTest, AStoppedQueueShowsThePlaySymbolAndNextOrPlayStartsFromIt)
{
    // Each way the queue stops while a track plays or loads, with repeat off.
    enum Stop { PreviousOnFirst, NextOnLast, RouterStop };
    struct Case {
        const char* name;
        Stop stop;
        qint64 from;
        qint64 afterNext;     // index Next starts from the stopped queue; -1 nothing
        qint64 afterPrevious; // index Previous starts from it; -1 nothing
    };
    // Stopping leaves the index on the record, and the next move counts from there: stopped at 2,
    // Next starts 3 and Previous starts 1. Stopped at an edge, the move past that edge stays
    // without effect.
    const Case cases[] = {
        {"previous on the first record", PreviousOnFirst, 0, 1, -1},
        {"next on the last record", NextOnLast, 3, -1, 2},
        {"the router's stop", RouterStop, 2, 3, 1},
    };
    const QList<KDMediaInfoPtr> list = records(4);
    RecordingScreen screen;
    queue().setUiDelegate(&screen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plays the record at `from`, then stops the queue the case's way.
        const auto playAndStop = [&] {
            queue().playWithItems(list, c.from);
            ASSERT_TRUE(streamer());
            streamer()->setState(KDMusicPlayerStreamer::Playing);
            // Makes sure the play symbol seen after the stop comes from the stop and is not left
            // over from the round before.
            ASSERT_FALSE(screen.playSymbol);
            switch (c.stop) {
            case PreviousOnFirst:
                queue().previous();
                break;
            case NextOnLast:
                queue().next();
                break;
            case RouterStop:
                queue().stop();
                break;
            }
        };
        // An ASSERT inside the lambda leaves only the lambda. This wrapper carries the failure on
        // to the test, which would otherwise go on without a streamer.
        ASSERT_NO_FATAL_FAILURE(playAndStop());
        ASSERT_EQ(queue().streamer(), nullptr);
        EXPECT_EQ(queue().startIndex(), c.from);
        EXPECT_TRUE(screen.playSymbol) << "the stopped queue shows the play symbol";
        EXPECT_FALSE(screen.spinning);
        // The screen's untouched value is -1 and -1, so two zeros show that the stop really
        // cleared the slider.
        EXPECT_EQ(screen.slider, std::make_pair(qint64(0), qint64(0)));

        // Next and Previous move on from the stopped record as they would
        // from a playing one, and start what they move to.
        for (const bool next : {true, false}) {
            SCOPED_TRACE(next ? "next" : "previous");
            const qint64 expected = next ? c.afterNext : c.afterPrevious;
            if (next)
                queue().next();
            else
                queue().previous();
            // Nothing was started, so the queue is still stopped at `from` and the second
            // direction needs no new setup.
            if (expected < 0) {
                EXPECT_EQ(queue().streamer(), nullptr);
                EXPECT_EQ(queue().startIndex(), c.from);
                EXPECT_TRUE(screen.playSymbol);
                continue;
            }
            ASSERT_TRUE(streamer());
            EXPECT_EQ(playing(), expected);
            EXPECT_EQ(screen.current, expected);
            EXPECT_FALSE(screen.playSymbol) << "loading shows the pause symbol";
            // Back to the same stopped record, so that Previous is tried from where Next was.
            ASSERT_NO_FATAL_FAILURE(playAndStop());
        }

        // Play starts the stopped record itself.
        ASSERT_EQ(queue().streamer(), nullptr);
        queue().playPause();
        ASSERT_TRUE(streamer());
        EXPECT_EQ(playing(), c.from);
        EXPECT_EQ(streamer()->startTime, 0);
    }
}

TEST_F(MusicQueueTest, NextItemIsPreparedExceptUnderRepeatOneAndAtTheEnd)
{
    const QList<KDMediaInfoPtr> list = records(3);
    settings().setRepeat(1);
    queue().playWithItems(list, 2);
    // At the last of three records the wrap to 0 is left to the end-of-track step, not handed to
    // the streamer beforehand.
    EXPECT_EQ(streamer()->nextItem, nullptr) << "repeat all does not prepare the wrap";
    queue().playItemAt(0);
    EXPECT_EQ(streamer()->nextItem, list[1]);
    settings().setRepeat(2);
    // Works out the prepared record again for the new mode; the streamer has list[1] from before
    // and must lose it under repeat one.
    queue().updateNextItem();
    EXPECT_EQ(streamer()->nextItem, nullptr);

    // A streamer that moved on by itself: the queue follows its record.
    settings().setRepeat(0);
    // Needed for the step below: repeat one left nothing prepared, and without a next record the
    // streamer would refuse to go on by itself.
    queue().updateNextItem();
    ScriptedStreamer* first = streamer();
    first->movesOnByItself = true;
    // next() has to offer the move to the running streamer first. It takes list[1], so the index
    // goes from 0 to 1 without a new streamer.
    queue().next();
    EXPECT_EQ(streamer(), first) << "the streamer went on by itself";
    EXPECT_EQ(queue().startIndex(), 1);
}

TEST_F(MusicQueueTest, PlayItemAtAndSeek)
{
    const QList<KDMediaInfoPtr> list = records(5);
    queue().playWithItems(list, 1);
    ScriptedStreamer* first = streamer();
    queue().playItemAt(1);
    EXPECT_EQ(streamer(), first) << "the current index does nothing";
    queue().playItemAt(4);
    EXPECT_EQ(playing(), 4);

    queue().seek(0.5);
    EXPECT_TRUE(streamer()->seeks.isEmpty()) << "no seek before the length is known";
    streamer()->setDuration(100);
    // The argument is a fraction of the length, and the result is cut down to whole seconds: of
    // 100 seconds 0.333 gives 33 and 0.999 gives 99, where rounding would give 100.
    for (double f : {0.5, 0.333, 0.999, 0.0})
        queue().seek(f);
    EXPECT_EQ(streamer()->seeks, (QList<qint64>{50, 33, 99, 0}));
}

TEST_F(MusicQueueTest, DeletingMovesTheIndexWithItsRecord)
{
    struct Case {
        const char* name;
        bool streamer;
        qint64 state; // of the streamer
        qint64 start;
        qint64 index;
        qint64 expectedIndex;
        qsizetype expectedPlaying; // -1: nothing plays
    };
    // Of five records with 2 current, deleting 0 moves the index to 1 and deleting 3 leaves it.
    // Deleting 2 itself also leaves it, now on the record that moved up, which starts only if the
    // deleted one was playing. Deleting the last one, 4, steps back to 3 and starts nothing.
    const Case cases[] = {
        {"earlier, playing", true, KDMusicPlayerStreamer::Playing, 2, 0, 1, 1},
        {"later, playing", true, KDMusicPlayerStreamer::Playing, 2, 3, 2, 2},
        {"current, playing", true, KDMusicPlayerStreamer::Playing, 2, 2, 2, 2},
        {"current, paused", true, KDMusicPlayerStreamer::Paused, 2, 2, 2, -1},
        {"current and last", true, KDMusicPlayerStreamer::Playing, 4, 4, 3, -1},
        {"earlier, stopped", false, 0, 2, 0, 1, -1},
        {"current, stopped", false, 0, 2, 2, 2, -1},
        {"last, stopped", false, 0, 4, 4, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<KDMediaInfoPtr> list = records(5);
        queue().playWithItems(list, c.start);
        streamer()->setState(c.state);
        const KDMediaInfoPtr current = list[c.start];
        // Stopping keeps the index, so these cases test the index arithmetic without a streamer.
        if (!c.streamer)
            queue().stop();
        queue().deleteItemAt(c.index);
        EXPECT_EQ(queue().items().size(), 4);
        EXPECT_FALSE(queue().items().contains(list[c.index]));
        // Deleting takes the record out of both orders; one left in the given order would come
        // back when shuffle is turned off.
        EXPECT_FALSE(queue().originalItems().contains(list[c.index]));
        EXPECT_EQ(queue().startIndex(), c.expectedIndex);
        EXPECT_EQ(playing(), c.expectedPlaying);
        if (c.index != c.start) {
            EXPECT_EQ(queue().items().at(queue().startIndex()), current) << "the current record stays current";
        }
    }

    // An emptied queue gets its first added record as current.
    queue().playWithItems(records(1), 0);
    queue().deleteItemAt(0);
    // An empty queue has no current record. Adding to it has to bring the index back to 0, or the
    // play below would have nothing to start.
    EXPECT_EQ(queue().startIndex(), -1);
    const QList<KDMediaInfoPtr> more = records(2, QStringLiteral("m"));
    queue().addToQueueWithItems(more);
    EXPECT_EQ(queue().startIndex(), 0);
    queue().playPause();
    EXPECT_EQ(streamer()->currentItem(), more[0]);
}

TEST_F(MusicQueueTest, MovingKeepsTheCurrentRecordCurrent)
{
    struct Case {
        qint64 from, to, expected;
    };
    const qint64 e = 2;
    // The target is the position after the record was taken out. With 2 current, moving 0 to 2
    // gives 1: taking it out shifts the current record to 1, and it goes back in behind it. Moving
    // 0 to 1 gives 2, because it goes back in before it. Moving 4 to 2 pushes the current record
    // to 3.
    for (const Case c : {Case{2, 4, 4}, Case{2, 0, 0}, Case{4, 1, 3}, Case{4, 2, 3}, Case{4, 3, 2}, Case{0, 3, 1},
                         Case{0, 2, 1}, Case{0, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        const QList<KDMediaInfoPtr> list = records(5);
        queue().playWithItems(list, e);
        queue().moveItem(c.from, c.to);
        EXPECT_EQ(queue().startIndex(), c.expected);
        EXPECT_EQ(queue().items().at(c.expected), list[e]);
        EXPECT_EQ(queue().items().at(c.to), list[c.from]);
        EXPECT_EQ(queue().originalItems(), queue().items()) << "without shuffle both orders move";
        EXPECT_EQ(streamer()->currentItem(), list[e]) << "the track plays on";
    }
}

TEST_F(MusicQueueTest, ShuffleToggledWhilePlayingKeepsTheTrack)
{
    RecordingScreen screen;
    queue().setUiDelegate(&screen);
    const QList<KDMediaInfoPtr> list = records(8);
    queue().playWithItems(list, 5);
    ScriptedStreamer* playingNow = streamer();

    queue().toggleShuffle();
    EXPECT_TRUE(settings().shuffle());
    EXPECT_EQ(queue().items().first(), list[5]);
    EXPECT_EQ(queue().startIndex(), 0);
    EXPECT_EQ(queue().originalItems(), list);
    EXPECT_EQ(streamer(), playingNow) << "the playing track is not interrupted";
    // The order behind the track has changed, so the record prepared on the running streamer must
    // be replaced too.
    EXPECT_EQ(streamer()->nextItem, queue().items().at(1));
    EXPECT_EQ(screen.shown, queue().items());
    EXPECT_EQ(screen.current, 0);

    // Deleting while shuffled removes the same record from the given order.
    const KDMediaInfoPtr gone = queue().items().at(3);
    queue().deleteItemAt(3);
    EXPECT_FALSE(queue().originalItems().contains(gone));

    queue().toggleShuffle();
    EXPECT_FALSE(settings().shuffle());
    EXPECT_EQ(queue().items(), queue().originalItems());
    // Where list[5] ends up depends on the shuffle: at 4 if the deleted record stood before it, at
    // 5 if after. The test therefore looks at the record and not at the number.
    EXPECT_EQ(queue().items().at(queue().startIndex()), list[5]);
    EXPECT_EQ(streamer(), playingNow);

    // Playlists: play turns shuffle off, shuffle turns it on.
    queue().playlistsDelegateShufflePlaylistWithItems(list);
    EXPECT_TRUE(settings().shuffle());
    EXPECT_EQ(queue().playlistsDelegateMediaList(), queue().items());
    queue().playlistsDelegatePlayPlaylistWithItems(list);
    EXPECT_FALSE(settings().shuffle());
    EXPECT_EQ(queue().items(), list);
    EXPECT_EQ(queue().startIndex(), 0);
}

TEST_F(MusicQueueTest, StatesDriveTheScreenAndPauseCommandsToggle)
{
    RecordingScreen screen;
    queue().setUiDelegate(&screen);
    queue().playWithItems(records(3), 0);
    EXPECT_TRUE(screen.spinning);
    EXPECT_FALSE(screen.playSymbol);
    streamer()->setState(KDMusicPlayerStreamer::Playing);
    EXPECT_FALSE(screen.spinning);
    streamer()->setProgress(7);
    streamer()->setDuration(40);
    // The two setters each report to the screen on their own; the last report carries both values.
    EXPECT_EQ(screen.slider, std::make_pair(qint64(7), qint64(40)));

    queue().remoteControlPause();
    EXPECT_EQ(streamer()->state(), KDMusicPlayerStreamer::Paused);
    EXPECT_TRUE(screen.playSymbol);
    // The same command is sent twice on purpose: it works as a toggle, not as a plain pause.
    queue().remoteControlPause();
    EXPECT_EQ(streamer()->state(), KDMusicPlayerStreamer::Playing) << "a pause command while paused resumes";

    queue().remoteControlStop();
    EXPECT_EQ(queue().streamer(), nullptr);
    EXPECT_EQ(screen.slider, std::make_pair(qint64(0), qint64(0)));
    EXPECT_EQ(queue().startIndex(), 0);

    // A screen that went away is no longer called.
    auto* gone = new RecordingScreen;
    queue().setUiDelegate(gone);
    delete gone;
    // Starting the stopped record would tell the screen about the loading. The queue does not own
    // its screen, so it has to notice the deletion by itself and forget the pointer.
    queue().playPause();
    EXPECT_EQ(queue().uiDelegate(), nullptr);
}

TEST_F(MusicQueueTest, FailingTracksAreSkippedOnALaterTurnAndAFailedPassStops)
{
    struct Case {
        int repeat;
        qint64 start;
        int expectedPlays; // streamers made before the queue stops
        qint64 expectedCurrent; // the tapped track, where the failures began
    };
    // With repeat off, failures run to the end of the list: 0, 1, 2 make three streamers, and from
    // 1 only two. Repeat all goes round once, 1, 2, 0, and stops when the whole list has failed.
    // Repeat one tries its single record once.
    for (const Case c : {Case{0, 0, 3, 0}, Case{0, 1, 2, 1}, Case{1, 1, 3, 1}, Case{2, 1, 1, 1}}) {
        SCOPED_TRACE(c.repeat);
        settings().setRepeat(c.repeat);
        ScriptedStreamer::failInPlay = true;
        // Forgets the streamers of the case before, so that the count is this case's alone.
        made.clear();
        queue().playWithItems(records(3), c.start);
        EXPECT_EQ(made.size(), 1) << "a failure inside play() is not handled inside it";
        // The skips happen one after another in later turns of the event loop, so the loop has to
        // run for a while and not just once.
        QTest::qWait(50);
        EXPECT_EQ(made.size(), c.expectedPlays);
        EXPECT_EQ(queue().streamer(), nullptr) << "the queue stopped";
        EXPECT_EQ(queue().startIndex(), c.expectedCurrent) << "the queue stays on the tapped track";
    }

    // One broken record among good ones is skipped.
    ScriptedStreamer::failInPlay = false;
    settings().setRepeat(1);
    queue().playWithItems(records(3), 0);
    // Goes from loading straight to finished without Playing, which is how the queue tells a
    // broken track from one that ended.
    streamer()->setState(KDMusicPlayerStreamer::Finished); // failed without playing
    settle();
    EXPECT_EQ(playing(), 1);
    // Record 1 plays to its end, then record 2. The wrap to 0 is allowed because tracks have
    // played since the failure.
    finishTrack();
    finishTrack();
    EXPECT_EQ(playing(), 0) << "repeat all goes round after a played track";
}

TEST_F(MusicQueueTest, SavesCarryTheQueueAndTheResumePoint)
{
    const QList<KDMediaInfoPtr> list = records(4);
    settings().setShuffle(true);
    queue().playWithItems(list, 2);
    const QList<KDMediaInfoPtr> order = queue().items();
    // Shuffled from 2, the play order starts with list[2]; one step on, the stored current has to
    // be 1.
    queue().next();
    streamer()->setState(KDMusicPlayerStreamer::Playing);
    streamer()->setDuration(30);
    streamer()->setProgress(12);
    // Pausing is what saves here. The relaunch below sends no quit command, so position 12 of 30
    // has to be stored by now.
    streamer()->setState(KDMusicPlayerStreamer::Paused);

    relaunch();
    // Refers into the cache and is good only until the next relaunch().
    const KDMusicPlayerCache::Data& stored = KDMusicPlayerCache::shared().data();
    ASSERT_EQ(stored.items.size(), 4);
    EXPECT_EQ(stored.current, 1);
    EXPECT_EQ(stored.startTime, 12);
    EXPECT_EQ(stored.duration, 30);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stored.items[i]->filename(), order[i]->filename());
        EXPECT_EQ(stored.originalItems[i]->filename(), list[i]->filename());
        // Compares positions, each looked up inside its own pair of lists, because the stored
        // records are other objects than the ones that were queued.
        EXPECT_EQ(stored.originalItems.indexOf(stored.items[i]), list.indexOf(order[i]));
    }

    // The queue comes back stopped, showing the resume point; play resumes 2 s early.
    RecordingScreen screen;
    // Setting the screen has to bring it up to date at once, as nothing is playing that would send
    // updates.
    queue().setUiDelegate(&screen);
    EXPECT_EQ(queue().streamer(), nullptr);
    EXPECT_EQ(queue().startIndex(), 1);
    EXPECT_EQ(screen.slider, std::make_pair(qint64(12), qint64(30)));
    queue().playPause();
    ASSERT_TRUE(streamer());
    // Stored position 12 less two seconds.
    EXPECT_EQ(streamer()->startTime, 10);
    EXPECT_EQ(streamer()->currentItem(), queue().items().at(1));

    // Only the restored record resumes; and a quit saves where it is.
    streamer()->setState(KDMusicPlayerStreamer::Playing);
    streamer()->setProgress(21);
    // No change of state follows the new position, so this call is what has to store the 21.
    queue().appWillTerminate();
    relaunch();
    // Stored as it was, not as 19: the two seconds are taken off when play resumes, so repeated
    // quits do not add them up.
    EXPECT_EQ(KDMusicPlayerCache::shared().data().startTime, 21);
}

TEST_F(MusicQueueTest, AStartIsSavedWithoutLosingAPositionTheStartSavedItself)
{
    const QList<KDMediaInfoPtr> list = records(3);
    queue().playWithItems(list, 1);
    // Neither a pause nor a quit came before this, so the start itself must have saved the queue.
    relaunch();
    EXPECT_EQ(KDMusicPlayerCache::shared().data().items.size(), 3);
    EXPECT_EQ(KDMusicPlayerCache::shared().data().current, 1);
    EXPECT_EQ(KDMusicPlayerCache::shared().data().startTime, 0);

    // A streamer that comes to rest at a position while starting.
    queue().playWithItems(list, 1);
    // Runs inside play(), while next() is still at work. The pause saves position 30 at that
    // moment; if the queue then saved the start with position 0, the 30 would be lost.
    ScriptedStreamer::instead = [](ScriptedStreamer* s) {
        s->setDuration(200);
        s->setProgress(30);
        s->setState(KDMusicPlayerStreamer::Paused);
    };
    queue().next();
    // Taken out before the relaunch, so that later starts answer in the usual way.
    ScriptedStreamer::instead = nullptr;
    relaunch();
    EXPECT_EQ(KDMusicPlayerCache::shared().data().current, 2);
    EXPECT_EQ(KDMusicPlayerCache::shared().data().startTime, 30);
    EXPECT_EQ(KDMusicPlayerCache::shared().data().duration, 200);
}

TEST_F(MusicQueueTest, ARestoredQueueReadsItsTagsOnALaterTurnUnlessAStartReplacesIt)
{
    // A stored queue of two Documents songs: restored, their tags are read again.
    QList<KDMediaInfoPtr> songs;
    for (const QString& name : {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}) {
        ASSERT_TRUE(QFile::copy(fixtures::mp3(), home->documents() + u'/' + name));
        auto song = std::make_shared<KDMediaInfo>();
        song->setType(KDMediaTypeMusic);
        song->setLocation(KDMediaLocationDocuments);
        song->setFilename(name);
        song->setUrl(KDLocalURL::initWithFilePath(name));
        songs << song;
    }
    // Drops the queue first, so that none is alive while the test saves its own state below.
    relaunch();
    ASSERT_TRUE(KDMusicPlayerCache::shared().save({songs, songs, 0, 0, 0}));
    // Atomic so that it can be raised from another thread than the one waiting on it. Only calls
    // with a negative value are counted, and the test expects one of them per song.
    std::atomic<int> reads{0};
    KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting([&reads](qint64 bytes) {
        if (bytes < 0)
            ++reads;
    });

    relaunch();
    ASSERT_EQ(queue().items().size(), 2);
    EXPECT_EQ(reads.load(), 0) << "nothing is read in the turn that restores the queue";
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads.load() == 2; }, 20000));

    // Replaced in the turn that restores it: its songs are never read.
    relaunch();
    // This creates the queue, which is when it is restored. The replacement has to follow without
    // the event loop running in between.
    ASSERT_EQ(queue().items().size(), 2);
    queue().playWithItems(records(2), 0);
    // Gives a reading that was wrongly still planned the time to happen; the count must stay at
    // the 2 from before.
    QTest::qWait(300);
    EXPECT_EQ(reads.load(), 2);
}

TEST_F(MusicQueueTest, ResumePointIsTwoSecondsEarlyInsideTheTrack)
{
    struct Case {
        qint64 progress, duration, expected;
    };
    // Two seconds come off the position: 3 gives 1 and 40 gives 38. 2 gives 0. Position 60 of 60
    // is the end of the track, so it starts from the beginning, and so does a position whose track
    // length is unknown, 5 of 0.
    for (const Case c : {Case{2, 60, 0}, Case{3, 60, 1}, Case{60, 60, 0}, Case{40, 60, 38}, Case{5, 0, 0}}) {
        SCOPED_TRACE(c.progress);
        queue().playWithItems(records(2), 1);
        streamer()->setState(KDMusicPlayerStreamer::Playing);
        streamer()->setDuration(c.duration);
        streamer()->setProgress(c.progress);
        // Here the stop is what saves the position; the relaunch only reads it back.
        queue().stop();
        relaunch();
        queue().playPause();
        ASSERT_TRUE(streamer());
        EXPECT_EQ(streamer()->startTime, c.expected);
        EXPECT_EQ(queue().startIndex(), 1);
        // The record is the last of two and repeat is off, so next() stops the queue and the
        // following case starts from rest.
        queue().next();
        EXPECT_EQ(queue().streamer(), nullptr);
    }
}

TEST_F(MusicQueueTest, NativeSettingAppliesFromTheNextTrack)
{
    QList<KDMediaInfoPtr> list = records(2);
    // The record's own flag and the user's setting are both needed: the flag alone gives false
    // below, and so does the setting alone at the end.
    for (const auto& r : list)
        r->setNative(true);
    queue().playWithItems(list, 0);
    EXPECT_FALSE(streamer()->native);
    settings().setNativePlayer(true);
    EXPECT_FALSE(streamer()->native) << "the playing track keeps its engine";
    // Kept for comparison only; after next() the streamer may be gone and must not be used through
    // it.
    ScriptedStreamer* first = streamer();
    queue().next();
    EXPECT_NE(streamer(), first);
    EXPECT_TRUE(streamer()->native);
    list[0]->setNative(false);
    queue().previous();
    EXPECT_FALSE(streamer()->native) << "a record the platform cannot decode stays on the engine";
}

TEST_F(MusicQueueTest, CoverLoaderFollowsTheCurrentRecordsArtwork)
{
    const QString a = home->path() + QStringLiteral("/a.png");
    const QString b = home->path() + QStringLiteral("/b.png");
    for (const auto& [path, colour] : {std::pair{a, Qt::red}, std::pair{b, Qt::blue}}) {
        QImage picture(6, 6, QImage::Format_RGB32);
        // One plain colour per file, so that a single pixel tells which picture was loaded.
        picture.fill(colour);
        ASSERT_TRUE(picture.save(path, "PNG"));
    }
    // Two records of one album, one of another, one without a cover.
    QList<KDMediaInfoPtr> list = records(4);
    list[0]->setAlbumArtFile(a);
    list[1]->setAlbumArtFile(a);
    list[2]->setAlbumArtFile(b);

    RecordingScreen screen;
    queue().setUiDelegate(&screen);
    queue().playWithItems(list, 0);
    const auto first = queue().artworkLoader();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->albumArtFile(), a);
    // The picture has to be there as soon as playWithItems() returns; the event loop has not run
    // yet.
    EXPECT_EQ(first->image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(screen.cover, first);
    EXPECT_EQ(streamer()->artworkLoader(), first) << "the streamer is handed the queue's loader";

    queue().next();
    // The same pointer, not just the same path: for the second song of an album the picture is not
    // loaded again.
    EXPECT_EQ(queue().artworkLoader(), first) << "the same artwork keeps its loader";
    EXPECT_EQ(streamer()->artworkLoader(), first);

    queue().next();
    const auto second = queue().artworkLoader();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->albumArtFile(), b);
    EXPECT_EQ(screen.cover, second);
    EXPECT_EQ(streamer()->artworkLoader(), second);

    queue().next();
    // A record without artwork clears the loader in the queue, on the screen and on the streamer,
    // so the cover of the record before does not stay.
    EXPECT_EQ(queue().artworkLoader(), nullptr);
    EXPECT_EQ(screen.cover, nullptr);
    EXPECT_EQ(streamer()->artworkLoader(), nullptr);

    // Deleting the current record while paused: the record moving into its
    // place is not started, yet its cover is the one shown and kept.
    queue().playItemAt(1);
    streamer()->setState(KDMusicPlayerStreamer::Paused);
    // Takes out list[1] with cover a, and list[2] with cover b moves to index 1. As the track was
    // paused nothing starts, so the cover has to change without a start.
    queue().deleteItemAt(1);
    EXPECT_EQ(queue().streamer(), nullptr);
    ASSERT_TRUE(queue().artworkLoader());
    EXPECT_EQ(queue().artworkLoader()->albumArtFile(), b);
    EXPECT_EQ(screen.cover, queue().artworkLoader());
    queue().playPause();
    // The start that follows hands the streamer the loader already shown.
    EXPECT_EQ(streamer()->artworkLoader(), queue().artworkLoader());
}
