// The Cast music queue against a test receiver that holds a media queue and
// fetches every item from the tests' Range HTTP server: the load carries at
// most 50 items with their list index as customData, a start of 50 or more
// rotates the list, the rest follows in inserts of at most 50 after the
// load's reply; the repeat and shuffle settings map to the receiver's modes;
// the receiver's customData moves the index; the end of the queue stops and
// play loads again from the index; tracks without an address are left out of
// the load (none from the chosen one on: "Initialization failed"); a session
// that fails, a device that is gone and a session ended from elsewhere leave
// the queue stopped; a late address answer for a replaced list is dropped.
// The Cast music screen on that queue: states drive the indicator and the
// play image, the receiver's volume shows as a whole percentage, no delete,
// move or playlists, a tapped row plays on the receiver, no seek without a
// duration, and the 0.5 s polling stops while the application is not active
// and catches up on return. A screenshot is saved beside the test binary.
#include "CastTestSupport.h"

#include "cast/KDChromecastMusicPlayer.h"
#include "cast/KDChromecastMusicPlayerUI.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "player/music/MusicPlayer2Views.h"
#include "platform/cast/CastMedia.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

using namespace casttest;

namespace {

// An address given only when the test says so.
class PendingURL : public KNURL {
public:
    explicit PendingURL(QUrl url) : m_url(std::move(url)) {}
    QString string() const override { return m_url.toString(); }
    // Keeps the completion instead of calling it, so the queue has asked but has no answer yet.
    // Only one request is held; asking again replaces the earlier one.
    void generateURLWithCompletion(URLCompletion completion) override { m_pending = std::move(completion); }
    void answer()
    {
        // Does nothing if no address was asked for. The completion is cleared after the call, so
        // one request gets at most one answer and asked() turns false again.
        if (m_pending)
            m_pending(m_url, QString());
        m_pending = nullptr;
    }
    bool asked() const { return bool(m_pending); }

private:
    QUrl m_url;
    URLCompletion m_pending;
};

// An address that cannot be produced: the answer is empty at once.
class NoAddressURL : public KNURL {
public:
    QString string() const override { return QStringLiteral("test://no-address"); }
    // The completion runs before this call returns, so the queue must cope with an answer that
    // arrives while it is still asking for addresses.
    void generateURLWithCompletion(URLCompletion completion) override { completion(QUrl(), QString()); }
};

// Counts the queue's four notifications, with the index at each index change.
class QueueNotifications {
public:
    // Registers one handler for all four names with this object as the observer, which lets the
    // destructor drop them together.
    QueueNotifications()
    {
        auto& center = foundation::NotificationCenter::defaultCenter();
        for (const QString& name : {KDChromecastMusicPlayer::stateChangedNotification(),
                                    KDChromecastMusicPlayer::currentMediaIndexChangedNotification(),
                                    KDChromecastMusicPlayer::mediaListChangedNotification(),
                                    KDChromecastMusicPlayer::repeatShuffleModeChangedNotification()})
            center.addObserver(
                name, nullptr,
                [this](const foundation::Notification& n) {
                    names << n.name;
                    // The index and the state are read from the queue while the notification is
                    // being delivered, so the lists record what a listener such as the screen
                    // would see at that moment, not the value at the end of the test.
                    if (n.name == KDChromecastMusicPlayer::currentMediaIndexChangedNotification())
                        indexes << KDChromecastMusicPlayer::shared().currentMediaIndex();
                    if (n.name == KDChromecastMusicPlayer::stateChangedNotification())
                        states << KDChromecastMusicPlayer::shared().state();
                },
                this);
    }
    // The handler captures this object, so it has to be removed before the object goes. Tests that
    // loop over cases create one recorder per case and rely on this to count each case separately.
    ~QueueNotifications() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const QString& name) const { return int(names.count(name)); }
    // Empties the records but stays registered, so a test can count from a chosen moment on.
    void clear()
    {
        names.clear();
        indexes.clear();
        states.clear();
    }

    QStringList names;
    QList<qint64> indexes;
    QList<int> states;
};

// Fixture for the queue tests. Its helpers look at two sides that agree only after messages have
// crossed: peers.tv is what the receiver holds, queue() is what the sender believes. Tests
// therefore wait for the side they are about to check.
class CastMusicQueueTest : public CastFixture {
protected:
    void SetUp() override
    {
        CastFixture::SetUp();
        // The queue and its settings are shared objects that outlive a single test, so both are
        // reset here; otherwise a repeat mode or list from an earlier test would change what is
        // loaded.
        KDMusicPlayerSettings::resetShared();
        KDChromecastMusicPlayer::resetShared();
        song = fixtures::mp3(2);
        // A fatal failure here skips the test body, so no test runs with an empty song to serve.
        ASSERT_FALSE(song.isEmpty());
        discoverBoth();
    }
    void TearDown() override
    {
        // Torn down in the reverse order of use: the queue first, while its settings and the base
        // fixture's receiver and server still exist.
        KDChromecastMusicPlayer::resetShared();
        KDMusicPlayerSettings::resetShared();
        CastFixture::TearDown();
    }

    static KDChromecastMusicPlayer& queue() { return KDChromecastMusicPlayer::shared(); }

    // Record i, served at /track<i>.mp3 (a duration of `seconds`, 0: none).
    KDMediaInfoPtr track(int i, int seconds = 120)
    {
        // The address depends only on i, so tracks(2) and a later tracks(3) give different records
        // with equal addresses. Lists are told apart by their records, not by their addresses.
        const QString path = QStringLiteral("/track%1.mp3").arg(i);
        http.serveFile(path, song, "audio/mpeg");
        auto media = std::make_shared<KDMediaInfo>();
        media->setLocation(200);
        media->setType(100);
        media->setTitle(QStringLiteral("Track %1").arg(i));
        media->setMime(QStringLiteral("audio/mpeg"));
        // This is only the record's stated duration. The served file is the same song whatever the
        // value, so the duration the receiver is told comes from here.
        media->setDuration(seconds);
        media->setUrl(KNHTTPURL::initWithString(http.url(path).toString()));
        return media;
    }
    QList<KDMediaInfoPtr> tracks(int count, int seconds = 120)
    {
        // Record i sits at position i, which is why the tests can compare an index or customData
        // directly with a track number as long as the list is not rotated.
        QList<KDMediaInfoPtr> list;
        for (int i = 0; i < count; ++i)
            list.append(track(i, seconds));
        return list;
    }
    void play(const QList<KDMediaInfoPtr>& list, qint64 start)
    {
        queue().playOnRenderer(castTarget(peers.tv->id()), list, start);
    }
    QList<CastReceiver::Message> sent(const char* type) const
    {
        // Gives every message of this type since the last clearReceived(), so the expected counts
        // add up over a test that never clears.
        return peers.tv->receivedOfType(QString::fromUtf8(type));
    }
    bool receiverPlays() const
    {
        // Waiting runs the event loop, which is what lets the queue make progress. It returns as
        // soon as the condition holds and gives false after 10 seconds.
        return QTest::qWaitFor([&] { return peers.tv->playerState() == QLatin1String("PLAYING"); }, 10000);
    }
    // The queue has heard from the receiver that it plays.
    static bool queuePlays()
    {
        // Stricter than receiverPlays(): the media status must have come back to the sender as
        // well. Tests use it before sending a command that acts on the playing media. The session
        // manager and session may be null, as after an ended session, so each step is checked
        // first.
        return QTest::qWaitFor(
            [] {
                KDChromecastSessionManager* manager = queue().sessionManager();
                cast::Session* session = manager ? manager->session() : nullptr;
                cast::RemoteMediaClient* client = session ? session->remoteMediaClient() : nullptr;
                return client && client->hasMediaStatus()
                       && client->mediaStatus().playerState == cast::MediaStatus::Playing
                       && queue().state() == KDChromecastMusicPlayer::Playing;
            },
            10000);
    }
    // The customData of every item a QUEUE_LOAD or QUEUE_INSERT carried.
    static QList<int> customData(const CastReceiver::Message& message)
    {
        // A missing or non-numeric customData becomes -1, which cannot be mistaken for list index
        // 0.
        QList<int> values;
        for (const QJsonValue& item : message.payload.value(QStringLiteral("items")).toArray())
            values << item.toObject().value(QStringLiteral("media")).toObject().value(QStringLiteral("customData")).toInt(-1);
        return values;
    }
    static QList<int> range(int from, int to)
    {
        // The upper end is left out: range(100, 120) gives the 20 values 100 to 119, and equal
        // ends give an empty list.
        QList<int> values;
        for (int i = from; i < to; ++i)
            values << i;
        return values;
    }
    // The customData of the item the receiver plays.
    int playingCustomData() const { return peers.tv->media().value(QStringLiteral("customData")).toInt(-1); }

    QString song;
};

} // namespace

TEST_F(CastMusicQueueTest, TheLoadCarriesAtMostFiftyAndTheRestFollowsAfterItsReply)
{
    struct Case {
        int count;
        qint64 start;
        bool rotated;
        int loadStart;
        QList<int> loadData;
        QList<QList<int>> inserts;
    };
    // 30 from 10 fits in one load and keeps its order, so the start index is 10. 120 from 70 is
    // rotated to tracks 70 to 119 followed by 0 to 69; the start becomes 0, and the load's 50
    // items leave 70, sent as 50 and 20. customData counts positions in the rotated list, so it
    // still begins at 0. Exactly 50 tracks must not cause an empty insert.
    const Case cases[] = {
        {30, 10, false, 10, range(0, 30), {}},
        {120, 70, true, 0, range(0, 50), {range(50, 100), range(100, 120)}},
        {50, 0, false, 0, range(0, 50), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Each case counts its own loads and inserts, so the messages of the previous case have to
        // go first.
        peers.tv->clearReceived();
        QueueNotifications seen;
        const QList<KDMediaInfoPtr> list = tracks(c.count);
        play(list, c.start);
        // Checked before the event loop runs again, so play must set this state itself and not on
        // the receiver's first answer.
        EXPECT_EQ(queue().state(), KDChromecastMusicPlayer::Connecting);
        EXPECT_EQ(queue().currentVolume(), 1.0f) << "the volume while connecting";
        ASSERT_TRUE(receiverPlays());
        // Playing starts with the load alone, while the inserts come after its reply. The queue is
        // complete only when the receiver holds all the tracks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->queue().size() == c.count; }, 10000))
            << peers.tv->queue().size();
        QTest::qWait(200); // no further insert follows

        // For 120 tracks from 70 this is mid(70), 50 tracks, followed by mid(0, 70), 70 tracks:
        // nothing is lost and the chosen track comes first.
        const QList<KDMediaInfoPtr> expected =
            c.rotated ? list.mid(c.start) + list.mid(0, c.start) : list;
        EXPECT_EQ(queue().musicList(), expected);
        // Listeners hear of a new list only when the queue changed the order it was given. A list
        // taken over as it is gives no such notification.
        EXPECT_EQ(seen.count(KDChromecastMusicPlayer::mediaListChangedNotification()), c.rotated ? 1 : 0);
        EXPECT_EQ(queue().currentMediaIndex(), c.rotated ? 0 : c.start);

        const auto loads = sent("QUEUE_LOAD");
        ASSERT_EQ(loads.size(), 1);
        const QJsonObject load = loads[0].payload;
        EXPECT_EQ(load.value(QStringLiteral("startIndex")).toInt(), c.loadStart);
        EXPECT_EQ(load.value(QStringLiteral("repeatMode")).toString(), QStringLiteral("REPEAT_OFF"));
        EXPECT_EQ(customData(loads[0]), c.loadData);
        const auto inserts = sent("QUEUE_INSERT");
        // Must be fatal, because the loop below reads the expected list with the index of the
        // received one.
        ASSERT_EQ(inserts.size(), c.inserts.size());
        for (qsizetype i = 0; i < inserts.size(); ++i) {
            EXPECT_EQ(customData(inserts[i]), c.inserts[i]);
            // Without insertBefore the receiver appends, which keeps the chunks in list order as
            // they arrive one after the other.
            EXPECT_FALSE(inserts[i].payload.contains(QStringLiteral("insertBefore"))) << "at the end";
        }
        // The receiver plays the chosen track, and its queue is the list in order.
        EXPECT_EQ(peers.tv->media().value(QStringLiteral("contentId")).toString(),
                  list[c.start]->url()->string());
        // The positions are compared with the rotated list, so this catches chunks that arrive
        // complete but in the wrong order. It stops at the first mismatch.
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(peers.tv->queue()[i].value(QStringLiteral("media")).toObject().value(QStringLiteral("contentId")).toString(),
                      expected[i]->url()->string());
        EXPECT_EQ(queue().state(), KDChromecastMusicPlayer::Playing);
        // Ends the session, so the next case goes through connecting and loading from the start.
        queue().stop();
    }

    // What one item tells the receiver.
    const QJsonObject item = sent("QUEUE_LOAD")[0].payload.value(QStringLiteral("items")).toArray()[3].toObject();
    EXPECT_TRUE(item.value(QStringLiteral("autoplay")).toBool());
    // The default of -1 separates a field that is missing from one that is present and 0; both
    // times must really be sent.
    EXPECT_EQ(item.value(QStringLiteral("startTime")).toDouble(-1), 0);
    EXPECT_EQ(item.value(QStringLiteral("preloadTime")).toDouble(-1), 0);
    const QJsonObject media = item.value(QStringLiteral("media")).toObject();
    EXPECT_EQ(media.value(QStringLiteral("contentType")).toString(), QStringLiteral("audio/mpeg"));
    EXPECT_EQ(media.value(QStringLiteral("duration")).toDouble(), 120);
    const QJsonObject metadata = media.value(QStringLiteral("metadata")).toObject();
    EXPECT_EQ(metadata.value(QStringLiteral("metadataType")).toInt(), 3);
    // The messages left over are those of the last case, 50 tracks from 0, which is not rotated.
    // Item 3 is therefore Track 3.
    EXPECT_EQ(metadata.value(QStringLiteral("title")).toString(), QStringLiteral("Track 3"));
    EXPECT_FALSE(metadata.contains(QStringLiteral("images"))) << "no cover art, no image";

    // An HTTP thumbnail as cover art goes along as the one image, without a size.
    const KDMediaInfoPtr withArt = track(4);
    withArt->setAlbumArtURL(KNHTTPThumbnailURL::initWithString(QStringLiteral("http://127.0.0.1:9/cover.jpg")));
    const QJsonObject art =
        KDChromecastMusicPlayer::createMediaInfoForItem(KDChromecastMusicItem::musicItemWithMedia(withArt), 4).toJson();
    EXPECT_EQ(art.value(QStringLiteral("customData")).toInt(), 4);
    // Comparing the whole array rather than just the address makes a second image or an extra key,
    // such as a width, fail too.
    EXPECT_EQ(art.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("images")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/cover.jpg")}}}));
}

TEST_F(CastMusicQueueTest, RepeatAndShuffleSettingsMapToTheReceiversModes)
{
    // All six combinations. Repeat 2 wins over shuffle, then shuffle wins over repeat 0 and 1, and
    // only without shuffle do 0 and 1 give Off and All. So 2 with shuffle is Single, while 1 with
    // shuffle is AllAndShuffle.
    const struct {
        int repeat;
        bool shuffle;
        cast::RepeatMode mode;
    } cases[] = {
        {2, true, cast::RepeatMode::Single},       {0, true, cast::RepeatMode::AllAndShuffle},
        {1, false, cast::RepeatMode::All},         {0, false, cast::RepeatMode::Off},
        {1, true, cast::RepeatMode::AllAndShuffle}, {2, false, cast::RepeatMode::Single},
    };
    for (const auto& c : cases) {
        KDMusicPlayerSettings::shared().setRepeat(c.repeat);
        KDMusicPlayerSettings::shared().setShuffle(c.shuffle);
        EXPECT_EQ(KDChromecastMusicPlayer::createRepeatMode(), c.mode) << c.repeat << c.shuffle;
    }
    // The toggles below step on from the current values, so they need a known start.
    KDMusicPlayerSettings::shared().setRepeat(0);
    KDMusicPlayerSettings::shared().setShuffle(false);

    // Toggles change the settings without a session...
    QueueNotifications seen;
    queue().toggleRepeatMode();
    EXPECT_EQ(KDMusicPlayerSettings::shared().repeat(), 1);
    EXPECT_EQ(seen.count(KDChromecastMusicPlayer::repeatShuffleModeChangedNotification()), 1);

    // ...and tell a playing receiver.
    play(tracks(3), 0);
    ASSERT_TRUE(queuePlays());
    EXPECT_EQ(sent("QUEUE_LOAD")[0].payload.value(QStringLiteral("repeatMode")).toString(), QStringLiteral("REPEAT_ALL"));
    // Starts at repeat 1 without shuffle. Repeat goes to 2: single. Shuffle goes on, but repeat 2
    // still wins: single. Repeat wraps to 0 with shuffle on: all and shuffle. Shuffle goes off
    // with repeat 0: off.
    const struct {
        void (KDChromecastMusicPlayer::*toggle)();
        const char* mode;
    } steps[] = {
        {&KDChromecastMusicPlayer::toggleRepeatMode, "REPEAT_SINGLE"},
        {&KDChromecastMusicPlayer::toggleShuffleMode, "REPEAT_SINGLE"},
        {&KDChromecastMusicPlayer::toggleRepeatMode, "REPEAT_ALL_AND_SHUFFLE"},
        {&KDChromecastMusicPlayer::toggleShuffleMode, "REPEAT_OFF"},
    };
    for (const auto& step : steps) {
        (queue().*step.toggle)();
        // In the second step the mode does not change, so this wait may end at once, before the
        // message has arrived. The count of updates after the loop is what shows that it was sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->repeatMode() == QLatin1String(step.mode); }, 5000))
            << step.mode << " " << peers.tv->repeatMode().toStdString();
    }
    EXPECT_EQ(sent("QUEUE_UPDATE").size(), 4);
    // One from the toggle without a session and four from the steps.
    EXPECT_EQ(seen.count(KDChromecastMusicPlayer::repeatShuffleModeChangedNotification()), 5);
}

TEST_F(CastMusicQueueTest, TheReceiversCustomDataMovesTheIndexAndNextAndPreviousGoThroughTheReceiver)
{
    play(tracks(10), 3);
    ASSERT_TRUE(queuePlays());
    ASSERT_EQ(playingCustomData(), 3);
    QueueNotifications seen;

    // Only the reported customData changes; the receiver keeps playing track 3. This separates the
    // index the queue follows from the item that is really playing.
    peers.tv->reportCustomData(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().currentMediaIndex() == 7; }, 5000));
    EXPECT_EQ(seen.indexes, QList<qint64>{7});
    // With 10 tracks the valid indexes are 0 to 9, so 10 and -1 are out of range, and the text "4"
    // is not a number even though it would name a valid index.
    for (const QJsonValue& ignored : {QJsonValue(10), QJsonValue(-1), QJsonValue(QStringLiteral("4"))})
        peers.tv->reportCustomData(ignored);
    peers.tv->reportCustomData(7); // the same index again: nothing to tell
    // Something that must not happen needs time to happen: without this wait the checks would pass
    // before the reports arrived.
    QTest::qWait(300);
    EXPECT_EQ(queue().currentMediaIndex(), 7);
    EXPECT_EQ(seen.indexes, QList<qint64>{7});

    // The receiver goes on from the item it plays (track 3).
    queue().next();
    // Both sides are awaited. The queue only asks the receiver to move on, and its index, still 7
    // here, becomes 4 when the receiver reports the new item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return playingCustomData() == 4 && queue().currentMediaIndex() == 4; }, 5000));
    queue().previous();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playingCustomData() == 3 && queue().currentMediaIndex() == 3; }, 5000));
    EXPECT_EQ(sent("QUEUE_NEXT").size(), 1);
    EXPECT_EQ(sent("QUEUE_PREV").size(), 1);

    // Tags read for the current record renew the index for the screen.
    seen.clear();
    // The index is 3 again after previous, so this is the current record. Its notification repeats
    // index 3 although the index has not moved, while record 5 is not current and causes nothing.
    // There is no wait, so the answer must come during the posting itself.
    const KDMediaInfoPtr current = queue().musicList()[3];
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), QVariant::fromValue(current), current.get());
    const KDMediaInfoPtr other = queue().musicList()[5];
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), QVariant::fromValue(other), other.get());
    EXPECT_EQ(seen.indexes, QList<qint64>{3});
}

TEST_F(CastMusicQueueTest, TracksEndInOrderTheQueuesEndStopsAndPlayLoadsAgainFromTheIndex)
{
    // At 20 times the speed the three 2-second tracks take about 0.3 s of playing time together.
    peers.tv->setClockRate(20);
    QueueNotifications seen;
    play(tracks(3, 2), 0);
    // The receiver can also be idle before the load arrives, so idle alone would not prove the
    // end. An index change shows that playing has gone on past the first track.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->playerState() == QLatin1String("IDLE") && !seen.indexes.isEmpty(); },
                                15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().state() == KDChromecastMusicPlayer::Stopped; }, 5000));
    // Starting at 0 is not a change; only the moves to 1 and 2 are told. The end of the queue
    // leaves the index on the last track, which is where play starts again.
    EXPECT_EQ(seen.indexes, (QList<qint64>{1, 2}));
    EXPECT_EQ(queue().currentMediaIndex(), 2);
    EXPECT_EQ(peers.tv->queueIndex(), -1) << "nothing current at the queue's end";
    EXPECT_TRUE(seen.states.contains(KDChromecastMusicPlayer::Playing));

    // Play connects again and loads the queue from the current index.
    peers.tv->setClockRate(0.01);
    queue().togglePlayPause();
    EXPECT_EQ(queue().state(), KDChromecastMusicPlayer::Connecting);
    // The messages are not cleared in this test, so the second load and the second launch are
    // counted together with the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("QUEUE_LOAD").size() == 2; }, 10000));
    EXPECT_EQ(sent("QUEUE_LOAD")[1].payload.value(QStringLiteral("startIndex")).toInt(), 2);
    ASSERT_TRUE(queuePlays());
    EXPECT_EQ(playingCustomData(), 2);
    EXPECT_EQ(sent("LAUNCH").size(), 2) << "a new session";

    // Pause and play while the receiver has media go to the receiver itself.
    queue().togglePlayPause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().state() == KDChromecastMusicPlayer::Paused; }, 5000));
    queue().togglePlayPause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().state() == KDChromecastMusicPlayer::Playing; }, 5000));
    // Still two: pausing and resuming keep the session, unlike play from the stopped state.
    EXPECT_EQ(sent("LAUNCH").size(), 2);

    // Seeking and the device volume.
    queue().seek(1.5);
    // At this clock rate the position moves by only 0.05 s during the longest wait, so the
    // tolerance of 0.1 still holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(peers.tv->position() - 1.5) < 0.1; }, 5000));
    queue().setVolume(0.4f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(queue().currentVolume() - 0.4f) < 0.001f; }, 5000));
    EXPECT_NEAR(peers.tv->volume(), 0.4, 0.001);
    EXPECT_EQ(queue().streamDuration(), 2);
}

TEST_F(CastMusicQueueTest, TheReceiverMovesOnByTheRepeatMode)
{
    peers.tv->setClockRate(20); // a 2-second track lasts 0.1 s
    // From index 0 with two tracks, the changes 1, 0, 1 show that the receiver passed the end of
    // the list and went round. Repeating the single track gives no index change at all, hence the
    // empty list.
    const struct {
        int repeat;
        bool shuffle;
        QList<qint64> indexes; // the first index changes the queue sees
    } cases[] = {{1, false, {1, 0, 1}}, {0, true, {1, 0, 1}}, {2, false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeat);
        KDMusicPlayerSettings::shared().setRepeat(c.repeat);
        KDMusicPlayerSettings::shared().setShuffle(c.shuffle);
        QueueNotifications seen;
        play(tracks(2, 2), 0);
        if (c.indexes.isEmpty()) {
            // The one track again and again: the receiver never goes idle.
            ASSERT_TRUE(queuePlays());
            // At 0.1 s a track this is enough for several rounds, so a wrong move to the second
            // track would show.
            QTest::qWait(800);
            EXPECT_TRUE(seen.indexes.isEmpty());
            EXPECT_EQ(playingCustomData(), 0);
            EXPECT_NE(peers.tv->playerState(), QStringLiteral("IDLE"));
        } else {
            // The receiver keeps going round while the test waits, so more changes than expected
            // may have arrived; only the first ones are compared.
            ASSERT_TRUE(QTest::qWaitFor([&] { return seen.indexes.size() >= c.indexes.size(); }, 10000));
            EXPECT_EQ(seen.indexes.mid(0, c.indexes.size()), c.indexes);
        }
        queue().stop();
    }
}

TEST_F(CastMusicQueueTest, TracksWithoutAnAddressAreLeftOutOfTheLoad)
{
    // 0 and 2 have no address: no URL object, and an address that cannot be produced.
    QList<KDMediaInfoPtr> list = tracks(5);
    list[0]->setUrl(nullptr);
    list[2]->setUrl(std::make_shared<NoAddressURL>());
    struct Case {
        qint64 start;
        qint64 index;
        int loadStart;
    };
    // Only 1, 3 and 4 can play. A start without an address moves on to the next track that has
    // one: 0 becomes 1 and 2 becomes 3, while 4 stays. The start index counts positions in the
    // shortened load, so tracks 1, 3 and 4 are at 0, 1 and 2, but customData keeps the index in
    // the full list.
    for (const Case& c : {Case{0, 1, 0}, Case{2, 3, 1}, Case{4, 4, 2}}) {
        SCOPED_TRACE(c.start);
        peers.tv->clearReceived();
        play(list, c.start);
        ASSERT_TRUE(receiverPlays());
        ASSERT_TRUE(QTest::qWaitFor([&] { return playingCustomData() == c.index; }, 5000));
        const auto loads = sent("QUEUE_LOAD");
        ASSERT_EQ(loads.size(), 1);
        EXPECT_EQ(customData(loads[0]), (QList<int>{1, 3, 4}));
        EXPECT_EQ(loads[0].payload.value(QStringLiteral("startIndex")).toInt(), c.loadStart);
        EXPECT_EQ(queue().currentMediaIndex(), c.index);
        EXPECT_EQ(queue().musicList(), list) << "every track stays listed";
        queue().stop();
    }
    // Leaving out some tracks is silent; the alert is for a start with nothing to play.
    EXPECT_EQ(shownAlert(), nullptr);

    // None from the chosen track on can play.
    peers.tv->clearReceived();
    // Position 0 can play, but the start is 1 and neither 1 nor 2 has an address. The search only
    // goes forward and does not come back to position 0.
    const QList<KDMediaInfoPtr> none = {list[1], list[0], list[2]};
    play(none, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() != nullptr; }, 10000));
    EXPECT_EQ(shownAlert()->message(), QStringLiteral("Initialization failed"));
    EXPECT_EQ(queue().state(), KDChromecastMusicPlayer::Stopped);
    EXPECT_TRUE(sent("QUEUE_LOAD").isEmpty());
}

TEST_F(CastMusicQueueTest, FailedStartsGoneDevicesAndEndedSessionsLeaveTheQueueStopped)
{
    QueueNotifications seen;
    // A device that is no longer discovered: stopped, nothing shown.
    queue().playOnRenderer(KDChromecastRenderer::rendererWithUUID(QStringLiteral("gone"), QStringLiteral("Gone"),
                                                                  QString(), true, true),
                           tracks(2), 0);
    EXPECT_EQ(queue().state(), KDChromecastMusicPlayer::Stopped);
    // One state notification, already delivered when the call returns, so a listener learns of the
    // failed start although no session was begun.
    EXPECT_EQ(seen.states, QList<int>{0});
    EXPECT_EQ(shownAlert(), nullptr);

    // A receiver that refuses to launch.
    peers.tv->setRefuseLaunch(true);
    play(tracks(2), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() != nullptr; }, 10000));
    EXPECT_EQ(shownAlert()->message(), QStringLiteral("Initialization failed"));
    EXPECT_EQ(queue().state(), KDChromecastMusicPlayer::Stopped);
    // The alert and the refusal are both removed, so that the next start meets a willing receiver.
    shownAlert()->dismissViewController();
    peers.tv->setRefuseLaunch(false);

    // The receiver's application stopped from elsewhere while playing.
    play(tracks(2), 1);
    ASSERT_TRUE(queuePlays());
    seen.clear();
    peers.tv->stopApplication();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().state() == KDChromecastMusicPlayer::Stopped; }, 5000));
    EXPECT_FALSE(seen.states.isEmpty());
    // The session manager goes with the session, so code that asks for it must expect null while
    // the queue is stopped.
    EXPECT_EQ(queue().sessionManager(), nullptr);
    EXPECT_EQ(queue().currentMediaIndex(), 1) << "the list and index stay";
    queue().togglePlayPause();
    ASSERT_TRUE(receiverPlays());
    EXPECT_EQ(playingCustomData(), 1);
}

TEST_F(CastMusicQueueTest, ALateAddressAnswerForAReplacedListIsDropped)
{
    const QList<KDMediaInfoPtr> old = tracks(2);
    auto pending = std::make_shared<PendingURL>(http.url(QStringLiteral("/track0.mp3")));
    old[0]->setUrl(pending);
    play(old, 0);
    // Addresses are asked for as soon as play is called, without waiting for the session. Either
    // of the two can be ready first, and the load needs both.
    ASSERT_TRUE(pending->asked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->applicationRunning(); }, 10000));
    QTest::qWait(200);
    EXPECT_TRUE(sent("QUEUE_LOAD").isEmpty()) << "the load waits for every address";
    // The session is up and only the address of track 0 is missing, which is exactly the point at
    // which the list gets replaced.
    EXPECT_EQ(queue().internalState(), KDChromecastMusicPlayer::SessionStarted);

    const QList<KDMediaInfoPtr> current = tracks(3);
    play(current, 2);
    ASSERT_TRUE(receiverPlays());
    // Answered only once the new list plays. If the queue took this answer as one of the current
    // list's, the old list could be loaded over it, giving a second load.
    pending->answer();
    QTest::qWait(300);
    ASSERT_EQ(sent("QUEUE_LOAD").size(), 1);
    EXPECT_EQ(customData(sent("QUEUE_LOAD")[0]), (QList<int>{0, 1, 2}));
    EXPECT_EQ(queue().musicList(), current);
    EXPECT_EQ(queue().currentMediaIndex(), 2);
    EXPECT_EQ(playingCustomData(), 2);
}

namespace {

void setApplicationState(Qt::ApplicationState state)
{
    // The second argument passes the change on even if the application is already in that state.
    // Flushing and then processing events makes the change take effect before this function
    // returns, so tests can check the screen on the next line.
    QWindowSystemInterface::handleApplicationStateChanged(state, true);
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

// Adds a window and the application state to the queue fixture, as the screen polls only while the
// application is active.
class CastMusicScreenTest : public CastMusicQueueTest {
protected:
    void SetUp() override
    {
        // Comes before the base set-up, because a test that stopped at a failed assertion may have
        // left the application inactive.
        setApplicationState(Qt::ApplicationActive);
        CastMusicQueueTest::SetUp();
        m_window.widget()->resize(1024, 768);
    }
    void TearDown() override
    {
        CastMusicQueueTest::TearDown();
        // The application state is shared by the whole process, so it is put back even if the test
        // ended while away.
        setApplicationState(Qt::ApplicationActive);
    }
    KDChromecastMusicPlayerUI* present()
    {
        auto* screen = new KDChromecastMusicPlayerUI;
        // Presented without animation, and the waiting events are processed, so the screen is
        // ready to be checked when this returns.
        EXPECT_TRUE(m_window.rootViewController()->presentViewController(screen, false));
        QCoreApplication::processEvents();
        return screen;
    }
    static bool showsPlay(const KDChromecastMusicPlayerUI* screen)
    {
        // The image shows what a tap would do, so the play image means that nothing is playing at
        // the moment.
        return KDMusicPlayerUITemplate::imageName(screen->playButton()).endsWith(QLatin1String("/Play"));
    }
};

} // namespace

TEST_F(CastMusicScreenTest, StatesDriveTheIndicatorAndThePlayImage)
{
    const QList<KDMediaInfoPtr> list = tracks(4);
    // As the router does: the queue starts, then its screen shows.
    play(list, 1);
    KDChromecastMusicPlayerUI* screen = present();
    // Connecting: the indicator turns, the button stays as it was.
    EXPECT_TRUE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(showsPlay(screen));
    ASSERT_TRUE(queuePlays());
    // A separate wait is needed, as the queue may know that it plays before the screen has shown
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !showsPlay(screen); }, 10000)) << "playing shows the pause image";
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(screen->items(), list);
    EXPECT_EQ(screen->current(), 1);
    EXPECT_EQ(screen->rendererLabel()->text(), QStringLiteral("is playing on %1").arg(peers.tv->name()));

    screen->playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsPlay(screen); }, 5000)) << "paused shows the play image";
    // Needs no wait: the play image appears only after the receiver has reported the pause.
    EXPECT_EQ(peers.tv->playerState(), QStringLiteral("PAUSED"));
    screen->playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !showsPlay(screen); }, 5000));

    // The stop button ends the session; the list stays.
    screen->stopButton()->click();
    // The screen changes at once, while the receiver's application takes a moment to end and is
    // awaited below.
    EXPECT_TRUE(showsPlay(screen));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !peers.tv->applicationRunning(); }, 5000));
    EXPECT_EQ(screen->items(), list);
}

TEST_F(CastMusicScreenTest, RowsPlayOnTheReceiverAndCannotBeDeletedMovedOrAddedToPlaylists)
{
    const QList<KDMediaInfoPtr> list = tracks(6);
    play(list, 0);
    ASSERT_TRUE(queuePlays());
    KDChromecastMusicPlayerUI* screen = present();
    EXPECT_FALSE(screen->rearrangementEnabled());
    EXPECT_TRUE(screen->playlistsButton()->isHidden());
    EXPECT_TRUE(screen->dotsButton()->isHidden());
    EXPECT_FALSE(screen->stopButton()->isHidden());
    EXPECT_TRUE(screen->customVolumeSlider());
    EXPECT_FALSE(screen->volumeSlider()) << "the receiver's volume, not this computer's";
    // Called directly, past the hidden and disabled controls, to show that the screen's own
    // handlers leave the list alone too.
    screen->commitDeleteAtRow(3);
    screen->moveRow(1, 4);
    EXPECT_EQ(queue().musicList(), list);
    EXPECT_EQ(screen->items(), list);

    peers.tv->clearReceived();
    // A tap loads the whole list again with the tapped row as its start. Row 4 is below 50, so the
    // list keeps its order and the start index is 4.
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 4});
    ASSERT_TRUE(QTest::qWaitFor([&] { return playingCustomData() == 4; }, 10000));
    ASSERT_EQ(sent("QUEUE_LOAD").size(), 1);
    EXPECT_EQ(sent("QUEUE_LOAD")[0].payload.value(QStringLiteral("startIndex")).toInt(), 4);
    ASSERT_TRUE(queuePlays());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->current() == 4 && !showsPlay(screen); }, 5000));

    // Next and previous go to the receiver.
    screen->nextButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->current() == 5; }, 5000));
    screen->previousButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->current() == 4; }, 5000));
}

TEST_F(CastMusicScreenTest, ATappedRowFiftyOrMoreOnRotatesTheListAndTheScreenFollows)
{
    const QList<KDMediaInfoPtr> list = tracks(60);
    play(list, 0);
    ASSERT_TRUE(queuePlays());
    KDChromecastMusicPlayerUI* screen = present();
    QueueNotifications seen;

    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 55});
    // The address is compared here because customData would be 0 both for the old Track 0 and for
    // Track 55 after the rotation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->contentId() == list[55]->url()->string(); }, 10000));
    ASSERT_TRUE(queuePlays());
    // Tracks 55 to 59 come first, followed by 0 to 54, so the tapped track is at position 0.
    const QList<KDMediaInfoPtr> rotated = list.mid(55) + list.mid(0, 55);
    EXPECT_EQ(queue().musicList(), rotated);
    EXPECT_EQ(queue().currentMediaIndex(), 0);
    EXPECT_EQ(seen.count(KDChromecastMusicPlayer::mediaListChangedNotification()), 1);
    // The screen shows the tapped track as the current one of the rotated list.
    EXPECT_EQ(screen->items(), rotated);
    EXPECT_EQ(screen->current(), 0);
    EXPECT_EQ(screen->nameLabel()->text(), QStringLiteral("Track 55"));
    // The index is 0 before and after the tap, but the track behind it is another one. Listeners
    // must still be told, or the screen would go on showing Track 0.
    ASSERT_FALSE(seen.indexes.isEmpty());
    EXPECT_EQ(seen.indexes.last(), 0);
}

TEST_F(CastMusicScreenTest, VolumePositionAndPollingFollowTheReceiverOnlyWhileActive)
{
    play(tracks(3), 0);
    ASSERT_TRUE(queuePlays());
    KDChromecastMusicPlayerUI* screen = present();
    ASSERT_TRUE(screen->updateTimer());
    EXPECT_TRUE(screen->updateTimer()->isActive());
    EXPECT_EQ(screen->updateTimer()->interval(), 500);
    EXPECT_EQ(screen->customVolumeSlider()->value(), 100);
    // The duration reaches the screen with the receiver's status, so it may not be there yet when
    // the screen opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->duration() == 120; }, 5000));
    EXPECT_TRUE(screen->timeSlider()->isEnabled());

    // The slider released at 37 sets the device volume to 0.37.
    screen->customVolumeSlider()->setValue(37);
    // The release is signalled by hand, as no mouse is involved; the slider's 37 of 100 becomes
    // the volume 0.37.
    emit screen->customVolumeSlider()->touchUp(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(peers.tv->volume() - 0.37) < 0.001; }, 5000));

    // Seeking to a percentage of the duration.
    screen->onSeek(50);
    // Half of 120 s is 60. The track plays on while the test waits, so the position may be up to 2
    // s off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(peers.tv->position() - 60) < 2; }, 5000));

    // Away: no polling, no notifications followed.
    setApplicationState(Qt::ApplicationInactive);
    // The timer is gone, not merely stopped, so code that uses updateTimer() has to allow for
    // null.
    EXPECT_EQ(screen->updateTimer(), nullptr);
    queue().setVolume(0.456f);
    // The queue still follows the receiver while the application is away. Only the screen stands
    // still, which gives it something to catch up on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(queue().currentVolume() - 0.456f) < 0.0001f; }, 5000));
    queue().next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().currentMediaIndex() == 1; }, 5000));
    EXPECT_EQ(screen->current(), 0);

    // Back: the current track, volume (0.456 shows 45) and position at once.
    setApplicationState(Qt::ApplicationActive);
    // Nothing is awaited from here on: coming back must refresh the screen during the activation
    // itself, not at the next tick of the timer.
    ASSERT_TRUE(screen->updateTimer());
    EXPECT_EQ(screen->current(), 1);
    // 45.6 percent is cut to 45, not rounded to 46.
    EXPECT_EQ(screen->customVolumeSlider()->value(), 45);
    EXPECT_EQ(screen->duration(), 120);

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(screen->view()->grab().toImage().save(folder + QStringLiteral("/cast-music-screen.png")));

    // Gone from the screen: the timer stops; the receiver goes on.
    screen->dismissViewController();
    QCoreApplication::processEvents();
    // Closing the screen does not end the session, which belongs to the queue; only stop does
    // that.
    EXPECT_EQ(peers.tv->playerState(), QStringLiteral("PLAYING"));
}

TEST_F(CastMusicScreenTest, WithoutADurationTheSliderIsDisabledAndNoSeekIsMade)
{
    play({track(0, 0), track(1, 0)}, 0);
    ASSERT_TRUE(queuePlays());
    KDChromecastMusicPlayerUI* screen = present();
    // Called directly so that the labels are up to date without waiting for the polling timer.
    screen->updatePlaybackTime();
    EXPECT_FALSE(screen->timeSlider()->isEnabled());
    // Only the total after the slash is checked, as the elapsed time before it depends on how long
    // the track has been playing.
    EXPECT_TRUE(screen->timeLabel()->text().endsWith(QLatin1String("/0:00"))) << screen->timeLabel()->text().toStdString();
    screen->onSeek(50);
    // Gives a wrongly sent seek time to reach the receiver before the check that there was none. A
    // percentage of a zero duration names no position.
    QTest::qWait(200);
    EXPECT_TRUE(sent("SEEK").isEmpty());
}
