// Now-playing of the music streamers as the desktop reads it over MPRIS on a
// private dbus-daemon: title, artist, album, cover, length, status and
// position follow the queue, and are cleared in states 0 and 4; the
// background task follows the states with its tail.
#include "MusicQueueSupport.h"

#include "model/KDMusicPlayerBackgroundTask.h"
#include "platform/app/BackgroundTask.h"
#include "platform/media/MprisService.h"
#include "platform/media/RemoteCommands.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "support/PrivateBus.h"
#include "support/TestHome.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace musictest;
using State = KDMusicPlayerStreamer::State;

namespace {

// Puts the service and a client on one private bus and scripted streamers in the queue. A test
// sets a state on the streamer and then reads over D-Bus what a desktop would see.
class MusicNowPlayingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.start()) << "dbus-daemon is needed";
        // Service and client have a connection each, so every property read really travels through
        // the daemon.
        service = std::make_unique<media::MprisService>(bus.connect(QStringLiteral("music-service")),
                                                        media::RemoteCommandCenter::shared());
        ASSERT_TRUE(service->isRegistered());
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("music-client")));
        home = std::make_unique<testsupport::TestHome>();
        KDMusicPlayerSettings::resetShared();
        // Has to be set before the first playWithItems(). Scripted streamers play nothing: state,
        // duration and progress change when the test sets them, so no sound file is needed.
        KDMusicPlayer::setStreamerFactory([](const KDMediaInfoPtr& item, qint64 startTime, bool native) {
            return new ScriptedStreamer(item, startTime, native);
        });
    }
    void TearDown() override
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        // The information centre is shared by the process. Clearing it keeps one test's track out
        // of the next test's metadata.
        media::NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
        service.reset();
        home.reset();
    }

    // Reads one property of the player interface. An error or an empty reply gives an invalid
    // QVariant, which the callers see as an empty string, zero or an empty map.
    QVariant player(const QString& name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(media::MprisService::serviceName(),
                                                           media::MprisService::objectPath(),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QStringLiteral("org.mpris.MediaPlayer2.Player") << name;
        // The service answers from this same thread, so a blocking call would wait for a reply
        // that cannot be produced. The call times out after 10 seconds and the wait after 15, so a
        // lost call ends as an error reply first.
        QDBusPendingCall pending = client->asyncCall(call, 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 15000));
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Properties.Get wraps its result in a D-Bus variant, which has to be taken off before the
        // value can be converted.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap metadata()
    {
        QVariantMap map;
        const QVariant value = player(QStringLiteral("Metadata"));
        // A map inside a variant arrives still marshalled, as a QDBusArgument, and has to be
        // streamed out by hand.
        value.value<QDBusArgument>() >> map;
        return map;
    }
    // The cast relies on the factory from SetUp. Ask again after each change of track, since the
    // queue then has another streamer, or none at its end.
    ScriptedStreamer* streamer() const { return static_cast<ScriptedStreamer*>(KDMusicPlayer::shared().streamer()); }

    // Declared first and so destroyed last: the client connection, which TearDown leaves alone,
    // goes before the daemon does.
    testsupport::PrivateBus bus;
    std::unique_ptr<media::MprisService> service;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<testsupport::TestHome> home;
};

} // namespace

TEST_F(MusicNowPlayingTest, DesktopSeesTheCurrentTrackAndNothingWhenStoppedOrFinished)
{
    QList<KDMediaInfoPtr> list = records(2);
    list[0]->setArtist(QStringLiteral("The Artist"));
    list[0]->setAlbum(QStringLiteral("The Album"));
    QImage cover(32, 32, QImage::Format_RGB32);
    cover.fill(Qt::red);
    const QString coverFile = home->path() + QStringLiteral("/cover.jpg");
    ASSERT_TRUE(cover.save(coverFile, "JPG"));
    list[0]->setAlbumArtFile(coverFile);

    KDMusicPlayer::shared().playWithItems(list, 0);
    ASSERT_TRUE(streamer());
    EXPECT_EQ(player(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused")) << "loading: rate 0";
    streamer()->setState(State::Playing);
    // Seconds here, microseconds on the bus: 184 becomes 184000000 and a progress of 20 becomes
    // 20000000.
    streamer()->setDuration(184);
    streamer()->setProgress(20);
    EXPECT_EQ(player(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    QVariantMap m = metadata();
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("t0"));
    EXPECT_EQ(m.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("The Artist")});
    EXPECT_EQ(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("The Album"));
    EXPECT_EQ(m.value(QStringLiteral("mpris:length")).toLongLong(), 184000000LL);
    const QUrl art(m.value(QStringLiteral("mpris:artUrl")).toString());
    ASSERT_TRUE(art.isLocalFile());
    EXPECT_TRUE(art.toLocalFile().contains(QStringLiteral("/Library/Caches/")));
    // The saved cover was a JPEG, while the published file is read as PNG from the caches
    // directory: the desktop gets a copy written for it, not the path set on the record.
    const QImage published(art.toLocalFile(), "PNG");
    ASSERT_FALSE(published.isNull());
    EXPECT_EQ(published.size(), QSize(32, 32));
    EXPECT_EQ(player(QStringLiteral("Position")).toLongLong(), 20000000LL);

    // Progress rewrites the information every 10 seconds only.
    streamer()->setProgress(29);
    // Progress is 29, nine seconds past the published 20, so the desktop still reads the old
    // position. The step to 30 completes the ten.
    EXPECT_EQ(player(QStringLiteral("Position")).toLongLong(), 20000000LL);
    streamer()->setProgress(30);
    EXPECT_EQ(player(QStringLiteral("Position")).toLongLong(), 30000000LL);

    // The next track's own tags; no cover.
    KDMusicPlayer::shared().next();
    ASSERT_TRUE(streamer());
    streamer()->setState(State::Playing);
    m = metadata();
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("t1"));
    // The second record has no artist and no cover. The keys must be missing altogether, or the
    // first track's values would stay on show.
    EXPECT_FALSE(m.contains(QStringLiteral("xesam:artist")));
    EXPECT_FALSE(m.contains(QStringLiteral("mpris:artUrl")));

    streamer()->setState(State::Paused);
    EXPECT_EQ(player(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    streamer()->setState(State::Finished);
    EXPECT_EQ(player(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_FALSE(metadata().contains(QStringLiteral("xesam:title")));
    EXPECT_EQ(KDMusicPlayer::shared().streamer(), nullptr) << "the last track ended";

    // The queue has no streamer left, so this one is made by hand. It reaches the desktop all the
    // same, because the streamer publishes the information itself. This covers Idle, the second
    // state that clears it.
    ScriptedStreamer idle(list[0], 0, false);
    idle.setState(State::Playing);
    EXPECT_EQ(player(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    idle.setState(State::Idle);
    EXPECT_EQ(player(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

TEST_F(MusicNowPlayingTest, CoverArrivingLaterReachesTheDesktopFromThatLoaderOnly)
{
    QList<KDMediaInfoPtr> list = records(2);
    // The thumbnail keeps its completion in pending until the test calls it, so the test decides
    // when each cover arrives.
    auto thumbnail = std::make_shared<ManualThumbnail>(QStringLiteral("thumb://cover-0"));
    list[0]->setAlbumArtURL(thumbnail);
    auto other = std::make_shared<ManualThumbnail>(QStringLiteral("thumb://cover-1"));
    list[1]->setAlbumArtURL(other);

    KDMusicPlayer::shared().playWithItems(list, 0);
    ASSERT_TRUE(streamer());
    streamer()->setState(State::Playing);
    EXPECT_FALSE(metadata().contains(QStringLiteral("mpris:artUrl"))) << "the cover is still loading";
    ASSERT_TRUE(thumbnail->pending);

    // A loader the streamer does not hold completes: nothing changes.
    auto stray = KDMusicPlayerArtworkLoader::initWithMedia(list[1]);
    ASSERT_TRUE(other->pending);
    QImage wrong(16, 16, QImage::Format_RGB32);
    wrong.fill(Qt::green);
    // exchange empties pending before the completion runs, so a request made from inside the
    // completion would not be wiped out afterwards.
    std::exchange(other->pending, nullptr)(QUrl(), wrong);
    // Waits until the stray loader really has its image. Without this the next check could pass
    // simply because nothing had happened yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stray->image().isNull(); }, 10000));
    EXPECT_FALSE(metadata().contains(QStringLiteral("mpris:artUrl")));

    // A size and colour unlike the stray 16x16 green picture, so the published file shows which
    // loader it came from.
    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    std::exchange(thumbnail->pending, nullptr)(QUrl(), picture);
    QVariantMap m;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        m = metadata();
        return m.contains(QStringLiteral("mpris:artUrl"));
    }, 10000)) << "the loader's completion rewrites the now-playing information";
    const QImage published(QUrl(m.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile(), "PNG");
    EXPECT_EQ(published.size(), QSize(24, 12));
    // PNG is lossless, so the colour can be compared exactly.
    EXPECT_EQ(published.pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(MusicNowPlayingTest, BackgroundTaskFollowsTheStatesWithItsTail)
{
    // The delay is static and shared by all tasks, so it is shortened before the streamer exists
    // and put back at the end of the test.
    KDMusicPlayerBackgroundTask::setStopDelayForTesting(80);
    // Lives outside the block because the task is still checked after its streamer has been
    // destroyed.
    app::BackgroundTask::Identifier second = app::BackgroundTask::Invalid;
    {
        ScriptedStreamer s(records(1).first(), 0, false);
        EXPECT_FALSE(s.backgroundTask().isRunning());
        s.setState(State::Loading);
        const app::BackgroundTask::Identifier task = s.backgroundTask().identifier();
        EXPECT_TRUE(app::BackgroundTask::isActive(task));
        s.setState(State::Playing);
        EXPECT_EQ(s.backgroundTask().identifier(), task) << "one task across loading and playing";
        s.setState(State::Paused);
        // Pausing does not end the task at once. It starts the tail, and the task stays active
        // until the 80 milliseconds are over.
        EXPECT_TRUE(s.backgroundTask().isStopPending());
        s.setState(State::Playing);
        EXPECT_FALSE(s.backgroundTask().isStopPending()) << "playing again cancels the tail";
        s.setState(State::Paused);
        // A repeated Paused must not keep the task alive: it still has to end, well within the 2
        // seconds allowed.
        s.setState(State::Paused);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app::BackgroundTask::isActive(task); }, 2000));

        s.setState(State::Playing);
        second = s.backgroundTask().identifier();
        // The first task has ended, so playing again has to begin a new one. Cancelling a pending
        // tail, as above, keeps the old identifier instead.
        EXPECT_NE(second, task);
    }
    // A streamer that goes away while playing: its task ends after the tail.
    EXPECT_TRUE(app::BackgroundTask::isActive(second));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app::BackgroundTask::isActive(second); }, 2000));
    KDMusicPlayerBackgroundTask::setStopDelayForTesting(KDMusicPlayerBackgroundTask::kStopDelayMs);
}
