/*
 * Exercises the path of a playlist file from the Documents folder to a list row, and from there to
 * playback or deletion. The loader tests write small files into a test home, start a loader and
 * spin the event loop until a recording delegate has been told of the result. The row tests call
 * the play and delete commands directly with hand-built media, then look at the shared player's
 * queue, the top view controller or the remaining files. Player, cache, settings, renderers and
 * key window are process-wide, so the fixture resets them around these tests.
 */
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "player/music/KDLocalPlaylistsCommand.h"
#include "player/music/KDLocalPlaylistsLoader.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDDeleteLocalPlaylistCommand.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUI.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "player/music/KDPlayPlaylistCommand.h"
#include "player/music/MusicQueueSupport.h"
#include "model/KNUtils.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Upper limit in milliseconds for a wait. The waits return as soon as their condition holds, so a
// large value slows down failing runs alone.
constexpr int kTimeout = 10000;

// A list that keeps what its loader tells it.
class RecordingList : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows += items; }
    // Counted rather than just noted, so a test can wait for the first update even when no rows
    // arrive.
    void loaderResultUpdated() override { ++resultUpdates; }
    // Keeps the replacement loader without starting it; the pointer stays null until a change is
    // reported, which is what the tests wait on.
    void loaderReinitWithLoader(KDPlainLoaderPtr loader) override { fresh = std::move(loader); }

    QList<KDListViewElementPtr> rows;
    int resultUpdates = 0;
    KDPlainLoaderPtr fresh;
};

// Creates or truncates a playlist holding just its header. The result is false if the file can't
// be opened or nothing is written, and the data is flushed when the QFile goes out of scope.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#EXTM3U\n") > 0;
}

} // namespace

TEST(KDLocalPlaylistsLoader, ListsPlaylistFilesOfDocumentsInFileBrowserOrderAndFollowsChanges)
{
    testsupport::TestHome home;
    const QString docs = home.documents();
    // The names cover the filter and the sort: "c.M3U" and "notes.txt" must be left out, "Mix 2"
    // must come before "Mix 10", and two files differ in extension alone.
    for (const char* name : {"Mix 10.m3u8", "b.m3u", "Mix 2.m3u8", "c.M3U", "notes.txt", "Road trip.m3u8",
                             "Road trip.m3u"})
        ASSERT_TRUE(touch(docs + u'/' + QString::fromUtf8(name)));
    ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/Sub")));
    // A matching file one level down, which must not show up because the listing stays in the top
    // folder.
    ASSERT_TRUE(touch(docs + QStringLiteral("/Sub/inner.m3u8")));

    // Plain byte order would put "Mix 10" before "Mix 2" and both before "b"; the expected order
    // ignores case and compares digits as numbers.
    EXPECT_EQ(KDMusicPlayerPlaylists::availablePlaylists(),
              (QStringList{"b.m3u", "Mix 2.m3u8", "Mix 10.m3u8", "Road trip.m3u", "Road trip.m3u8"}));

    RecordingList list;
    auto loader = KDPlainLoader::loader<KDLocalPlaylistsLoader>();
    loader->setDelegate(&list);
    loader->start();
    // Waiting this way keeps events running, so a result delivered through the event loop can
    // reach the delegate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.resultUpdates > 0; }, kTimeout));
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
    // Fatal on mismatch, since a row is later read by index.
    ASSERT_EQ(list.rows.size(), 5);
    QStringList names;
    for (const KDListViewElementPtr& row : list.rows) {
        names.append(row->name());
        const KDMediaInfoPtr media = row->mediaInfo();
        ASSERT_TRUE(media);
        EXPECT_EQ(media->type(), KDMediaTypePlaylist);
        EXPECT_EQ(media->location(), KDMediaLocationDocuments);
        EXPECT_EQ(row->icon(), QStringLiteral("%icons%/music.png"));
        EXPECT_TRUE(row->canBeUnsupported());
        EXPECT_EQ(row->cellClass(), QStringLiteral("KDDefaultCell"));
        ASSERT_TRUE(std::dynamic_pointer_cast<KDPlayPlaylistCommand>(row->command()));
        EXPECT_EQ(row->command()->type(), KDCommandTypePlayList);
        ASSERT_EQ(row->extraCommands().size(), 1);
        EXPECT_TRUE(std::dynamic_pointer_cast<KDDeleteLocalPlaylistCommand>(row->extraCommands().first()));
    }
    // Row names drop the extension, so the last two look alike; the filename in the media info is
    // what still tells them apart.
    EXPECT_EQ(names, (QStringList{"b", "Mix 2", "Mix 10", "Road trip", "Road trip"}));
    EXPECT_EQ(list.rows[3]->mediaInfo()->filename(), QStringLiteral("Road trip.m3u"));
    ASSERT_TRUE(loader->fileMonitor());

    // Any change of the Documents folder's entries hands over a fresh loader.
    ASSERT_TRUE(touch(docs + QStringLiteral("/New.m3u8")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.fresh != nullptr; }, kTimeout));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDLocalPlaylistsLoader>(list.fresh));
}

TEST(KDLocalPlaylistsLoader, AnEmptyDocumentsFolderGivesAFinishedEmptyList)
{
    testsupport::TestHome home;
    RecordingList list;
    auto loader = KDPlainLoader::loader<KDLocalPlaylistsLoader>();
    loader->setDelegate(&list);
    loader->start();
    // The update has to come even with no rows to add, otherwise this wait runs into the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.resultUpdates > 0; }, kTimeout));
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
    EXPECT_TRUE(list.rows.isEmpty());
}

TEST(KDLocalPlaylistsCommand, OpensAPlainListOverThePlaylists)
{
    testsupport::TestHome home;
    KDLocalPlaylistsCommand command;
    EXPECT_EQ(command.type(), KDCommandTypeOpen);
    EXPECT_EQ(command.name(), QStringLiteral("Open"));
    // The caller owns the returned widget, so it is held here and deleted at the end of the test.
    std::unique_ptr<QWidget> view(command.controllerWithFrame(QRectF(0, 0, 320, 480)));
    EXPECT_TRUE(qobject_cast<KDPlainCollectionViewHolder*>(view.get()));
}

namespace {

// Playlist rows played and deleted on the device's own queue, with the
// music screen and alerts presented in a window.
class PlaylistRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDRenderersList::resetShared();
        KDMusicPlayerSettings::resetShared();
        // Drops any player left by an earlier test before the scripted streamer factory is
        // installed.
        resetQueues();
        KDMusicPlayer::setStreamerFactory([](const KDMediaInfoPtr& item, qint64 startTime, bool native) {
            return new musictest::ScriptedStreamer(item, startTime, native);
        });
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
    }
    // The player goes first, while the factory is still in place. The key window is cleared last
    // because the window is a fixture member and is destroyed after this returns.
    void TearDown() override
    {
        resetQueues();
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        ui::Application::setKeyWindow(nullptr);
    }
    static void resetQueues()
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayerUtils::shared().reset();
    }
    // A playlist of `count` Documents songs "<stem>N.mp3".
    bool writePlaylist(const QString& name, const QString& stem, int count)
    {
        QFile file(home.documents() + u'/' + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("#EXTM3U\n");
        // With stem "b" and count 2 this writes file URLs for /music/b0.mp3 and /music/b1.mp3,
        // each followed by a blank line. The songs themselves are never created. A count of 0
        // leaves the header alone.
        for (int i = 0; i < count; ++i)
            file.write(QUrl::fromLocalFile(QStringLiteral("/music/%1%2.mp3").arg(stem).arg(i)).toEncoded() + "\n\n");
        return true;
    }
    static KDMediaInfoPtr row(const QString& filename)
    {
        auto media = std::make_shared<KDMediaInfo>();
        media->setFilename(filename);
        media->setType(KDMediaTypePlaylist);
        media->setLocation(KDMediaLocationDocuments);
        return media;
    }
    // Gives an empty list when there is no player, so a test can check that nothing was started.
    static QStringList queuedNames()
    {
        QStringList names;
        if (KDMusicPlayer::exists())
            for (const KDMediaInfoPtr& media : KDMusicPlayer::shared().originalItems())
                names << media->filename();
        return names;
    }
    // A missing player, streamer or current item gives a null string.
    static QString playingName()
    {
        KDMusicPlayerStreamer* streamer = KDMusicPlayer::exists() ? KDMusicPlayer::shared().streamer() : nullptr;
        return streamer && streamer->currentItem() ? streamer->currentItem()->filename() : QString();
    }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
};

} // namespace

TEST_F(PlaylistRowsTest, EachRowPlaysItsOwnFileFromTheFirstRecordOrARandomOneUnderShuffle)
{
    // Same base name, but different stems and lengths, so the queue shows which of the two files
    // was read.
    ASSERT_TRUE(writePlaylist(QStringLiteral("Road trip.m3u8"), QStringLiteral("a"), 5));
    ASSERT_TRUE(writePlaylist(QStringLiteral("Road trip.m3u"), QStringLiteral("b"), 2));
    KDPlayPlaylistCommand play;
    const QList<KDMediaInfoPtr> rows = {row(QStringLiteral("Road trip.m3u")), row(QStringLiteral("Road trip.m3u8"))};

    // Index 2 is one past the end of the two rows and must be ignored.
    play.playMediaArray(rows, 2); // outside the list
    EXPECT_TRUE(queuedNames().isEmpty());

    play.playMediaArray(rows, 0);
    EXPECT_EQ(queuedNames(), (QStringList{"b0.mp3", "b1.mp3"}));
    EXPECT_EQ(playingName(), QStringLiteral("b0.mp3"));
    EXPECT_TRUE(qobject_cast<KDMusicPlayerUI*>(KNUtils::topViewController()));

    play.playMediaArray(rows, 1);
    // Five and not seven: the new playlist replaces the two songs queued before.
    EXPECT_EQ(queuedNames().size(), 5);
    EXPECT_EQ(playingName(), QStringLiteral("a0.mp3"));

    KDMusicPlayerSettings::shared().setShuffle(true);
    QSet<QString> starts;
    // If the five songs are equally likely, 40 draws give the same one with a chance of 5 ×
    // (1/5)^40, so a false failure is practically ruled out.
    for (int i = 0; i < 40; ++i) {
        play.playMediaArray(rows, 1);
        starts.insert(playingName());
    }
    EXPECT_GT(starts.size(), 1) << "the start is drawn at random";
    for (const QString& name : starts)
        EXPECT_TRUE(name.startsWith(u'a')) << qPrintable(name);
}

TEST_F(PlaylistRowsTest, APlaylistWithoutRecordsStartsNothingAndOpensNoScreen)
{
    ASSERT_TRUE(writePlaylist(QStringLiteral("Empty.m3u8"), QString(), 0));
    KDPlayPlaylistCommand play;
    // One file has a header and no records, the other does not exist; both must end the same way.
    for (const char* name : {"Empty.m3u8", "Missing.m3u8"})
        play.playMediaArray({row(QString::fromUtf8(name))}, 0);
    EXPECT_TRUE(queuedNames().isEmpty());
    EXPECT_EQ(KNUtils::topViewController(), root);
}

TEST_F(PlaylistRowsTest, DeleteAsksFirstAndRemovesOnlyTheRowsFile)
{
    ASSERT_TRUE(writePlaylist(QStringLiteral("Road trip.m3u8"), QStringLiteral("a"), 1));
    ASSERT_TRUE(writePlaylist(QStringLiteral("Road trip.m3u"), QStringLiteral("b"), 1));
    KDDeleteLocalPlaylistCommand command;
    EXPECT_EQ(command.type(), KDCommandTypeExecute);
    EXPECT_TRUE(command.isDelete());
    EXPECT_EQ(command.name(), QStringLiteral("Delete"));

    // Runs the command anew and returns its alert, or null if something else is on top. Each
    // answer below needs its own alert.
    const auto ask = [&] {
        command.executeWithMedia(row(QStringLiteral("Road trip.m3u")));
        return qobject_cast<ui::AlertController*>(KNUtils::topViewController());
    };
    ui::AlertController* alert = ask();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Delete"));
    EXPECT_EQ(alert->message(), QStringLiteral("Delete \"Road trip.m3u\"?"));
    ASSERT_EQ(alert->actions().size(), 2);
    EXPECT_EQ(alert->actions()[0]->title(), QStringLiteral("Cancel"));
    // Cancelling must leave both files in place.
    alert->performAction(0);
    EXPECT_EQ(KDMusicPlayerPlaylists::availablePlaylists(), (QStringList{"Road trip.m3u", "Road trip.m3u8"}));

    alert = ask();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->actions()[1]->title(), QStringLiteral("Delete"));
    alert->performAction(1);
    // The file with the same base name survives, so deletion goes by full filename and not by the
    // shown name.
    EXPECT_EQ(KDMusicPlayerPlaylists::availablePlaylists(), QStringList{"Road trip.m3u8"});
}
