/*
 * Drives the music commands and checks what they leave behind: the queue on this device, on a DLNA
 * renderer or on a Chromecast, the record being played, the screen on top and the history. A
 * command gets a list and a start index, or a folder name, and the current renderer in
 * KDRenderersList decides where the records go. Players, renderers and history are process-wide
 * singletons, so the fixture resets them around each test. A scripted streamer stands in for real
 * playback, which lets most records name files that do not exist; the folder tests write real
 * files under the test home's documents.
 */
#include "cast/KDChromecastMusicPlayer.h"
#include "access/local/KDiDocumentURL.h"
#include "access/local/KDLocalURL.h"
#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNAMusicConroller.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAlertController.h"
#include "model/KNAnalytics.h"
#include "model/KNMediaFormats.h"
#include "model/KNUtils.h"
#include "player/music/MusicQueueSupport.h"
#include "platform/foundation/FileSystemPaths.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDiTunesMusicPlayer.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUI.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "player/music/KDPlayMusicFolderCommand.h"
#include "settings/KDGeneralSettings.h"
#include "support/AnalyticsLog.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one name serves as file name, title and relative path. No file is created for it, so such
// records suit queue checks but not the folder collector.
KDMediaInfoPtr song(const QString& name)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setLocation(KDMediaLocationDocuments);
    media->setFilename(name);
    media->setTitle(name);
    media->setUrl(KDLocalURL::initWithFilePath(name));
    return media;
}

// Names run from song0.mp3 upwards. Each call makes new records, and the queue checks compare
// pointers, so song0.mp3 from one call differs from song0.mp3 of another.
QList<KDMediaInfoPtr> songs(int count)
{
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < count; ++i)
        list.append(song(QStringLiteral("song%1.mp3").arg(i)));
    return list;
}

// Creates the parent folders too, so tests can pass nested paths directly. The result of mkpath is
// not looked at because opening the file fails anyway when its folder is not there.
bool touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

class MusicCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KNAnalytics::configure();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDGeneralSettings::resetShared();
        // With saving switched on, an empty history later means that the command wrote nothing,
        // not that saving was off.
        KDGeneralSettings::shared().setSaveHistory(true);
        resetQueues();
        // Must be in place before a command starts playback on this device, because the player
        // gets its streamer from this factory. The streamer keeps the item it was made with, which
        // playing() reads back.
        KDMusicPlayer::setStreamerFactory([](const KDMediaInfoPtr& item, qint64 startTime, bool native) {
            return new musictest::ScriptedStreamer(item, startTime, native);
        });
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    void TearDown() override
    {
        // Alerts may have opened windows of their own, and these are deleted here. The fixture's
        // window is a member, not a heap object, so deleting it in this loop would destroy it
        // twice.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        // No event loop runs between tests, so objects waiting in deleteLater are destroyed now,
        // while the key window and the singletons they may refer to are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        resetQueues();
        // Comes after resetQueues, so the players that took their streamers from the factory are
        // dropped first.
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
    }
    // Called from both SetUp and TearDown, so a test neither inherits a queue nor leaves one
    // behind. KDMusicPlayerUtils is reset as well because it remembers which renderer the last
    // queue belongs to.
    static void resetQueues()
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDDLNAMusicConroller::resetShared();
        KDChromecastMusicPlayer::resetShared();
        KDiTunesMusicPlayer::resetShared();
        KDMusicPlayerUtils::shared().reset();
    }

    // Adding comes first: a current renderer that is not among the known ones counts as gone, and
    // commands then give up.
    void makeCurrent(const KDRendererPtr& renderer)
    {
        KDRenderersList::shared().addRenderer(renderer);
        KDRenderersList::shared().setCurrentRenderer(renderer);
    }
    // The device queue's records in the order given, none before it is made.
    static QList<KDMediaInfoPtr> deviceQueue()
    {
        return KDMusicPlayer::exists() ? KDMusicPlayer::shared().originalItems() : QList<KDMediaInfoPtr>();
    }
    // The record the device queue's streamer plays.
    static KDMediaInfoPtr playing()
    {
        // Null has two meanings here: no device player has been made yet, or there is one without
        // a streamer, as after the queue has moved to a renderer.
        KDMusicPlayerStreamer* streamer = KDMusicPlayer::exists() ? KDMusicPlayer::shared().streamer() : nullptr;
        return streamer ? streamer->currentItem() : nullptr;
    }
    // Covers this device, DLNA and Chromecast. The media-library player is not asked, so a queue
    // there would go unnoticed.
    static bool nothingQueued()
    {
        return deviceQueue().isEmpty() && KDDLNAMusicConroller::shared().items().isEmpty() &&
               KDChromecastMusicPlayer::shared().musicList().isEmpty();
    }
    // The music screen on top of the window, if one is.
    static bool musicScreenShown() { return qobject_cast<KDMusicPlayerUI*>(KNUtils::topViewController()); }
    // Null when the top screen is something other than an alert, so callers check the pointer
    // before reading the title or message.
    KNAlertController* alert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }
    QString documents() const { return home.documents(); }

    // Members are destroyed in reverse order, so the test home, declared first, outlives the
    // window.
    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
};

} // namespace

TEST_F(MusicCommandsTest, CommandsAreNamedAndTypedAndRenamedByTheirFlag)
{
    struct Case {
        std::shared_ptr<KDCommand> command;
        qint32 type;
        const char* name;
    };
    const QList<Case> cases = {
        {std::make_shared<KDMusicPlayerCommand>(), KDCommandTypePlayList, "Play"},
        {KDMusicPlayerCommand::playOneCommand(), KDCommandTypePlayList, "Play Selected Item"},
        {std::make_shared<KDAddToMusicPlayerCommand>(), KDCommandTypePlayList, "Add All To Playback Queue"},
        {KDAddToMusicPlayerCommand::addOneCommand(), KDCommandTypePlayList, "Add To Playback Queue"},
        {KDPlayMusicFolderCommand::commandWithFolder(QStringLiteral("A")), KDCommandTypeExecute, "Play Folder"},
        {KDPlayMusicFolderCommand::addFolderCommand(QStringLiteral("A")), KDCommandTypeExecute,
         "Add Folder To Playback Queue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command->type(), c.type) << c.name;
        EXPECT_EQ(c.command->name(), QString::fromUtf8(c.name));
    }
    // The name is worked out from the flag when asked for, not fixed by the factory method: once
    // setPlayOne(false) is called, "Play Selected Item" reads "Play".
    auto one = KDMusicPlayerCommand::playOneCommand();
    one->setPlayOne(false);
    EXPECT_EQ(one->name(), QStringLiteral("Play"));
    auto addOne = KDAddToMusicPlayerCommand::addOneCommand();
    addOne->setAddOne(false);
    EXPECT_EQ(addOne->name(), QStringLiteral("Add All To Playback Queue"));
    auto folder = KDPlayMusicFolderCommand::addFolderCommand(QStringLiteral("A"));
    EXPECT_TRUE(folder->addFolder());
    EXPECT_EQ(folder->folder(), QStringLiteral("A"));
}

TEST_F(MusicCommandsTest, PlayHandsTheListFromTheTappedRecordToTheCurrentTargetAndKeepsItInHistory)
{
    const QList<KDMediaInfoPtr> list = songs(9);
    // No renderer has been made current, so the target is this device. The index only picks the
    // start: all nine records are queued, and records 0 to 3 stay in front of the playing one.
    KDMusicPlayerCommand().playMediaArray(list, 4);

    EXPECT_EQ(deviceQueue(), list);
    EXPECT_EQ(playing(), list[4]);
    EXPECT_TRUE(musicScreenShown());
    EXPECT_EQ(KDMusicPlayerUtils::shared().currentRenderer(), KDRenderersList::shared().currentRenderer());
    // value(0) yields a null record on an empty history, so the check fails cleanly where
    // operator[] would go out of bounds. The newest entry comes first.
    EXPECT_EQ(KDHistory::shared().allHistory().value(0), list[4]);
    // The whole list is compared, so an extra, repeated or reordered event fails too.
    EXPECT_EQ(loggedEventNames(), (QStringList{QStringLiteral("kd_play_music_on_device_local_documents"),
                                               QStringLiteral("kd_play_music_show_current_player")}));

    // Play Selected Item: the queue holds the one record.
    KDMusicPlayerCommand::playOneCommand()->playMediaArray(list, 6);
    EXPECT_EQ(deviceQueue(), QList<KDMediaInfoPtr>{list[6]});
    EXPECT_EQ(playing(), list[6]);
    EXPECT_EQ(KDHistory::shared().allHistory().value(0), list[6]);

    // Rows loaded later join the queue, except for the one-record command.
    const QList<KDMediaInfoPtr> more = songs(2);
    KDMusicPlayerCommand().addToMediaArray(more);
    EXPECT_EQ(deviceQueue(), (QList<KDMediaInfoPtr>{list[6], more[0], more[1]}));
    EXPECT_EQ(playing(), list[6]) << "additions do not interrupt";
    // One snapshot covers two calls that must change nothing: the one-record command given more
    // rows, and a start index of 9, one past the last valid index 8 of nine records.
    const QList<KDMediaInfoPtr> before = deviceQueue();
    KDMusicPlayerCommand::playOneCommand()->addToMediaArray(more);
    KDMusicPlayerCommand().playMediaArray(list, 9); // outside the list
    EXPECT_EQ(deviceQueue(), before);
    EXPECT_EQ(playing(), list[6]);
}

TEST_F(MusicCommandsTest, ATargetThatIsGoneAbandonsEveryCommand)
{
    // Never passed to addRenderer, which is what makes it a target that is gone.
    auto gone = KDChromecastRenderer::rendererWithUUID(QStringLiteral("gone"), QStringLiteral("Gone"), QString(), true,
                                                       true);
    const QList<KDMediaInfoPtr> list = songs(3);
    QDir().mkpath(documents() + QStringLiteral("/Album"));
    // The folder holds a song, so an empty queue after the folder command comes from the target
    // and not from an empty folder.
    touch(documents() + QStringLiteral("/Album/a.mp3"));

    const QList<std::function<void()>> actions = {
        [&] { KDMusicPlayerCommand().playMediaArray(list, 0); },
        [&] { KDAddToMusicPlayerCommand().playMediaArray(list, 0); },
        [&] { KDPlayMusicFolderCommand::commandWithFolder(QStringLiteral("Album"))->executeWithMedia(nullptr); },
    };
    for (const auto& action : actions) {
        KDRenderersList::shared().setCurrentRenderer(gone); // current, but no longer among the known targets
        action();
        for (ui::Window* w : ui::Application::windows()) // the unavailable-player warning
            if (w != &window)
                delete w;
    }
    // Nothing resets the queues between the three actions, so one check at the end covers them
    // all.
    EXPECT_TRUE(nothingQueued());
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
}

TEST_F(MusicCommandsTest, AddAppendsToTheQueueOfTheSameTargetAndStartsAQueueElsewhere)
{
    const QList<KDMediaInfoPtr> list = songs(5);

    // Nothing started yet: the records start playing from the first.
    KDAddToMusicPlayerCommand::addOneCommand()->playMediaArray(list, 2);
    EXPECT_EQ(deviceQueue(), QList<KDMediaInfoPtr>{list[2]});
    EXPECT_EQ(playing(), list[2]);

    KDAddToMusicPlayerCommand().playMediaArray(list, 2);
    // The add-all form ignores the index 2 and appends all five records. With the one already
    // there the queue holds six, and list[2] is in it twice: duplicates are kept.
    EXPECT_EQ(deviceQueue(), QList<KDMediaInfoPtr>{list[2]} + list);
    EXPECT_EQ(playing(), list[2]);
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty()) << "adding writes no history";

    // Another target than the queue's: a new queue there.
    auto dlna = KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:tv"), QStringLiteral("Bedroom TV"), QString());
    makeCurrent(dlna);
    const QList<KDMediaInfoPtr> served = songs(2);
    // The records from songs() are marked as local documents. DLNA is the one source that the
    // renderer's warning, checked in the last test, names as playable there.
    for (const KDMediaInfoPtr& record : served)
        record->setLocation(KDMediaLocationDLNA);
    KDAddToMusicPlayerCommand().playMediaArray(served, 0);
    EXPECT_EQ(KDDLNAMusicConroller::shared().items(), served);
    EXPECT_EQ(KDDLNAMusicConroller::shared().rendererUUID(), QStringLiteral("uuid:tv"));
    EXPECT_EQ(playing(), nullptr) << "the device queue stops when the renderer queue starts";
    EXPECT_EQ(KDMusicPlayerUtils::shared().currentRenderer(), dlna);
}

TEST_F(MusicCommandsTest, FilesOpenedInPlacePlayOnThisDeviceWhateverTargetIsCurrent)
{
    // A renderer is made current on purpose, so that landing on this device proves the command
    // overrides the target.
    makeCurrent(KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:tv"), QStringLiteral("Bedroom TV"), QString()));
    // The test creates none of these files, so the records must be built from the URLs alone,
    // without opening anything.
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/media/in/Live.Set.mp3")),
                              QUrl::fromLocalFile(QStringLiteral("/media/in/track.ogg")),
                              QUrl::fromLocalFile(QStringLiteral("/media/in/NoExtension"))};
    KDMusicPlayerCommand::playMusicInPlaceWithUrls(urls);

    EXPECT_EQ(KDMusicPlayerUtils::shared().currentRenderer(), KDIOSRenderer::shared());
    EXPECT_TRUE(KDDLNAMusicConroller::shared().items().isEmpty());
    const QList<KDMediaInfoPtr> queued = deviceQueue();
    ASSERT_EQ(queued.size(), 3);
    EXPECT_EQ(playing(), queued[0]);
    struct Expected {
        const char* filename;
        const char* title;
        bool native;
    };
    // Only the last suffix is cut for the title, so "Live.Set.mp3" gives "Live.Set", and a name
    // without a suffix is kept whole. The suffix also decides the native flag: mp3 has it, ogg and
    // no suffix do not.
    const Expected expected[] = {{"Live.Set.mp3", "Live.Set", true}, {"track.ogg", "track", false},
                                 {"NoExtension", "NoExtension", false}};
    for (int i = 0; i < 3; ++i) {
        const KDMediaInfoPtr& media = queued.at(i);
        EXPECT_EQ(media->type(), KDMediaTypeMusic);
        EXPECT_EQ(media->filename(), QString::fromUtf8(expected[i].filename));
        EXPECT_EQ(media->title(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(media->native(), expected[i].native) << expected[i].filename;
        EXPECT_TRUE(media->loadMetadata());
        // The files lie outside Documents, so the record claims no location, and its
        // KDiDocumentURL carries the URL exactly as it was given.
        EXPECT_EQ(media->location(), KDMediaLocationUnset);
        auto url = std::dynamic_pointer_cast<KDiDocumentURL>(media->url());
        ASSERT_TRUE(url);
        EXPECT_EQ(url->url(), urls.at(i));
    }
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
}

TEST_F(MusicCommandsTest, FolderCollectorFindsMusicAtAnyDepthAndIgnoresOtherFiles)
{
    const QString base = documents() + QStringLiteral("/Concerts.music");
    // Seven files, four of them music. The text file, the video and the picture must be left out,
    // and c.M4A shows that the case of the suffix does not matter.
    for (const char* name : {"a.mp3", "Live/b.ogg", "Live/2019/Encore/c.M4A", "Live/notes.txt", "Live/clip.mkv",
                             "cover.jpg", "Live/2019/d.wma"})
        ASSERT_TRUE(touch(base + u'/' + QString::fromUtf8(name)));
    QDir().mkpath(base + QStringLiteral("/Empty.mp3")); // a folder, whatever its name
    ASSERT_TRUE(touch(documents() + QStringLiteral("/outside.mp3")));

    const QList<KDMediaInfoPtr> records = KDPlayMusicFolderCommand::musicRecordsInFolder(QStringLiteral("Concerts.music"));
    struct Expected {
        QString path;
        QString title;
        QString folder;
        bool native;
    };
    const QList<Expected> expected = {
        {QStringLiteral("Concerts.music/a.mp3"), QStringLiteral("a"), QStringLiteral("Concerts.music"), true},
        {QStringLiteral("Concerts.music/Live/b.ogg"), QStringLiteral("b"), QStringLiteral("Concerts.music/Live"), false},
        {QStringLiteral("Concerts.music/Live/2019/Encore/c.M4A"), QStringLiteral("c"),
         QStringLiteral("Concerts.music/Live/2019/Encore"), true},
        {QStringLiteral("Concerts.music/Live/2019/d.wma"), QStringLiteral("d"), QStringLiteral("Concerts.music/Live/2019"),
         false},
    };
    // The test leaves the order of the collector open, so each record is looked up by its URL.
    // Equal sizes together with four different paths all found rule out extras such as the
    // Empty.mp3 folder or outside.mp3.
    ASSERT_EQ(records.size(), expected.size());
    for (const Expected& e : expected) {
        const auto found = std::find_if(records.begin(), records.end(), [&](const KDMediaInfoPtr& m) {
            auto url = std::dynamic_pointer_cast<KDLocalURL>(m->url());
            return url && url->url() == QUrl::fromLocalFile(documents() + u'/' + e.path);
        });
        ASSERT_NE(found, records.end()) << e.path.toStdString();
        const KDMediaInfoPtr& media = *found;
        EXPECT_EQ(media->type(), KDMediaTypeMusic);
        EXPECT_EQ(media->location(), KDMediaLocationDocuments);
        EXPECT_EQ(media->filename(), e.path.section(u'/', -1));
        EXPECT_EQ(media->title(), e.title);
        // The path is the containing folder relative to Documents, without a slash at the end,
        // while the URL checked above resolves to the absolute file.
        EXPECT_EQ(media->path(), e.folder);
        EXPECT_EQ(media->native(), e.native) << e.path.toStdString();
        EXPECT_TRUE(media->loadMetadata());
        // The string form is that of a URL made from the relative path, so it does not carry the
        // absolute place of Documents.
        EXPECT_EQ(media->url()->string(), KDLocalURL::initWithFilePath(e.path)->string());
    }

    // Nothing for a folder that is missing or lies outside Documents.
    EXPECT_TRUE(KDPlayMusicFolderCommand::musicRecordsInFolder(QStringLiteral("Missing")).isEmpty());
    // Both paths name folders that exist but leave Documents. The second passes through a valid
    // folder first: one ".." returns to Documents and the next climbs above it, so looking only at
    // the start of the path would not be enough.
    EXPECT_TRUE(KDPlayMusicFolderCommand::musicRecordsInFolder(QStringLiteral("..")).isEmpty());
    EXPECT_TRUE(KDPlayMusicFolderCommand::musicRecordsInFolder(QStringLiteral("Concerts.music/../..")).isEmpty());
}

// Files and folders whose names are not valid UTF-8 are found and reached by
// their bytes; a link to a file counts, a link to a folder is not entered.
TEST_F(MusicCommandsTest, FolderCollectorReachesNamesThatAreNotUtf8ByTheirBytes)
{
    // Paths are built as bytes and passed to POSIX calls, because a name such as "bad\xfe.mp3"
    // would not survive conversion to QString and back.
    const QByteArray album = QFile::encodeName(documents()) + "/Album";
    QTemporaryDir outside;
    // Reachable only through the folder link, so its absence from the result shows that the link
    // was not entered.
    ASSERT_TRUE(touch(outside.filePath(QStringLiteral("elsewhere.mp3"))));
    ASSERT_TRUE(touch(outside.filePath(QStringLiteral("linked.mp3"))));
    ASSERT_EQ(::mkdir(album.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((album + "/dir\xff").constData(), 0755), 0);
    // The files stay empty, since the collector goes by name and not by content. A hex escape ends
    // at the first character that is no hex digit, here "." and "/", so each adds just one byte.
    for (const QByteArray& name : {album + "/bad\xfe.mp3", album + "/dir\xff/song.ogg"}) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), (album + "/folder link").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("linked.mp3"))).constData(),
                        (album + "/file link.mp3").constData()),
              0);

    QList<QByteArray> paths;
    for (const KDMediaInfoPtr& media : KDPlayMusicFolderCommand::musicRecordsInFolder(QStringLiteral("Album"))) {
        auto url = std::dynamic_pointer_cast<KDLocalURL>(media->url());
        ASSERT_TRUE(url);
        paths.append(foundation::fileSystemPath(url->url()));
    }
    // Directory order depends on the file system, so both sides are compared sorted: "bad", "dir",
    // "file".
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (QList<QByteArray>{album + "/bad\xfe.mp3", album + "/dir\xff/song.ogg", album + "/file link.mp3"}));

    // A folder given by its bytes.
    const QList<KDMediaInfoPtr> inside = KDPlayMusicFolderCommand::musicRecordsInFolderPath("Album/dir\xff");
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside[0]->filename(), QStringLiteral("song.ogg"));
    // The path is text, so the byte 0xFF shows as the replacement character and cannot lead back
    // to the folder. The URL keeps the byte as %FF, so the file has to be opened through the URL.
    EXPECT_EQ(inside[0]->path(), QStringLiteral("Album/dir") + QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(inside[0]->url()->string(), QStringLiteral("file:///Album/dir%FF/song.ogg"));
}

TEST_F(MusicCommandsTest, PlayFolderStartsAtTheFirstFileOrARandomOneWithShuffleAndAddFolderAppends)
{
    for (const char* name : {"Mix/one.mp3", "Mix/two.mp3", "Mix/sub/three.mp3", "Mix/sub/four.mp3"})
        ASSERT_TRUE(touch(documents() + u'/' + QString::fromUtf8(name)));
    auto play = KDPlayMusicFolderCommand::commandWithFolder(QStringLiteral("Mix"));

    // The command works from its own folder, so it needs no record.
    play->executeWithMedia(nullptr);
    ASSERT_EQ(deviceQueue().size(), 4);
    EXPECT_EQ(playing(), deviceQueue().first());
    EXPECT_TRUE(musicScreenShown());

    KDMusicPlayerSettings::shared().setShuffle(true);
    QSet<qint64> starts;
    // With four files and an even draw, 40 runs would all pick the same start with a chance of
    // (1/4)^39, so the check below does not fail by bad luck in practice.
    for (int i = 0; i < 40; ++i) {
        play->executeWithMedia(nullptr);
        ASSERT_TRUE(playing());
        // indexOf gives -1 for a record outside the queue, so the next check also proves that the
        // playing record belongs to the queue just built.
        const qsizetype start = deviceQueue().indexOf(playing());
        ASSERT_GE(start, 0);
        starts.insert(start);
    }
    EXPECT_GT(starts.size(), 1) << "the start is drawn at random";
    KDMusicPlayerSettings::shared().setShuffle(false);

    // The queue on this device exists now: the add form appends to it.
    const KDMediaInfoPtr current = playing();
    KDPlayMusicFolderCommand::addFolderCommand(QStringLiteral("Mix/sub"))->executeWithMedia(nullptr);
    // Four records plus the two from Mix/sub make six. Both files were already queued through Mix,
    // so adding a folder does not filter out files that are there.
    EXPECT_EQ(deviceQueue().size(), 6);
    EXPECT_EQ(playing(), current);

    // A folder without music starts nothing and opens no screen.
    QDir().mkpath(documents() + QStringLiteral("/Silent"));
    // Taken after the earlier plays, so the music screen may already be on top. Comparing the
    // pointer catches a newly opened screen or an alert, which musicScreenShown() could not tell
    // apart from the old state.
    ui::ViewController* top = KNUtils::topViewController();
    KDPlayMusicFolderCommand::commandWithFolder(QStringLiteral("Silent"))->executeWithMedia(nullptr);
    EXPECT_EQ(deviceQueue().size(), 6);
    EXPECT_EQ(playing(), current);
    EXPECT_EQ(KNUtils::topViewController(), top);
}

TEST_F(MusicCommandsTest, FolderCommandsOnlyWarnOnRenderers)
{
    // A playable file is there, so only the kind of target can stop the command.
    ASSERT_TRUE(touch(documents() + QStringLiteral("/Mix/one.mp3")));
    struct Case {
        KDRendererPtr renderer;
        QString message;
    };
    const QList<Case> cases = {
        {KDChromecastRenderer::rendererWithUUID(QStringLiteral("cast-1"), QStringLiteral("Living Room"), QString(), true,
                                                true),
         QStringLiteral("This media file cannot be played by your Chromecast. \"Living Room\" supports playback from "
                        "DLNA / Dropbox / OneDrive servers only.")},
        {KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:tv"), QStringLiteral("Bedroom TV"), QString()),
         QStringLiteral("This media file cannot be played by your DLNA renderer. \"Bedroom TV\" supports playback from "
                        "DLNA servers only.")},
    };
    for (const Case& c : cases) {
        // Also registers the renderer, so the alert that follows is about the unsupported source
        // and not about a target that is gone.
        makeCurrent(c.renderer);
        for (const bool add : {false, true}) {
            auto command = add ? KDPlayMusicFolderCommand::addFolderCommand(QStringLiteral("Mix"))
                               : KDPlayMusicFolderCommand::commandWithFolder(QStringLiteral("Mix"));
            command->executeWithMedia(nullptr);
            KNAlertController* shown = alert();
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->title(), QStringLiteral("Warning"));
            EXPECT_EQ(shown->message(), c.message);
            // The alert's window has to go before the next round, or alert() could find the old
            // alert and pass without a new one.
            for (ui::Window* w : ui::Application::windows())
                if (w != &window)
                    delete w;
        }
    }
    // Checked once after all four rounds, two renderers with the play and the add form each, since
    // a queue started in an earlier round would still be there.
    EXPECT_TRUE(nothingQueued()) << "nothing is queued on a renderer";
}
