// The music router and the remote commands: the target type and the first
// record's location pick the queue, the queues stopped beside it, the
// analytics events and the screen; additions go to the current queue or start
// one elsewhere; stopping all dismisses the music screen at once. Media keys
// arrive as MPRIS calls on a private dbus-daemon and reach the current queue
// through the receiver only while it is enabled and no handler registered
// later (a video player) takes them.
#include "player/music/MusicQueueSupport.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/local/KDLocalURL.h"
#include "cast/KDChromecastMusicPlayer.h"
#include "cast/KDChromecastMusicPlayerUI.h"
#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNAMusicConroller.h"
#include "cast/KDDLNAMusicConrollerUI.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MprisService.h"
#include "platform/media/RemoteCommands.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/music/KDiTunesMusicPlayer.h"
#include "player/music/KDiTunesMusicPlayerUI.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUI.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "support/AnalyticsLog.h"
#include "support/PrivateBus.h"
#include "support/TestHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using musictest::ScriptedStreamer;

namespace {

// The location is set apart from the URL, which is made from the bare name as a local path even
// for DLNA and library records. No file of that name is created here, because device playback goes
// through the scripted streamer.
KDMediaInfoPtr record(const QString& name, qint32 location)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setLocation(location);
    media->setFilename(name);
    media->setTitle(name);
    media->setUrl(KDLocalURL::initWithFilePath(name));
    return media;
}

// Names run from t0.mp3 upwards and each call makes new objects. The tests compare records by
// pointer, so two lists with the same names still differ, and an expectation on a queue's items
// proves that it holds these very records in this order. A count of 0 gives an empty list.
QList<KDMediaInfoPtr> records(int count, qint32 location = KDMediaLocationDocuments)
{
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < count; ++i)
        list.append(record(QStringLiteral("t%1.mp3").arg(i), location));
    return list;
}

// The uuid is what tells targets apart. The additions test calls this twice with the default and
// expects the router to see one renderer both times, while uuid:kitchen with the same display name
// has to count as another.
KDRendererPtr dlna(const char* uuid = "uuid:tv")
{
    return KDDLNARenderer::rendererWithUUID(QString::fromUtf8(uuid), QStringLiteral("Bedroom TV"), QString());
}

// No device with this uuid is discovered in the tests, so a start on it goes through the whole
// routing and then falls back to the stopped state.
KDRendererPtr chromecast(const char* uuid = "cast-1")
{
    return KDChromecastRenderer::rendererWithUUID(QString::fromUtf8(uuid), QStringLiteral("Living Room"), QString(),
                                                  true, true);
}

// The queues, the router and the renderer list are process-wide singletons, so this fixture drops
// them around each test and makes the device queue play through scripted streamers. The window and
// its root controller give the music screens something to be presented on, and the static helpers
// read back what a routed start has changed.
class MusicRouterTest : public ::testing::Test {
protected:
    // The home is replaced before anything else is configured and is the last thing TearDown
    // drops, so the singletons made in between live entirely inside it. The streamer factory has
    // to be in place before the first device start, since streamer() relies on its type.
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        KNAnalytics::configure();
        KDMusicPlayerSettings::resetShared();
        resetQueues();
        KDMusicPlayer::setStreamerFactory([](const KDMediaInfoPtr& item, qint64 startTime, bool native) {
            return new ScriptedStreamer(item, startTime, native);
        });
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
    }
    // The receiver is switched off first because resetQueues does not touch it, and an enabled
    // receiver would carry over into the next test. The key window is cleared because the window
    // is a member of the fixture and is about to be destroyed.
    void TearDown() override
    {
        KDRemoteControlReceiver::shared().setEnabled(false);
        resetQueues();
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        ui::Application::setKeyWindow(nullptr);
        home.reset();
    }
    // Runs before and after each test, and again for each case of the routing table, so no queue,
    // current type or discovered renderer is left from an earlier start. Renderers and records
    // held by a test survive it, since those are shared pointers.
    static void resetQueues()
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDDLNAMusicConroller::resetShared();
        KDChromecastMusicPlayer::resetShared();
        KDiTunesMusicPlayer::resetShared();
        KDMusicPlayerUtils::shared().reset();
        KDDLNABrowser::resetShared();
        KDRenderersList::resetShared();
    }

    static KDMusicPlayerUtils& router() { return KDMusicPlayerUtils::shared(); }
    // Asks exists() before shared(), so that looking at the device queue does not create it. The
    // cast holds only while the fixture's factory is installed. Null means that there is no player
    // or that it has nothing loaded, and playing() passes this on as a null record.
    static ScriptedStreamer* streamer()
    {
        return KDMusicPlayer::exists() ? static_cast<ScriptedStreamer*>(KDMusicPlayer::shared().streamer()) : nullptr;
    }
    static KDMediaInfoPtr playing() { return streamer() ? streamer()->currentItem() : nullptr; }
    // Gives an empty string rather than null when no controller is on top, so a string expectation
    // fails with readable text. The class name belongs to the meta object and stays valid after
    // the controller is gone.
    static const char* topClass()
    {
        ui::ViewController* top = KNUtils::topViewController();
        return top ? top->metaObject()->className() : "";
    }

    std::unique_ptr<testsupport::TestHome> home;
    ui::Window window;
    // Handed to the window in SetUp and not deleted by the fixture. The stop test compares the top
    // controller with this pointer to see that no music screen is left above it.
    ui::ViewController* root = new ui::ViewController;
};

} // namespace

TEST_F(MusicRouterTest, TargetAndFirstRecordPickTheQueueTheStoppedSetTheEventsAndTheScreen)
{
    const QList<KDMediaInfoPtr> documents = records(3);
    const QList<KDMediaInfoPtr> served = records(3, KDMediaLocationDLNA);
    const QList<KDMediaInfoPtr> library = {record(QStringLiteral("lib.mp3"), KDMediaLocationLibrary), documents[1],
                                           documents[2]};
    // One row of the routing table: the input is renderer, list and zero-based start index, the
    // rest is what the start must lead to. In the library row the queue follows list[0], while the
    // event still ends in local_documents, which matches the start record list[1].
    struct Case {
        const char* name;
        KDRendererPtr renderer;
        QList<KDMediaInfoPtr> list;
        qint64 start;
        KDMusicPlayerType type;
        const char* event;
        const char* screen;
    };
    const QList<Case> cases = {
        {"device", KDIOSRenderer::shared(), documents, 1, KDMusicPlayerTypeDevice,
         "kd_play_music_on_device_local_documents", "KDMusicPlayerUI"},
        // The first record decides, although the start record is a Documents one.
        {"library", KDIOSRenderer::shared(), library, 1, KDMusicPlayerTypeMediaLibrary,
         "kd_play_music_on_device_local_documents", "KDiTunesMusicPlayerUI"},
        {"dlna", dlna(), served, 2, KDMusicPlayerTypeDLNARenderer, "kd_play_music_on_dlna_renderer_dlna",
         "KDDLNAMusicConrollerUI"},
        {"cast", chromecast(), documents, 0, KDMusicPlayerTypeCast, "kd_play_music_on_chromecast_local_documents",
         "KDChromecastMusicPlayerUI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the library case would leave its player behind, and a check such as the one
        // that the media-library player was never made would depend on the order of the rows.
        resetQueues();
        // Something plays on the device first, so the stop of the device queue shows;
        // the Cast queue exists, so its stop shows too.
        KDChromecastMusicPlayer::shared();
        router().playOnRenderer(KDIOSRenderer::shared(), records(2), 0);
        // The later checks that nothing plays on the device mean something only if a record was
        // loaded there before the start under test.
        ASSERT_TRUE(playing());
        // A session on the renderer queue too, so its graceful end shows.
        KDDLNAMusicConroller::shared().playWithItems(served, 0, QStringLiteral("uuid:tv"));
        // The shared pointer keeps the old session alive after the controller has let go of it, so
        // its state can still be read and it can be told apart from the session of a new queue.
        const std::shared_ptr<KDRemoteHelper> dlnaSession = KDDLNAMusicConroller::shared().helper();
        ASSERT_TRUE(dlnaSession);
        // Every stop and start of the Cast queue is announced with its state.
        QList<int> castStates;
        // Added after the preparing starts, so only the start under test is recorded. The address
        // of castStates serves as the observer's identity, and the same address is used to remove
        // it.
        foundation::NotificationCenter::defaultCenter().addObserver(
            KDChromecastMusicPlayer::stateChangedNotification(), nullptr,
            [&](const foundation::Notification&) { castStates << KDChromecastMusicPlayer::shared().state(); }, &castStates);
        // The ASSERT in the DLNA branch can leave the function early, so removal hangs on the
        // scope. The guard is declared after castStates and therefore runs before the list that
        // the callback writes to is destroyed.
        const auto observed = qScopeGuard([&] { foundation::NotificationCenter::defaultCenter().removeObserver(&castStates); });
        // The log keeps growing over the cases, so only names past this point belong to the start
        // under test. If 2 names were logged by now, mid(2) begins with the third.
        const qsizetype events = loggedEventNames().size();

        router().playOnRenderer(c.renderer, c.list, c.start);

        EXPECT_EQ(router().currentType(), c.type);
        EXPECT_EQ(router().currentRenderer(), c.renderer);
        EXPECT_EQ(loggedEventNames().mid(events),
                  (QStringList{QString::fromUtf8(c.event), QStringLiteral("kd_play_music_show_current_player")}));
        EXPECT_STREQ(topClass(), c.screen);
        EXPECT_EQ(router().currentUI(), KNUtils::topViewController());
        // One queue plays at a time: both renderer queues are stopped by every start.
        EXPECT_EQ(dlnaSession->state(), KDRemoteHelper::State::deactivating);
        // No Cast device is discovered here: a Cast start stops again at once.
        EXPECT_EQ(castStates, (c.type == KDMusicPlayerTypeCast ? QList<int>{0, 0} : QList<int>{0}));
        switch (c.type) {
        case KDMusicPlayerTypeDevice:
            EXPECT_EQ(KDMusicPlayer::shared().originalItems(), c.list);
            EXPECT_EQ(playing(), c.list[c.start]);
            EXPECT_FALSE(KDiTunesMusicPlayer::exists()) << "a player never made is not made to stop it";
            break;
        case KDMusicPlayerTypeMediaLibrary:
            // These records are no library songs: the player keeps none of them.
            EXPECT_TRUE(KDiTunesMusicPlayer::shared().items().isEmpty());
            EXPECT_EQ(playing(), nullptr);
            break;
        case KDMusicPlayerTypeDLNARenderer:
            EXPECT_EQ(KDDLNAMusicConroller::shared().items(), c.list);
            EXPECT_EQ(KDDLNAMusicConroller::shared().current(), c.start);
            EXPECT_EQ(KDDLNAMusicConroller::shared().rendererUUID(), c.renderer->uuid());
            ASSERT_TRUE(KDDLNAMusicConroller::shared().helper()) << "a session for the start record";
            EXPECT_NE(KDDLNAMusicConroller::shared().helper(), dlnaSession) << "a new queue does not wait for the old session";
            EXPECT_EQ(playing(), nullptr);
            break;
        case KDMusicPlayerTypeCast:
            EXPECT_EQ(KDChromecastMusicPlayer::shared().musicList(), c.list);
            EXPECT_EQ(KDChromecastMusicPlayer::shared().currentMediaIndex(), c.start);
            EXPECT_EQ(KDChromecastMusicPlayer::shared().renderer(), c.renderer);
            EXPECT_EQ(playing(), nullptr);
            break;
        }
    }
}

// Three ways for a start index to name no record: 0 in an empty list, 3 in a list whose last index
// is 2, and -1. The target is a DLNA renderer while the device plays, so a start or a stop that
// slipped through would change the playing record, the type, the screen or the event count.
TEST_F(MusicRouterTest, ListsWithoutAStartRecordStartNothingAndOpenNoScreen)
{
    router().playOnRenderer(KDIOSRenderer::shared(), records(2), 1);
    const KDMediaInfoPtr before = playing();
    ui::ViewController* top = KNUtils::topViewController();
    const qsizetype events = loggedEventNames().size();
    for (const auto& [list, start] : {std::pair{records(0), qint64(0)}, {records(3), qint64(3)}, {records(3), qint64(-1)}})
        router().playOnRenderer(dlna(), list, start);
    router().addToRenderer(dlna(), {});
    EXPECT_EQ(playing(), before);
    EXPECT_EQ(router().currentType(), KDMusicPlayerTypeDevice);
    // Comparing the pointer is stricter than comparing the class, because showing the player again
    // makes a new controller of the same class.
    EXPECT_EQ(KNUtils::topViewController(), top);
    EXPECT_EQ(loggedEventNames().size(), events);
}

// Goes through one sequence of starts and additions without resetting in between, so each part
// begins from the queue that the part before left current. Both lists hold t0.mp3 and t1.mp3 but
// different objects, so first + more is matched only if the new records really follow the old
// ones.
TEST_F(MusicRouterTest, AdditionsGoToTheCurrentQueueOrStartOnAnotherTarget)
{
    const QList<KDMediaInfoPtr> first = records(2, KDMediaLocationDLNA);
    const QList<KDMediaInfoPtr> more = records(2, KDMediaLocationDLNA);

    // The current DLNA renderer: appended, and its screen shown again.
    router().playOnRenderer(dlna(), first, 0);
    ui::ViewController* screen = KNUtils::topViewController();
    router().addToRenderer(dlna(), more);
    EXPECT_EQ(KDDLNAMusicConroller::shared().items(), first + more);
    EXPECT_STREQ(topClass(), "KDDLNAMusicConrollerUI");
    EXPECT_NE(KNUtils::topViewController(), screen) << "each call makes a new screen";

    // Another DLNA renderer: the records start there from the first.
    router().addToRenderer(dlna("uuid:kitchen"), more);
    // The queue holds the 2 new records and not 6: the other renderer begins a queue of its own
    // and takes nothing over from the 4 records gathered before.
    EXPECT_EQ(KDDLNAMusicConroller::shared().items(), more);
    EXPECT_EQ(KDDLNAMusicConroller::shared().current(), 0);
    EXPECT_EQ(KDDLNAMusicConroller::shared().rendererUUID(), QStringLiteral("uuid:kitchen"));

    // The Cast queue and the media-library player take no additions, but the
    // same Cast device still shows its screen.
    router().playOnRenderer(chromecast(), first, 0);
    router().addToRenderer(chromecast(), more);
    EXPECT_EQ(KDChromecastMusicPlayer::shared().musicList(), first);
    EXPECT_STREQ(topClass(), "KDChromecastMusicPlayerUI");
    // The device target with a library record first is what makes the media-library player
    // current, which the next line makes sure of before anything is added.
    router().playOnRenderer(KDIOSRenderer::shared(), {record(QStringLiteral("lib.mp3"), KDMediaLocationLibrary)}, 0);
    ASSERT_EQ(router().currentType(), KDMusicPlayerTypeMediaLibrary);
    router().addToCurrentPlayer(more);
    EXPECT_TRUE(KDiTunesMusicPlayer::shared().items().isEmpty());
}

// Animations are switched on and the window is shown so that an animated dismissal would still
// leave the music screen on top when it is checked right after the stop. The earlier setting is
// put back before the expectations run.
TEST_F(MusicRouterTest, StoppingAllDismissesTheMusicScreenAtOnceAndKeepsTheCurrentType)
{
    const bool animations = ui::Animation::animationsEnabled();
    ui::Animation::setAnimationsEnabled(true);
    window.widget()->show();
    router().playOnRenderer(dlna(), records(2, KDMediaLocationDLNA), 0);
    ASSERT_STREQ(topClass(), "KDDLNAMusicConrollerUI");
    // Held here so that the state can be read after the stop, whatever the controller does with
    // its own pointer.
    const std::shared_ptr<KDRemoteHelper> session = KDDLNAMusicConroller::shared().helper();
    ASSERT_TRUE(session);
    router().stopAllMusicPlayers();
    ui::Animation::setAnimationsEnabled(animations);
    EXPECT_EQ(KNUtils::topViewController(), root) << "dismissed without waiting for an animation";
    EXPECT_EQ(session->state(), KDRemoteHelper::State::deactivating);
    EXPECT_FALSE(KDDLNAMusicConroller::shared().holdsKeepAlive());
    EXPECT_EQ(router().currentType(), KDMusicPlayerTypeDLNARenderer);
    // Stopping keeps the type, so the screen of the last target can be opened again without a new
    // start.
    router().showMusicPlayer();
    EXPECT_STREQ(topClass(), "KDDLNAMusicConrollerUI");
}

namespace {

// Adds a D-Bus path in front of the queues: press() sends a call from the client connection, the
// service turns it into a command of the shared command centre, and the handlers registered there
// decide whether a queue sees it.
class MusicRemoteCommandsTest : public MusicRouterTest {
protected:
    void SetUp() override
    {
        MusicRouterTest::SetUp();
        ASSERT_TRUE(bus.start()) << "dbus-daemon is needed";
        KDRemoteControlReceiver::shared(); // registers its handlers first
        // Service and client use two separately named connections to the same private bus, so a
        // key press travels through the daemon as it would from another program.
        service = std::make_unique<media::MprisService>(bus.connect(QStringLiteral("router-service")),
                                                        media::RemoteCommandCenter::shared());
        ASSERT_TRUE(service->isRegistered());
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("router-client")));
    }
    // The service goes first, so no call from the bus can arrive while the base class takes the
    // queues down.
    void TearDown() override
    {
        service.reset();
        MusicRouterTest::TearDown();
    }
    // Calls one MPRIS player method and answers whether the call succeeded.
    bool press(const char* method)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            media::MprisService::serviceName(), media::MprisService::objectPath(),
            QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromUtf8(method));
        // The service lives in this same thread and answers from its event loop. A blocking call
        // would stop that loop and wait for an answer that cannot come, so the call is
        // asynchronous and the wait below keeps events running.
        QDBusPendingCall pending = client->asyncCall(call, 10000);
        // The wait of 15 seconds is longer than the call's own limit of 10, so a missing answer
        // normally ends as an error reply, which the type check below turns into false.
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 15000))
            return false;
        return pending.reply().type() == QDBusMessage::ReplyMessage;
    }

    // Declared first and so destroyed last, after the service and the client connected to it.
    testsupport::PrivateBus bus;
    std::unique_ptr<media::MprisService> service;
    std::unique_ptr<QDBusConnection> client;
};

} // namespace

TEST_F(MusicRemoteCommandsTest, MediaKeysDriveTheDeviceQueueWhileTheReceiverIsEnabled)
{
    const QList<KDMediaInfoPtr> list = records(3);
    router().playOnRenderer(KDIOSRenderer::shared(), list, 0);
    ASSERT_TRUE(streamer());
    // The scripted streamer is put into the playing state by hand, so that Pause, the first key,
    // has something to change.
    streamer()->setState(KDMusicPlayerStreamer::Playing);
    KDRemoteControlReceiver::shared().setEnabled(true);

    // The steps form one sequence, each starting from what the one before left. Next and Previous
    // end in Loading because a newly loaded record is not moved on by the test. For Stop the state
    // is not looked at.
    struct Step {
        const char* method;
        KDMediaInfoPtr current; // the record playing afterwards, null: nothing loaded
        int state;              // its streamer state, when one is loaded
    };
    const Step steps[] = {
        {"Pause", list[0], KDMusicPlayerStreamer::Paused},
        {"Play", list[0], KDMusicPlayerStreamer::Playing},
        {"PlayPause", list[0], KDMusicPlayerStreamer::Paused},
        {"Next", list[1], KDMusicPlayerStreamer::Loading},
        {"Previous", list[0], KDMusicPlayerStreamer::Loading},
        {"Stop", nullptr, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method);
        // A failed call ends the test here, since the expected records of the later steps would no
        // longer fit.
        ASSERT_TRUE(press(step.method));
        EXPECT_EQ(playing(), step.current);
        if (step.current) {
            EXPECT_EQ(streamer()->state(), step.state);
        }
    }
}

TEST_F(MusicRemoteCommandsTest, CommandsSucceedAndLeaveTheQueueAloneWhileDisabledOrCastOrAVideoShows)
{
    const QList<KDMediaInfoPtr> list = records(3);
    router().playOnRenderer(KDIOSRenderer::shared(), list, 0);
    ASSERT_TRUE(streamer());
    streamer()->setState(KDMusicPlayerStreamer::Playing);
    // The record is compared first, so the state is read only when a streamer exists.
    const auto untouched = [&] { return playing() == list[0] && streamer()->state() == KDMusicPlayerStreamer::Playing; };

    // Disabled: acknowledged and dropped.
    KDRemoteControlReceiver::shared().setEnabled(false);
    for (const char* method : {"Pause", "Next", "Stop"})
        EXPECT_TRUE(press(method)) << method;
    EXPECT_TRUE(untouched());

    // A video player's handler, registered later, answers first.
    KDRemoteControlReceiver::shared().setEnabled(true);
    int videoPresses = 0;
    {
        // Returning true marks the command as handled, which keeps it from the receiver. The
        // handler is removed before the object and the counter that it captures go out of scope.
        QObject video;
        media::RemoteCommandCenter::shared()->nextTrackCommand()->addTarget(&video, [&](const QVariantMap&) {
            ++videoPresses;
            return true;
        });
        EXPECT_TRUE(press("Next"));
        EXPECT_EQ(videoPresses, 1);
        EXPECT_TRUE(untouched());
        media::RemoteCommandCenter::shared()->nextTrackCommand()->removeTarget(&video);
    }

    // The Cast queue current: no queue takes the command.
    router().playOnRenderer(chromecast(), list, 0);
    // Stopping leaves Cast as the current type, so the keys that follow meet a stopped Cast queue.
    // They must not start it, nor fall through to the device or DLNA queue.
    router().stopAllMusicPlayers();
    const qsizetype dlnaItems = KDDLNAMusicConroller::shared().items().size();
    for (const char* method : {"PlayPause", "Next"})
        EXPECT_TRUE(press(method)) << method;
    EXPECT_EQ(playing(), nullptr);
    EXPECT_EQ(KDDLNAMusicConroller::shared().items().size(), dlnaItems);
    EXPECT_EQ(KDChromecastMusicPlayer::shared().state(), KDChromecastMusicPlayer::Stopped);
}
