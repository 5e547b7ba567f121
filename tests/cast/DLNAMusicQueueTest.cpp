// The DLNA renderer music queue and its screen against the tests' renderer on
// the manual clock: which records a queue, an addition or a playlist keeps
// (DLNA servers' only) and the warnings otherwise, with or without the
// renderer's name; a record without an address; the repeat modes at both
// ends of the list and at a track's end; two quick Next presses opening one
// session for the record two on; a renderer that stops eventing still
// letting the next track start after the bounded stop wait; deleting and
// moving records; shuffle keeping the playing track; Stop cancelling a start
// that waits; the keep-alive. The screen: attached only while the
// application is active, the renderer line or "n / count",
// the volume sent once on release, no seek without a duration, Stop pressed
// twice sending one Stop, and screenshots of both forms; from the keyboard,
// every Tab stop with the ring, the volume among them, whose arrows set the
// renderer's volume instead of seeking.
#include "FakeRenderer.h"
#include "RendererTestSupport.h"

#include "cast/KDDLNAMusicConroller.h"
#include "cast/KDDLNAMusicConrollerUI.h"
#include "cast/KDRemoteHelper.h"
#include "model/KNAlertController.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/MusicPlayer2Views.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "support/KeyboardTour.h"

#include <QDir>
#include <QGuiApplication>

using namespace rendertest;

namespace {

using S = KDRemoteHelper::State;
using Items = QList<KDMediaInfoPtr>;

KDMediaInfoPtr track(const QString& name, qint32 location = KDMediaLocationDLNA, bool withAddress = true)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setLocation(location);
    media->setFilename(name + QStringLiteral(".mp3"));
    media->setTitle(name);
    if (withAddress)
        media->setUrl(KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/%1.mp3").arg(name)));
    return media;
}

Items tracks(const QStringList& names)
{
    Items list;
    for (const QString& name : names)
        list.append(track(name));
    return list;
}

// What the queue last told its screen.
class ScreenState : public KDMusicPlayerUIDelegate {
public:
    void setMediaItems(const Items& list, bool) override { items = list; }
    void setCurrentItem(qint64 index, bool) override { current = index; }
    void updateCover(const std::shared_ptr<KDMusicPlayerArtworkLoader>&) override {}
    void updateTimeSlider(qint64 p, qint64 d) override { position = p, duration = d; }
    void showActivityIndicator(bool show) override { busy = show; }
    void updatePlayButton(bool play) override { playSymbol = play; }
    void setRendererName(const QString& n) override { name = n; }
    void setVolume(float v) override { volume = v; }
    Items items;
    qint64 current = -1, position = -2, duration = -2;
    bool busy = false, playSymbol = false;
    QString name;
    float volume = -2;
};

class DLNAMusicQueueTest : public RendererSessionTest {
protected:
    void SetUp() override
    {
        RendererSessionTest::SetUp();
        KDMusicPlayerSettings::resetShared();
        KDDLNAMusicConroller::resetShared();
        ASSERT_TRUE(tv.join());
        tv.setPosition(0, 200);
    }
    void TearDown() override
    {
        KDDLNAMusicConroller::resetShared();
        m_host.reset();
        KDMusicPlayerSettings::resetShared();
        RendererSessionTest::TearDown();
    }
    static KDDLNAMusicConroller& queue() { return KDDLNAMusicConroller::shared(); }
    static bool sessionIs(S state) { return queue().helper() && queue().helper()->state() == state; }
    // The addresses the renderer was given, in order (file names only).
    QStringList sent() const
    {
        QStringList names;
        for (const auto& r : tv.requestsOf(QStringLiteral("SetAVTransportURI")))
            names.append(QUrl(r.arguments.value(QStringLiteral("CurrentURI"))).fileName().chopped(4));
        return names;
    }
    // Starts `list` from `start` and waits until the renderer plays it.
    void play(const Items& list, qint64 start)
    {
        queue().playWithItems(list, start, tv.uuid());
        ASSERT_TRUE(waitFor([] { return sessionIs(S::playing); }));
    }
    // The renderer reaches the end of the track: its next state answer says "STOPPED".
    void endTrack()
    {
        const auto session = queue().helper();
        ASSERT_TRUE(session);
        tv.setState(QStringLiteral("STOPPED"));
        for (int i = 0; i < 8 && session->state() == S::playing; ++i)
            tick();
        ASSERT_NE(session->state(), S::playing);
        tv.setState(QStringLiteral("PLAYING"));
    }
    // Waits for the session of the current record to play, then for answers in flight.
    static void playingAgain() { EXPECT_TRUE(waitFor([] { return sessionIs(S::playing); })); settle(); }
    KNAlertController* alert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }
    void dismissAlert()
    {
        if (KNAlertController* shown = alert())
            shown->performAction(0);
    }

    FakeRenderer tv;
    std::unique_ptr<ScreenHost> m_host = std::make_unique<ScreenHost>();
};

const QString kFullWarning = QStringLiteral(
    "This media file cannot be played by your DLNA renderer. \"Fake TV\" supports playback from DLNA servers only.");
const QString kShortWarning = QStringLiteral("This media file cannot be played by your DLNA renderer.");

} // namespace

TEST_F(DLNAMusicQueueTest, OnlyRecordsOfMediaServersAreQueuedAddedOrPlayedAndTheRestWarns)
{
    const KDMediaInfoPtr a = track(QStringLiteral("A"), KDMediaLocationDocuments), b = track(QStringLiteral("B")),
                         c = track(QStringLiteral("C"), KDMediaLocationSMBHost), d = track(QStringLiteral("D"));
    struct Case {
        const char* name;
        qint64 start;
        KDMediaInfoPtr plays;
    };
    for (const Case& k : {Case{"the start record is kept", 3, d}, Case{"the start record was left out", 0, b}}) {
        SCOPED_TRACE(k.name);
        play({a, b, c, d}, k.start);
        EXPECT_EQ(queue().items(), (Items{b, d}));
        EXPECT_EQ(queue().originalItems(), (Items{b, d}));
        EXPECT_EQ(queue().items().value(queue().current()), k.plays);
        EXPECT_EQ(sent().last(), k.plays->title());
        EXPECT_FALSE(alert());
    }

    // Additions keep the DLNA records, and warn when none remain.
    const KDMediaInfoPtr e = track(QStringLiteral("E"));
    const int addresses = tv.count(QStringLiteral("SetAVTransportURI"));
    queue().addToQueueWithItems({a, e, c});
    EXPECT_EQ(queue().items(), (Items{b, d, e}));
    EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), addresses) << "nothing starts";
    EXPECT_FALSE(alert());
    queue().addToQueueWithItems({a, c});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), kFullWarning);
    dismissAlert();
    EXPECT_EQ(queue().items(), (Items{b, d, e}));

    // Only local records: the warning by the renderer's name, or its first
    // sentence for a renderer the list does not know; nothing is sent.
    for (const auto& [uuid, text] : {std::pair{tv.uuid(), kFullWarning}, {QStringLiteral("uuid:gone"), kShortWarning}}) {
        SCOPED_TRACE(text.toStdString());
        const int before = tv.count(QStringLiteral("SetAVTransportURI"));
        queue().playWithItems({a, c}, 0, uuid);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), QStringLiteral("Warning"));
        EXPECT_EQ(alert()->message(), text);
        dismissAlert();
        EXPECT_TRUE(queue().items().isEmpty());
        EXPECT_FALSE(queue().helper());
        settle();
        EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), before);
    }
    for (const Items& playlist : {Items{a, c}, Items{}}) {
        queue().playlistsDelegatePlayPlaylistWithItems(playlist);
        ASSERT_TRUE(alert()) << "a playlist of " << playlist.size();
        dismissAlert();
    }
}

TEST_F(DLNAMusicQueueTest, ARecordWithoutAnAddressSaysSoAndLeavesThePlaySymbol)
{
    ScreenState screen;
    queue().setUiDelegate(&screen);
    queue().playWithItems({track(QStringLiteral("A"), KDMediaLocationDLNA, false)}, 0, tv.uuid());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), QStringLiteral("Open command failed"));
    EXPECT_FALSE(queue().helper());
    EXPECT_FALSE(screen.busy);
    EXPECT_TRUE(screen.playSymbol);
    EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), 0);
    queue().setUiDelegate(nullptr);
}

TEST_F(DLNAMusicQueueTest, RepeatModesAtBothEndsOfTheListAndAtATracksEnd)
{
    const Items list = tracks({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    struct Case {
        int repeat;
        const char* action;
        qint64 from;
        qint64 to;          // current afterwards
        QString starts;     // the record a new session starts for; empty: none
    };
    const QString none;
    const QList<Case> cases = {
        {0, "next", 2, 2, none},     {1, "next", 2, 0, "A"},    {2, "next", 2, 2, "C"},
        {0, "previous", 0, 0, none}, {1, "previous", 0, 2, "C"}, {2, "previous", 0, 2, "C"},
        {0, "end", 0, 1, "B"},       {0, "end", 2, 2, none},     {1, "end", 2, 0, "A"},
        {2, "end", 1, 1, "B"},       {2, "previous", 1, 0, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("repeat %1, %2 from %3").arg(c.repeat).arg(QLatin1String(c.action)).arg(c.from).toStdString());
        KDMusicPlayerSettings::shared().setRepeat(c.repeat);
        play(list, c.from);
        const int stops = tv.count(QStringLiteral("Stop"));
        const int addresses = tv.count(QStringLiteral("SetAVTransportURI"));
        if (QLatin1String(c.action) == QLatin1String("next"))
            queue().remoteControlNextTrack();
        else if (QLatin1String(c.action) == QLatin1String("previous"))
            queue().remoteControlPreviousTrack();
        else
            endTrack();
        EXPECT_EQ(queue().current(), c.to);
        if (c.starts.isEmpty()) {
            settle();
            EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), addresses);
            // At the list's end a finished track's session is still ended;
            // a refused move leaves the playing session alone.
            EXPECT_EQ(tv.count(QStringLiteral("Stop")), stops + (QLatin1String(c.action) == QLatin1String("end")));
        } else {
            playingAgain();
            EXPECT_EQ(tv.count(QStringLiteral("Stop")), stops + 1);
            EXPECT_EQ(sent().mid(addresses), QStringList{c.starts});
        }
    }
}

TEST_F(DLNAMusicQueueTest, TwoQuickNextPressesSendOneStopAndTheAddressOfTheRecordTwoOn)
{
    const Items list = tracks({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    play(list, 0);
    const int addresses = tv.count(QStringLiteral("SetAVTransportURI"));
    queue().remoteControlNextTrack();
    queue().remoteControlNextTrack();
    EXPECT_TRUE(queue().destroyHelperInProgress());
    EXPECT_TRUE(queue().createHelperAfterDestroy());
    playingAgain();
    EXPECT_EQ(tv.count(QStringLiteral("Stop")), 1);
    EXPECT_EQ(sent().mid(addresses), QStringList{QStringLiteral("C")});
    EXPECT_EQ(queue().current(), 2);
}

TEST_F(DLNAMusicQueueTest, TheNextTrackStartsAfterTheBoundedStopWaitWhenTheRendererStopsEventing)
{
    play(tracks({QStringLiteral("A"), QStringLiteral("B")}), 0);
    // The renderer says it plays, answers Stop and then never reports "STOPPED".
    ASSERT_TRUE(tv.sendState("PLAYING", KDDLNARendererStatePlaying));
    tv.setSlowActions({}, 0);
    queue().next();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Stop")) == 1; }));
    tv.setState(QStringLiteral("PLAYING"));
    settle();
    EXPECT_TRUE(sessionIs(S::deactivating));
    tick(4);
    EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), 1);
    tick(1);
    playingAgain();
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(DLNAMusicQueueTest, DeletingMovingAndShufflingFollowThePlayingRecord)
{
    const Items list = tracks({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    ScreenState screen;
    queue().setUiDelegate(&screen);
    play(list, 1);
    const auto session = queue().helper();

    // A record before the current one: the index follows, the session plays on.
    queue().deleteItem(0);
    EXPECT_EQ(queue().items(), (Items{list[1], list[2], list[3]}));
    EXPECT_EQ(queue().current(), 0);
    EXPECT_EQ(screen.current, 0);
    queue().moveItem(2, 0);
    EXPECT_EQ(queue().items(), (Items{list[3], list[1], list[2]}));
    EXPECT_EQ(queue().originalItems(), queue().items());
    EXPECT_EQ(queue().current(), 1);

    // Shuffle on: the playing record leads; off: the given order, same record.
    queue().toggleShuffle();
    EXPECT_TRUE(KDMusicPlayerSettings::shared().shuffle());
    EXPECT_EQ(queue().current(), 0);
    EXPECT_EQ(queue().items().first(), list[1]);
    EXPECT_EQ(screen.items, queue().items());
    queue().toggleShuffle();
    EXPECT_EQ(queue().items(), (Items{list[3], list[1], list[2]}));
    EXPECT_EQ(queue().current(), 1);
    EXPECT_EQ(queue().helper(), session);
    EXPECT_EQ(tv.count(QStringLiteral("Stop")), 0) << "none of this touches the session";

    // The playing record: its follower starts once the old session stopped.
    queue().deleteItem(1);
    EXPECT_EQ(queue().items(), (Items{list[3], list[2]}));
    EXPECT_EQ(queue().current(), 1);
    EXPECT_TRUE(queue().createHelperAfterDestroy());
    playingAgain();
    EXPECT_EQ(tv.count(QStringLiteral("Stop")), 1);
    EXPECT_EQ(sent().last(), QStringLiteral("C"));
    // The last one playing: the new last record starts.
    queue().deleteItem(1);
    playingAgain();
    EXPECT_EQ(queue().current(), 0);
    EXPECT_EQ(sent().last(), QStringLiteral("D"));
    queue().setUiDelegate(nullptr);
}

TEST_F(DLNAMusicQueueTest, PlaylistsReplaceThePlayingQueueWithoutWaitingAndSetShuffle)
{
    const Items list = tracks({QStringLiteral("A"), QStringLiteral("B")});
    KDMusicPlayerSettings::shared().setShuffle(true);
    play(list, 0);
    const auto old = queue().helper();

    const Items playlist = tracks({QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R")});
    queue().playlistsDelegatePlayPlaylistWithItems(playlist);
    EXPECT_EQ(old->state(), S::deactivating);
    EXPECT_NE(queue().helper(), old) << "started without waiting for the old session";
    EXPECT_FALSE(KDMusicPlayerSettings::shared().shuffle());
    EXPECT_EQ(queue().items(), playlist);
    playingAgain();
    EXPECT_EQ(sent().last(), QStringLiteral("P"));

    // Shuffled, partly local: the leading record is always a DLNA one.
    for (int round = 0; round < 6; ++round) {
        Items mixed = tracks({QStringLiteral("X"), QStringLiteral("Y")});
        mixed.insert(1, track(QStringLiteral("L"), KDMediaLocationDocuments));
        queue().playlistsDelegateShufflePlaylistWithItems(mixed);
        EXPECT_TRUE(KDMusicPlayerSettings::shared().shuffle());
        EXPECT_EQ(queue().items().size(), 2);
        EXPECT_EQ(queue().current(), 0);
        EXPECT_EQ(queue().items().first()->location(), KDMediaLocationDLNA);
    }
    playingAgain();

    // Play from a list at a record: the kept index of that record.
    KDMusicPlayerSettings::shared().setShuffle(false);
    const Items songs = {track(QStringLiteral("L"), KDMediaLocationDocuments), track(QStringLiteral("M")), track(QStringLiteral("N"))};
    queue().playlistsDelegatePlayItems(songs, 2);
    EXPECT_EQ(queue().current(), 1);
    EXPECT_EQ(queue().playlistsDelegateMediaList(), (Items{songs[1], songs[2]}));
    playingAgain();
    EXPECT_EQ(sent().last(), QStringLiteral("N"));
}

TEST_F(DLNAMusicQueueTest, StopCancelsAWaitingStartAndTheKeepAliveFollowsPlayback)
{
    queue().togglePlayPause();
    EXPECT_FALSE(queue().holdsKeepAlive()) << "an empty queue takes no handle";

    play(tracks({QStringLiteral("A"), QStringLiteral("B")}), 0);
    EXPECT_TRUE(queue().holdsKeepAlive());
    queue().togglePlayPause();
    ASSERT_TRUE(waitFor([] { return sessionIs(S::paused); }));
    EXPECT_FALSE(queue().holdsKeepAlive());
    queue().togglePlayPause();
    ASSERT_TRUE(waitFor([] { return sessionIs(S::playing); }));
    EXPECT_TRUE(queue().holdsKeepAlive());

    // Next, then Stop before the old session ended: nothing starts afterwards.
    queue().next();
    queue().stop();
    EXPECT_FALSE(queue().holdsKeepAlive());
    ASSERT_TRUE(waitFor([] { return !queue().helper(); }));
    settle();
    EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), 1);
    EXPECT_EQ(queue().current(), 1);
    // Play starts the current record again.
    queue().togglePlayPause();
    playingAgain();
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(DLNAMusicQueueTest, TheScreenNamesTheRendererSendsTheVolumeOnceAndSeeksOnlyWithADuration)
{
    const Items list = tracks({QStringLiteral("First Song"), QStringLiteral("Second Song")});
    tv.setVolume(25);
    queue().playWithItems(list, 0, tv.uuid());
    auto* screen = new KDDLNAMusicConrollerUI;
    ASSERT_TRUE(m_host->root->presentViewController(screen, false));
    QCoreApplication::processEvents();
    EXPECT_EQ(queue().uiDelegate(), screen);
    EXPECT_TRUE(screen->rendererLabel()->isVisible());
    EXPECT_EQ(screen->rendererLabel()->text(), QStringLiteral("is playing on Fake TV"));
    EXPECT_TRUE(screen->stopButton()->isVisible());
    ASSERT_TRUE(screen->customVolumeSlider());
    EXPECT_TRUE(waitFor([&] { return screen->customVolumeSlider()->isEnabled() && screen->customVolumeSlider()->value() == 25; }));
    ASSERT_TRUE(waitFor([] { return sessionIs(S::playing); }));

    // Attached only while the application is active; back, it catches up.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(queue().uiDelegate(), nullptr);
    queue().playItem(1);
    EXPECT_EQ(screen->current(), 0);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(queue().uiDelegate(), screen);
    EXPECT_EQ(screen->current(), 1);
    queue().playItem(0);
    ASSERT_TRUE(waitFor([] { return sessionIs(S::playing) && queue().current() == 0; }));
    EXPECT_EQ(screen->current(), 0);
    tv.setPosition(0, 200);

    // Before the renderer told a duration no seek goes out; after, the share of it.
    screen->onSeek(50);
    tick(6);
    EXPECT_EQ(tv.count(QStringLiteral("Seek")), 0);
    ASSERT_EQ(queue().helper()->duration(), 200);
    screen->onSeek(45.5f);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Seek")) == 1; }));
    EXPECT_EQ(tv.requestsOf(QStringLiteral("Seek")).first().arguments.value(QStringLiteral("Target")), QStringLiteral("0:01:31"));

    // The volume slider reports once, when released.
    screen->customVolumeSlider()->setValue(37);
    emit screen->customVolumeSlider()->touchUp(true);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("SetVolume")) == 1; }));
    settle();
    EXPECT_EQ(tv.count(QStringLiteral("SetVolume")), 1);
    EXPECT_EQ(tv.requestsOf(QStringLiteral("SetVolume")).first().arguments.value(QStringLiteral("DesiredVolume")), QStringLiteral("37"));

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(m_host->window.widget()->grab().toImage().save(folder + QStringLiteral("/dlna-music-screen.png")));

    // Stop twice while the renderer is still ending the first: one Stop.
    ASSERT_TRUE(tv.sendState("PLAYING", KDDLNARendererStatePlaying));
    const int stops = tv.count(QStringLiteral("Stop"));
    screen->onStop();
    screen->onStop();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Stop")) == stops + 1; }));
    settle();
    EXPECT_EQ(tv.count(QStringLiteral("Stop")), stops + 1);
    ASSERT_TRUE(tv.sendState("STOPPED", KDDLNARendererStateStopped));
    EXPECT_FALSE(queue().helper());
    EXPECT_EQ(KDMusicPlayerUITemplate::imageName(screen->playButton()), QStringLiteral("MusicPlayer/Controls/Play"));

    // A renderer the list does not know: no renderer line, the queue position instead.
    queue().playWithItems(list, 1, QStringLiteral("uuid:unknown"));
    settle();
    EXPECT_FALSE(screen->rendererLabel()->isVisible());
    EXPECT_TRUE(screen->songNumberLabel()->isVisible());
    EXPECT_EQ(screen->songNumberLabel()->text(), QStringLiteral("2 / 2"));
    waitFor([&] { return alert() != nullptr; }, 3000); // the address goes nowhere
    dismissAlert();
    EXPECT_TRUE(m_host->window.widget()->grab().toImage().save(folder + QStringLiteral("/dlna-music-screen-unknown-renderer.png")));

    // Going away lets the queue go; the renderer is left alone.
    m_host->root->dismissViewController();
    QCoreApplication::processEvents();
    EXPECT_EQ(queue().uiDelegate(), nullptr);
}

TEST_F(DLNAMusicQueueTest, TheScreensVolumeAndEveryTabStopFromTheKeyboard)
{
    QWidget* w = m_host->window.widget();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    tv.setVolume(25);
    play(tracks({QStringLiteral("First Song"), QStringLiteral("Second Song")}), 0);
    auto* screen = new KDDLNAMusicConrollerUI;
    ASSERT_TRUE(m_host->root->presentViewController(screen, false));
    QCoreApplication::processEvents();
    ui::Slider* volume = screen->customVolumeSlider();
    ASSERT_TRUE(volume);
    ASSERT_TRUE(waitFor([&] { return volume->isEnabled() && volume->value() == 25; }));
    tick(2); // the length is known: Left would seek

    // Every stop shows the ring; the volume is one of them.
    const QList<QWidget*> stops = testsupport::tabStops(w);
    EXPECT_TRUE(stops.contains(volume));
    for (QWidget* stop : stops) {
        ASSERT_TRUE(testsupport::tabTo(w, stop));
        EXPECT_TRUE(testsupport::showsRing(stop)) << stop->metaObject()->className() << " "
                                                  << stop->toolTip().toStdString();
    }

    // Its arrows set the renderer's volume, once each, and seek nothing.
    ASSERT_TRUE(testsupport::tabTo(w, volume));
    testsupport::pressKey(w, Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("SetVolume")) == 1; }));
    testsupport::pressKey(w, Qt::Key_Left);
    testsupport::pressKey(w, Qt::Key_Left);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("SetVolume")) == 3; }));
    QStringList sentVolumes;
    for (const auto& r : tv.requestsOf(QStringLiteral("SetVolume")))
        sentVolumes << r.arguments.value(QStringLiteral("DesiredVolume"));
    EXPECT_EQ(sentVolumes, (QStringList{QStringLiteral("30"), QStringLiteral("25"), QStringLiteral("20")}));
    settle();
    EXPECT_EQ(tv.count(QStringLiteral("Seek")), 0);
    EXPECT_EQ(w->focusWidget(), volume);
}

TEST_F(DLNAMusicQueueTest, APauseThatFailsAfterTheScreenClosedIsLoggedNotShown)
{
    const Items list = tracks({QStringLiteral("First Song"), QStringLiteral("Second Song")});
    play(list, 0);
    auto* screen = new KDDLNAMusicConrollerUI;
    ASSERT_TRUE(m_host->root->presentViewController(screen, false));
    QCoreApplication::processEvents();

    // The renderer hangs on Pause, then refuses it; the screen closes first.
    WarningLog log;
    tv.setSlowActions({QStringLiteral("Pause")}, 700);
    tv.setFailing({QStringLiteral("Pause")});
    screen->playButton()->click();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Pause")) == 1; }));
    m_host->root->dismissViewController();
    QCoreApplication::processEvents();
    ASSERT_EQ(m_host->root->presentedViewController(), nullptr);
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Pause command failed")) || alert(); }, 3000));
    settle();
    EXPECT_EQ(alert(), nullptr) << "the failure of a closed screen's Pause was shown";
    EXPECT_TRUE(log.contains(QStringLiteral("Pause command failed")));
    dismissAlert();
    EXPECT_TRUE(sessionIs(S::playing)) << "the music goes on";

    // A Pause sent with no screen open (a media key) still says when it fails.
    tv.setSlowActions({}, 0);
    queue().remoteControlTogglePlayPause();
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->message(), QStringLiteral("Pause command failed"));
    dismissAlert();

    // And so does one sent from an open screen.
    screen = new KDDLNAMusicConrollerUI;
    ASSERT_TRUE(m_host->root->presentViewController(screen, false));
    QCoreApplication::processEvents();
    screen->playButton()->click();
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->message(), QStringLiteral("Pause command failed"));
    dismissAlert();
    tv.setFailing({});
}
