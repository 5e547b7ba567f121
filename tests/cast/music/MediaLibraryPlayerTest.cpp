// The media-library player over the system music player: library songs of
// an indexed music folder (ffmpeg-made mp3s) play in order on Qt Multimedia,
// records that are no library songs (or whose file left the library) are
// skipped, the music settings map onto the system player's repeat and shuffle
// modes, the current entry follows the system player's now-playing item, the
// screen gets the whole state on attach and nothing while detached, seek and
// play/pause act on the system player, and the system player answers the
// media keys itself while it plays.
#include "player/music/MusicQueueSupport.h"

#include "access/local/KDiTunesMusicURL.h"
#include "access/local/KDLocalURL.h"
#include "cast/KDIOSRenderer.h"
#include "model/KNUtils.h"
#include "platform/library/MediaFixtures.h"
#include "platform/library/MediaLibrary.h"
#include "platform/library/SystemMusicPlayer.h"
#include "platform/media/RemoteCommands.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "player/music/KDiTunesMusicPlayer.h"
#include "player/music/KDiTunesMusicPlayerUI.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using library::SystemMusicPlayer;
using musictest::RecordingScreen;

namespace {

constexpr int kTimeout = 20000;

// The music folder, made once per process: four one-second songs and one of
// 240 seconds.
const QString& musicFolder()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        bool ok = true;
        for (const char* name : {"a", "b", "c", "d"})
            ok = ok && fixtures::makeSong(dir.filePath(QStringLiteral("Music/%1.mp3").arg(QLatin1String(name))),
                                          {QString::fromLatin1(name), "Ann", "Album", {}});
        ok = ok && fixtures::runFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=240:sample_rate=8000", "-b:a",
                                        "16k", "-metadata", "title=long", dir.filePath("Music/long.mp3")});
        return ok;
    }();
    static const QString path = made ? dir.filePath(QStringLiteral("Music")) : QString();
    return path;
}

// A record of the library song with that title.
KDMediaInfoPtr song(const QString& title)
{
    for (const library::MediaItemPtr& item : library::MediaLibrary::shared()->items()) {
        if (item->title != title)
            continue;
        auto record = std::make_shared<KDMediaInfo>();
        record->setType(KDMediaTypeMusic);
        record->setLocation(KDMediaLocationLibrary);
        record->setTitle(title);
        record->setUrl(KDiTunesMusicURL::initWithITunesID(item->persistentID));
        return record;
    }
    return nullptr;
}

KDMediaInfoPtr documentsRecord(const QString& name)
{
    auto record = std::make_shared<KDMediaInfo>();
    record->setType(KDMediaTypeMusic);
    record->setLocation(KDMediaLocationDocuments);
    record->setFilename(name);
    record->setUrl(KDLocalURL::initWithFilePath(name));
    return record;
}

class MediaLibraryPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(musicFolder().isEmpty()) << "ffmpeg could not make the songs";
        home = std::make_unique<testsupport::TestHome>();
        KDMusicPlayerSettings::resetShared();
        library::MediaLibrary::setSharedRoots(musicFolder(), QString());
        KDiTunesMusicPlayer::resetShared();
    }
    void TearDown() override
    {
        KDiTunesMusicPlayer::resetShared();
        system()->setQueue({});
        system()->setRepeatMode(SystemMusicPlayer::RepeatNone);
        system()->setShuffleMode(SystemMusicPlayer::ShuffleOff);
        system()->setCurrentPlaybackRate(1.0f);
        library::MediaLibrary::resetShared();
        KDMusicPlayerSettings::resetShared();
        home.reset();
    }

    static KDiTunesMusicPlayer& player() { return KDiTunesMusicPlayer::shared(); }
    static SystemMusicPlayer* system() { return SystemMusicPlayer::shared(); }
    static QList<KDMediaInfoPtr> entryRecords()
    {
        QList<KDMediaInfoPtr> list;
        for (const auto& entry : player().items())
            list << entry->media();
        return list;
    }
    static QStringList queuedTitles()
    {
        QStringList titles;
        for (const library::MediaItemPtr& item : system()->queue())
            titles << item->title;
        return titles;
    }

    std::unique_ptr<testsupport::TestHome> home;
};

} // namespace

TEST_F(MediaLibraryPlayerTest, PlaysTheLibrarySongsInOrderSkippingOthersAndStartsAtTheChosenOne)
{
    const KDMediaInfoPtr a = song("a"), b = song("b"), c = song("c");
    ASSERT_TRUE(a && b && c);
    // A song whose file left the library after its row was made.
    auto gone = std::make_shared<KDMediaInfo>();
    gone->setType(KDMediaTypeMusic);
    gone->setLocation(KDMediaLocationLibrary);
    gone->setUrl(KDiTunesMusicURL::initWithITunesID(987654321));
    const KDMediaInfoPtr local = documentsRecord("x.mp3");

    struct Case {
        const char* name;
        QList<KDMediaInfoPtr> list;
        qint64 start;
        QList<KDMediaInfoPtr> entries;
        qint64 current;
    };
    const QList<Case> cases = {
        {"in order", {a, b, c}, 1, {a, b, c}, 1},
        {"others skipped", {a, local, gone, b}, 3, {a, b}, 1},
        {"start not a song", {a, local, b}, 1, {a, b}, 0},
        {"start beyond", {a, b}, 7, {a, b}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player().play(c.list, c.start);
        EXPECT_EQ(entryRecords(), c.entries);
        EXPECT_EQ(player().current(), c.current);
        ASSERT_EQ(system()->queue().size(), c.entries.size());
        for (qsizetype i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(system()->queue().at(i), player().items().at(i)->song()) << "the very library items are queued";
        EXPECT_EQ(system()->nowPlayingItem(), player().items().at(c.current)->song());
        EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Playing);
        EXPECT_TRUE(player().progressTimerRunning());
    }

    // The system player really plays the start song.
    player().play({a, b}, 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return system()->currentPlaybackTime() > 0.1; }, kTimeout))
        << "the system player never moved past the start";
    EXPECT_EQ(system()->nowPlayingItem()->title, "b");

    // A list without a playable song stops the system player and empties the
    // queue; the screen keeps the list it shows.
    RecordingScreen screen;
    player().setUiDelegate(&screen);
    player().refreshScreen();
    const QList<KDMediaInfoPtr> shown = screen.shown;
    player().play({local, gone}, 0);
    EXPECT_TRUE(player().items().isEmpty());
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Stopped);
    EXPECT_FALSE(player().progressTimerRunning());
    EXPECT_EQ(screen.cover, nullptr);
    EXPECT_EQ(screen.shown, shown);
}

TEST_F(MediaLibraryPlayerTest, RepeatAndShuffleSettingsMapOntoTheSystemPlayer)
{
    const QList<KDMediaInfoPtr> list = {song("a"), song("b"), song("c")};
    KDiTunesMusicPlayerUI screen;
    screen.view();
    // onRepeat: the setting cycles 0 -> 1 -> 2 -> 0, the system mode none -> all -> one -> none.
    player().play(list, 0);
    EXPECT_EQ(system()->repeatMode(), SystemMusicPlayer::RepeatNone);
    for (const auto& [setting, mode] : {std::pair{1, SystemMusicPlayer::RepeatAll}, {2, SystemMusicPlayer::RepeatOne},
                                        {0, SystemMusicPlayer::RepeatNone}}) {
        screen.onRepeat();
        EXPECT_EQ(KDMusicPlayerSettings::shared().repeat(), setting);
        EXPECT_EQ(system()->repeatMode(), mode);
    }
    // A stored value out of range reads as no repeat.
    KDMusicPlayerSettings::shared().setRepeat(7);
    player().applyRepeatMode();
    EXPECT_EQ(system()->repeatMode(), SystemMusicPlayer::RepeatNone);

    screen.onShuffle();
    EXPECT_TRUE(KDMusicPlayerSettings::shared().shuffle());
    EXPECT_EQ(system()->shuffleMode(), SystemMusicPlayer::ShuffleSongs);
    screen.onShuffle();
    EXPECT_EQ(system()->shuffleMode(), SystemMusicPlayer::ShuffleOff);

    // A start under shuffle and repeat one: the chosen song plays first.
    KDMusicPlayerSettings::shared().setShuffle(true);
    KDMusicPlayerSettings::shared().setRepeat(2);
    player().play(list, 2);
    EXPECT_EQ(system()->shuffleMode(), SystemMusicPlayer::ShuffleSongs);
    EXPECT_EQ(system()->repeatMode(), SystemMusicPlayer::RepeatOne);
    EXPECT_EQ(system()->nowPlayingItem()->title, "c");
}

TEST_F(MediaLibraryPlayerTest, TheCurrentEntryFollowsTheSystemPlayersNowPlayingItem)
{
    const QList<KDMediaInfoPtr> list = {song("a"), song("b"), song("c")};
    RecordingScreen screen;
    player().setUiDelegate(&screen);
    player().play(list, 0);
    EXPECT_EQ(screen.shown, list);
    EXPECT_EQ(screen.current, 0);

    // The system player moves on by itself at the end of a song.
    ASSERT_TRUE(QTest::qWaitFor([] { return player().current() == 1; }, kTimeout))
        << "the current entry stayed at " << player().current();
    EXPECT_EQ(screen.current, 1);

    // Row choices: the current one and rows at or past the end do nothing.
    const int covers = screen.covers;
    player().playItemAtIndex(1);
    player().playItemAtIndex(3);
    EXPECT_EQ(screen.covers, covers);
    EXPECT_EQ(system()->nowPlayingItem(), player().items().at(1)->song());
    player().playItemAtIndex(2);
    EXPECT_EQ(system()->nowPlayingItem(), player().items().at(2)->song());
    EXPECT_EQ(screen.current, 2);

    // Something the entries do not hold (the same file looked up again is
    // another object) leaves the current entry alone.
    const library::MediaItemPtr other =
        library::MediaLibrary::shared()->itemWithPersistentID(player().items().at(0)->song()->persistentID);
    system()->setQueue({other});
    EXPECT_EQ(player().current(), 2);

    // The last song ending stops the system player, the play button shows play.
    player().play(list, 2);
    ASSERT_TRUE(QTest::qWaitFor([] { return system()->playbackState() == SystemMusicPlayer::Stopped; }, kTimeout))
        << "the system player did not stop after the last song";
    EXPECT_TRUE(screen.playSymbol);
    EXPECT_FALSE(player().progressTimerRunning());
}

TEST_F(MediaLibraryPlayerTest, SeekAndPlayPauseActOnTheSystemPlayer)
{
    KDiTunesMusicPlayerUI screen;
    screen.view();
    // No now-playing item: ignored.
    screen.onSeek(50);
    EXPECT_EQ(system()->currentPlaybackTime(), 0);

    player().play({song("long")}, 0);
    ASSERT_EQ(system()->nowPlayingItem()->playbackDuration >= 239, true);
    ASSERT_TRUE(QTest::qWaitFor([] { return system()->currentPlaybackTime() > 0; }, kTimeout))
        << "the long song never started";
    screen.onSeek(50);
    // 50 of the slider's 100 is the middle of 240 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return system()->currentPlaybackTime() >= 119.5 && system()->currentPlaybackTime() < 125; }, kTimeout))
        << "the seek ended at " << system()->currentPlaybackTime();

    // A rate above 0.5 pauses; exactly 0.5 plays.
    screen.onPlay();
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Paused);
    EXPECT_EQ(system()->currentPlaybackRate(), 0.0f);
    screen.onPlay();
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Playing);
    system()->setCurrentPlaybackRate(0.5f);
    screen.onPlay();
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Playing);
    const double before = system()->currentPlaybackTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return system()->currentPlaybackTime() > before + 0.2; }, kTimeout))
        << "playback at half rate did not move on from " << before;
}

TEST_F(MediaLibraryPlayerTest, ADetachedScreenGetsNothingAndTheFullStateOnReturn)
{
    ui::Window window;
    auto* root = new ui::ViewController;
    window.setRootViewController(root);
    window.widget()->resize(1024, 768);
    ui::Application::setKeyWindow(&window);
    const QList<KDMediaInfoPtr> list = {song("a"), song("b")};
    player().play(list, 0);

    auto* screen = new KDiTunesMusicPlayerUI;
    ASSERT_TRUE(root->presentViewController(screen, false));
    EXPECT_EQ(player().uiDelegate(), screen);
    EXPECT_EQ(screen->items(), list);
    EXPECT_EQ(screen->current(), 0);
    EXPECT_FALSE(screen->playlistsButton()->isVisibleTo(screen->view()));

    screen->applicationWillResignActive();
    EXPECT_EQ(player().uiDelegate(), nullptr);
    // Only the timer follows the state: it still runs while the song plays.
    EXPECT_TRUE(player().progressTimerRunning());
    player().playItemAtIndex(1);
    EXPECT_EQ(screen->current(), 0) << "no screen calls while detached";

    screen->applicationDidBecomeActive();
    EXPECT_EQ(screen->current(), 1);
    root->dismissViewControllerAnimated(false);
    EXPECT_EQ(player().uiDelegate(), nullptr);
    ui::Application::setKeyWindow(nullptr);
}

TEST_F(MediaLibraryPlayerTest, TheSystemPlayerAnswersMediaKeysWhileItPlaysAndTheRoutedOnesChangeNothing)
{
    KDRemoteControlReceiver::shared().setEnabled(true);
    KDMusicPlayerUtils::shared().reset();
    media::RemoteCommandCenter* center = media::RemoteCommandCenter::shared();

    KDMusicPlayerUtils::shared().playOnRenderer(KDIOSRenderer::shared(), {song("a"), song("b"), song("c")}, 0);
    ASSERT_EQ(KDMusicPlayerUtils::shared().currentType(), KDMusicPlayerTypeMediaLibrary);
    ASSERT_EQ(system()->playbackState(), SystemMusicPlayer::Playing);
    ASSERT_TRUE(media::NowPlayingInfoCenter::shared()->nowPlayingInfo());
    EXPECT_EQ(media::NowPlayingInfoCenter::shared()->nowPlayingInfo()->value("title"), "a");

    // The routed commands reach the media-library player, which does nothing.
    KDMusicPlayerUtils::shared().remoteControlPause();
    KDMusicPlayerUtils::shared().remoteControlNextTrack();
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Playing);
    EXPECT_EQ(player().current(), 0);

    // It takes no additions.
    KDMusicPlayerUtils::shared().addToCurrentPlayer({song("d")});
    EXPECT_EQ(player().items().size(), 3);

    // The media keys reach the system player ahead of the receiver.
    EXPECT_TRUE(center->pauseCommand()->fire());
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Paused);
    EXPECT_TRUE(center->togglePlayPauseCommand()->fire());
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Playing);
    EXPECT_TRUE(center->nextTrackCommand()->fire());
    EXPECT_EQ(player().current(), 1);
    EXPECT_EQ(media::NowPlayingInfoCenter::shared()->nowPlayingInfo()->value("title"), "b");

    // Stopped by the router (a video starts): the keys and the now-playing
    // information are let go.
    KDMusicPlayerUtils::shared().stopAllMusicPlayers();
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Stopped);
    EXPECT_FALSE(media::NowPlayingInfoCenter::shared()->nowPlayingInfo());
    EXPECT_TRUE(center->playCommand()->fire()) << "the receiver answers";
    EXPECT_EQ(system()->playbackState(), SystemMusicPlayer::Stopped);
    KDRemoteControlReceiver::shared().setEnabled(false);
    KDMusicPlayerUtils::shared().reset();
}
