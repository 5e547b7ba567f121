/*
 * Playlist files in the Documents folder are listed, turned into rows and asked to play, each step
 * checked against a temporary home. A loader is given a recording delegate and started; it answers
 * later, so the tests turn the event loop until the delegate has counted a result update, and only
 * then read the rows. A later change in the folder reaches the same delegate as a replacement
 * loader. The last test drives the commands directly and reads the remembered playlist name, which
 * is static and has to be reset first.
 */
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "player/music/KDLocalPlaylistsCommand.h"
#include "player/music/KDLocalPlaylistsLoader.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDPlayPlaylistCommand.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kTimeout = 10000;

// A list that keeps what its loader tells it.
class RecordingList : public KDPlainLoaderDelegate {
public:
    // Rows are appended and never cleared, so a loader that delivered twice would show up as too
    // many rows.
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows += items; }
    void loaderResultUpdated() override { ++resultUpdates; }
    void loaderReinitWithLoader(KDPlainLoaderPtr loader) override { fresh = std::move(loader); }

    QList<KDListViewElementPtr> rows;
    int resultUpdates = 0;
    KDPlainLoaderPtr fresh;
};

// False when the file can't be opened or nothing was written, so callers can assert on it.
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
    // Seven files go in and five come out: notes.txt and the upper-case c.M3U are left out. The
    // order ignores case (b before Mix) and compares numbers by value (2 before 10).
    for (const char* name : {"Mix 10.m3u8", "b.m3u", "Mix 2.m3u8", "c.M3U", "notes.txt", "Road trip.m3u8",
                             "Road trip.m3u"})
        ASSERT_TRUE(touch(docs + u'/' + QString::fromUtf8(name)));
    ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/Sub")));
    // A playlist in a subfolder must not be listed, as only the top level counts.
    ASSERT_TRUE(touch(docs + QStringLiteral("/Sub/inner.m3u8")));

    EXPECT_EQ(KDMusicPlayerPlaylists::availablePlaylists(),
              (QStringList{"b.m3u", "Mix 2.m3u8", "Mix 10.m3u8", "Road trip.m3u", "Road trip.m3u8"}));

    RecordingList list;
    auto loader = KDPlainLoader::loader<KDLocalPlaylistsLoader>();
    // The delegate is passed as a raw pointer; the list is declared before the loader, so it is
    // destroyed after it.
    loader->setDelegate(&list);
    loader->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.resultUpdates > 0; }, kTimeout));
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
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
    }
    EXPECT_EQ(names, (QStringList{"b", "Mix 2", "Mix 10", "Road trip", "Road trip"}));
    // Row names drop the extension, so both "Road trip" rows look alike and only the filename
    // tells .m3u from .m3u8.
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
    // Even with no rows the loader must report a result, or this wait runs out after 10 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.resultUpdates > 0; }, kTimeout));
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
    EXPECT_TRUE(list.rows.isEmpty());
}

TEST(KDLocalPlaylistsCommand, OpensAPlainListOverThePlaylistsAndAPlaylistRowAsksToPlay)
{
    testsupport::TestHome home;
    KDLocalPlaylistsCommand command;
    EXPECT_EQ(command.type(), KDCommandTypeOpen);
    EXPECT_EQ(command.name(), QStringLiteral("Open"));
    // The caller owns the returned widget, hence the unique_ptr.
    std::unique_ptr<QWidget> view(command.controllerWithFrame(QRectF(0, 0, 320, 480)));
    EXPECT_TRUE(qobject_cast<KDPlainCollectionViewHolder*>(view.get()));

    KDRenderersList::resetShared();
    // Clears the static name, so the null check below can't be upset by an earlier play.
    KDPlayPlaylistCommand::resetLastPlaylist();
    auto row = std::make_shared<KDMediaInfo>();
    row->setFilename(QStringLiteral("Road trip.m3u8"));
    row->setType(KDMediaTypePlaylist);
    KDPlayPlaylistCommand play;
    // Index 1 is just past the end of a one-row list, and the call must leave the last playlist
    // unset.
    play.playMediaArray({row}, 1); // outside the list
    EXPECT_TRUE(KDPlayPlaylistCommand::lastPlaylist().isNull());
    play.playMediaArray({row}, 0);
    EXPECT_EQ(KDPlayPlaylistCommand::lastPlaylist(), QStringLiteral("Road trip.m3u8"));
}
