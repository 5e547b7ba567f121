// The local browse lists: the entry points at the root of each kind and their
// hide switches, which folders and files each kind lists, the rows' records
// and commands, subtitles attached to their videos, the delivery order of
// each sorting setting, music in pages of ten, rebuilding on a change on
// disk, of the sorting setting or of a switch, and folders that are missing.
#include "access/local/KDFileMonitor.h"
#include "access/local/KDLocalURL.h"
#include "browser/KDEmptyView.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDSearchView.h"
#include "library/KDAddToFavoritesCommand.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNMediaFormats.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoID.h"
#include "model/KNVideoTimeInfo.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystemPaths.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h" // needed by KDLocalOpenWithCommand.h for now
#include "platform/ui/Animation.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDLocalPlaylistsCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/music/KDPlayMusicFolderCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "settings/KDDLNASettings.h"
#include "sources/local/KDBrowseDocumentsCommand.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDBrowseLocalCommandSettings.h"
#include "sources/local/KDBrowseLocalLoader.h"
#include "sources/local/KDDeleteLocalCommand.h"
#include "sources/local/KDFileManager.h"
#include "sources/local/KDFilesList.h"
#include "sources/local/KDiPhotosCommand.h"
#include "sources/local/KDiPhotosVideosCommand.h"
#include "sources/local/KDiTunesMusicCommand.h"
#include "sources/local/KDiTunesVideosCommand.h"
#include "sources/local/KDLocalOpenWithCommand.h"
#include "sources/local/KDRenameLocalCommand.h"
#include "support/AnalyticsLog.h"
#include "support/HeldTagReads.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds; each wait ends as soon as its condition holds.
constexpr int kWait = 20000;

using Getter = KDBrowseLocalCommandSettingsValuePtr (*)();

// Stands in for the list screen: records what a loader delivers and, when
// asked to, swaps in the fresh loader of a rebuild and starts it as the list
// does.
class RecordingList : public KDPlainLoaderDelegate {
public:
    void attach(const KDPlainLoaderPtr& loader)
    {
        // Holding the loader here keeps it alive, and replacing it releases the previous one. The
        // counters are cleared before start() so that nothing the new loader delivers is lost;
        // `reinits` is kept, as it counts across loaders.
        current = loader;
        batches.clear();
        resultUpdates = 0;
        loader->setDelegate(this);
        loader->start();
    }
    // Batches are stored separately, not joined, so that tests can check the size and order of
    // each delivery.
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { batches.append(items); }
    void loaderResultUpdated() override { ++resultUpdates; }
    void loaderReinitWithLoader(KDPlainLoaderPtr loader) override
    {
        // With `swap` set the new loader takes over and runs at once. Otherwise it is only kept in
        // `next`, unstarted, and the rows already recorded stay as they are.
        ++reinits;
        if (swap)
            attach(loader);
        else
            next = loader;
    }

    // False as long as no loader is attached, so it can be polled at any time.
    bool done() const { return current && current->result() == KDLoaderResultDone; }
    bool waitDone() const
    {
        // The wait runs the event loop, which the loader needs to hand its results to the main
        // thread.
        return QTest::qWaitFor([this] { return done(); }, kWait);
    }
    QList<KDListViewElementPtr> rows() const
    {
        // Joins the batches in the order they were delivered, so an index counts across pages.
        QList<KDListViewElementPtr> all;
        for (const auto& batch : batches)
            all.append(batch);
        return all;
    }
    QStringList names() const
    {
        QStringList out;
        for (const KDListViewElementPtr& row : rows())
            out << row->name();
        return out;
    }
    QList<qsizetype> batchSizes() const
    {
        QList<qsizetype> sizes;
        for (const auto& batch : batches)
            sizes << batch.size();
        return sizes;
    }
    KDListViewElementPtr row(const QString& name) const
    {
        // Returns the first row with the name, or null. Rows that share a shown name cannot be
        // told apart this way; the test with names that are not UTF-8 compares addresses instead.
        for (const KDListViewElementPtr& r : rows())
            if (r->name() == name)
                return r;
        return nullptr;
    }

    KDPlainLoaderPtr current;
    KDPlainLoaderPtr next;
    QList<QList<KDListViewElementPtr>> batches;
    // Counts per loader, as attach() clears it. A finished load is expected to report exactly
    // once, however many batches it sent.
    int resultUpdates = 0;
    int reinits = 0;
    bool swap = false;
};

template <class T>
bool is(const KDCommandPtr& command)
{
    // A null command gives false too. Each instance has the plain signature the tables of expected
    // commands need, so it can be listed there without a lambda.
    return bool(std::dynamic_pointer_cast<T>(command));
}

QStringList subtitleStrings(const KDMediaInfoPtr& media)
{
    QStringList out;
    for (const KNURLPtr& url : media->subtitles())
        out << url->string();
    return out;
}

// Gives each test its own home with an existing Documents folder, all entry points in their
// default state and a fixed sorting setting.
class BrowseLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Animations are switched for the whole process, so TearDown has to turn them on again for
        // the tests that follow.
        ui::Animation::setAnimationsEnabled(false);
        KDBrowseLocalCommandSettings::resetShared();
        KDDLNASettings::resetShared();
        // The sorting setting decides the delivery order and the paging, so it is fixed here.
        // Tests of other orders change it before they make their loader.
        KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagAuto);
        ASSERT_TRUE(QDir().mkpath(docs()));
    }
    void TearDown() override
    {
        KDBrowseLocalCommandSettings::resetShared();
        KDDLNASettings::resetShared();
        ui::Animation::setAnimationsEnabled(true);
    }

    QString docs() const { return home.documents(); }
    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(QDir(docs()).filePath(relative))); }
    // The parent folder must exist, so folder() comes first for nested files. Empty content is
    // enough in most tests because the list goes by the file's extension; an existing file is
    // truncated.
    void file(const QString& relative, const QByteArray& content = QByteArray())
    {
        QFile f(QDir(docs()).filePath(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        f.write(content);
    }

    // A folder "Album" of `count` empty music files; their names in order.
    QStringList album(int count)
    {
        // Numbers are padded to two digits, so album(25) gives "track 01.mp3" to "track 25.mp3"
        // and the returned order is also the sorted one.
        folder(QStringLiteral("Album"));
        QStringList names;
        for (int i = 1; i <= count; ++i) {
            names << QStringLiteral("track %1.mp3").arg(i, 2, 10, QLatin1Char('0'));
            file(u"Album/"_qs + names.last());
        }
        return names;
    }

    // A loader of `type` over `folderPath`, started under `list`; waits for done.
    KDBrowseLocalLoaderPtr run(RecordingList& list, qint32 type, const QString& folderPath = QString())
    {
        // A loader that never ends is recorded as a failure, but the loader is still returned. The
        // list holds a reference as well, so a test that wants the loader destroyed has to drop
        // its own.
        auto loader = KDBrowseLocalLoader::loaderWithBrowseType(type, folderPath);
        list.attach(loader);
        EXPECT_TRUE(list.waitDone());
        return loader;
    }

    // One Documents root with something of every kind.
    void mixedDocuments()
    {
        // A folder's suffix limits it to one kind and is not shown: "Rock.music" appears as "Rock"
        // and only in music lists. "Plain" has no suffix and appears in all of them.
        folder(QStringLiteral("Plain"));
        folder(QStringLiteral("Rock.music"));
        folder(QStringLiteral("Clips.videos"));
        folder(QStringLiteral("Pics.images"));
        file(QStringLiteral("song.mp3"));
        // The ten bytes matter: the size is part of the video ID that the test of the file rows
        // compares.
        file(QStringLiteral("clip.mp4"), "0123456789");
        file(QStringLiteral("clip.srt"));
        file(QStringLiteral("pic.jpg"));
        file(QStringLiteral("notes.txt"));
    }

    testsupport::TestHome home;
};

// ---- roots ----

TEST_F(BrowseLocalTest, EachRootStartsWithItsShownEntryPointsThenFoldersThenFilesOfItsKind)
{
    mixedDocuments();
    struct Case {
        const char* name;
        qint32 type;
        QList<Getter> hidden;
        QStringList rows;
    };
    using S = KDBrowseLocalCommandSettings;
    // All the switches, whatever their kind, so that each case can set every one of them and no
    // case inherits a switch from the one before.
    const QList<Getter> all = {&S::musicFilesHidden,  &S::musicITunesHidden,  &S::musicPlaylistsHidden,
                               &S::videosFilesHidden, &S::videosITunesHidden, &S::videosVideosHidden,
                               &S::imagesFilesHidden, &S::imagesAlbumsHidden};
    // The rows show both rules at once. For music, "Clips" and "Pics" are left out because of
    // their suffixes, and a switch removes just its own entry: hiding iTunes drops "(Library)" and
    // leaves the rest in order.
    const Case cases[] = {
        {"music, all shown", 1, {}, {"(Files)", "(Library)", "(Playlists)", "Plain", "Rock", "song.mp3"}},
        {"music, iTunes hidden", 1, {&S::musicITunesHidden}, {"(Files)", "(Playlists)", "Plain", "Rock", "song.mp3"}},
        {"music, other kinds' switches do not count", 1, {&S::videosFilesHidden, &S::imagesFilesHidden},
         {"(Files)", "(Library)", "(Playlists)", "Plain", "Rock", "song.mp3"}},
        {"videos, all shown", 2, {}, {"(Files)", "(Library)", "(Videos)", "Clips", "Plain", "clip.mp4"}},
        {"videos, Files and Videos hidden", 2, {&S::videosFilesHidden, &S::videosVideosHidden},
         {"(Library)", "Clips", "Plain", "clip.mp4"}},
        {"images, all shown", 4, {}, {"(Files)", "(Albums)", "Pics", "Plain", "pic.jpg"}},
        {"images, Albums hidden", 4, {&S::imagesAlbumsHidden}, {"(Files)", "Pics", "Plain", "pic.jpg"}},
        {"music, all three hidden", 1, {&S::musicFilesHidden, &S::musicITunesHidden, &S::musicPlaylistsHidden},
         {"Plain", "Rock", "song.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes true and false alike; setting only the hidden ones would leave those of the
        // previous case on.
        for (Getter g : all)
            g()->setBoolValue(c.hidden.contains(g));
        RecordingList list;
        run(list, c.type);
        EXPECT_EQ(list.names(), c.rows);
        // Entry points and folders come in one batch, the files after them.
        ASSERT_EQ(list.batches.size(), 2);
        // mixedDocuments() has one file of each kind, so the second batch always holds a single
        // row here.
        EXPECT_EQ(list.batches.last().size(), 1);
        EXPECT_EQ(list.resultUpdates, 1);
        // Folders and files bring the key their name was listed with; entry
        // points have none.
        for (const QList<KDListViewElementPtr>& batch : std::as_const(list.batches)) {
            for (const KDListViewElementPtr& row : batch) {
                // The names in brackets are those of the entry points; no folder or file of this
                // test starts that way.
                const bool entryPoint = row->name().startsWith(QLatin1Char('('));
                // The assertion covers both directions: an entry point with a key fails, and so
                // does a folder or file without one.
                ASSERT_EQ(row->nameSortKey() == nullptr, entryPoint) << row->name().toStdString();
                if (!entryPoint) {
                    // The key holds the shown name, so a folder is sorted as "Rock" and not as
                    // "Rock.music".
                    EXPECT_EQ(row->nameSortKey()->text(), row->name());
                }
            }
        }
    }
}

TEST_F(BrowseLocalTest, EntryPointsRunTheOtherLocalSourcesAndCarryNoRecord)
{
    struct Case {
        qint32 type;
        const char* name;
        const char* icon;
        std::function<bool(const KDCommandPtr&)> command;
    };
    // The same name can lead to different places: "(Library)" runs the music command from the
    // music list and the videos command from the video list. "(Files)" runs the same command from
    // all three.
    const Case cases[] = {
        {1, "(Files)", "%icons%/iFiles.png", is<KDBrowseDocumentsCommand>},
        {1, "(Library)", "%icons%/iTunes.png", is<KDiTunesMusicCommand>},
        {1, "(Playlists)", "%icons%/folder.png", is<KDLocalPlaylistsCommand>},
        {2, "(Files)", "%icons%/iFiles.png", is<KDBrowseDocumentsCommand>},
        {2, "(Library)", "%icons%/iTunes.png", is<KDiTunesVideosCommand>},
        {2, "(Videos)", "%icons%/iPhoto.png", is<KDiPhotosVideosCommand>},
        {4, "(Files)", "%icons%/iFiles.png", is<KDBrowseDocumentsCommand>},
        {4, "(Albums)", "%icons%/iPhoto.png", is<KDiPhotosCommand>},
    };
    // The kind is part of the trace because names such as "(Files)" occur in several cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        RecordingList list;
        run(list, c.type);
        const KDListViewElementPtr row = list.row(QString::fromLatin1(c.name));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->icon(), QString::fromLatin1(c.icon));
        EXPECT_EQ(row->cellClass(), QStringLiteral("KDDefaultCell"));
        EXPECT_FALSE(row->mediaInfo());
        EXPECT_TRUE(c.command(row->command()));
        EXPECT_TRUE(row->extraCommands().isEmpty());
    }
}

TEST_F(BrowseLocalTest, EveryKindOrAFolderHasNoEntryPoints)
{
    mixedDocuments();
    folder(QStringLiteral("Plain/Inner"));
    RecordingList all;
    run(all, KDBrowseLocalCommand::BrowseTypeAll);
    // Every typed folder is listed here, sorted by shown name, followed by the files of all three
    // kinds. "clip.srt" and "notes.txt" get no row.
    EXPECT_EQ(all.names(), (QStringList{"Clips", "Pics", "Plain", "Rock", "clip.mp4", "pic.jpg", "song.mp3"}));

    RecordingList inner;
    // The folder is untyped and empty inside except for "Inner", so anything else in the result
    // would be an entry point that belongs to the root only.
    run(inner, KDBrowseLocalCommand::BrowseTypeMusic, QStringLiteral("Plain"));
    EXPECT_EQ(inner.names(), QStringList{QStringLiteral("Inner")});
}

// ---- rows ----

TEST_F(BrowseLocalTest, FileRowsCarryTheirRecordsAndCommands)
{
    mixedDocuments();
    RecordingList list;
    run(list, KDBrowseLocalCommand::BrowseTypeAll);

    const KDListViewElementPtr song = list.row(QStringLiteral("song.mp3"));
    ASSERT_TRUE(song && song->mediaInfo());
    const KDMediaInfoPtr music = song->mediaInfo();
    EXPECT_EQ(music->type(), KDMediaTypeMusic);
    EXPECT_EQ(music->filename(), QStringLiteral("song.mp3"));
    EXPECT_EQ(music->location(), KDMediaLocationDocuments);
    // The path names the folder the file lies in, and a file directly in Documents has none. In a
    // folder it is set, as with "Album" in the next test.
    EXPECT_TRUE(music->path().isNull());
    // Only music asks for its tags to be read later; the video below has this off.
    EXPECT_TRUE(music->loadMetadata());
    ASSERT_TRUE(music->url());
    // The address is relative to Documents: it starts at "/song.mp3" and not at the real folder on
    // disk.
    EXPECT_EQ(music->url()->string(), QStringLiteral("file:///song.mp3"));
    EXPECT_FALSE(music->videoID());
    EXPECT_EQ(song->icon(), QStringLiteral("%icons%/music.png"));
    EXPECT_TRUE(song->canBeUnsupported());
    EXPECT_EQ(song->cellClass(), QStringLiteral("KDDefaultCell"));
    auto play = std::dynamic_pointer_cast<KDMusicPlayerCommand>(song->command());
    ASSERT_TRUE(play);
    // A tap plays the song as part of the list. Playing it alone is the first extra command, which
    // has the same class and differs in playOne().
    EXPECT_FALSE(play->playOne());
    const QList<KDCommandPtr> musicExtras = song->extraCommands();
    ASSERT_EQ(musicExtras.size(), 7);
    auto playOne = std::dynamic_pointer_cast<KDMusicPlayerCommand>(musicExtras[0]);
    auto addOne = std::dynamic_pointer_cast<KDAddToMusicPlayerCommand>(musicExtras[1]);
    auto addAll = std::dynamic_pointer_cast<KDAddToMusicPlayerCommand>(musicExtras[2]);
    // Checked together before use: commands 0 to 2 are told apart by a flag, not by class alone.
    ASSERT_TRUE(playOne && addOne && addAll);
    EXPECT_TRUE(playOne->playOne());
    EXPECT_TRUE(addOne->addOne());
    EXPECT_FALSE(addAll->addOne());
    EXPECT_TRUE(is<KDAddToFavoritesCommand>(musicExtras[3]));
    EXPECT_TRUE(is<KDLocalOpenWithCommand>(musicExtras[4]));
    auto rename = std::dynamic_pointer_cast<KDRenameLocalCommand>(musicExtras[5]);
    auto remove = std::dynamic_pointer_cast<KDDeleteLocalCommand>(musicExtras[6]);
    ASSERT_TRUE(rename && remove);
    EXPECT_TRUE(rename->folder().isEmpty()); // the plain instances act on the row's record
    EXPECT_TRUE(remove->folder().isEmpty());

    const KDListViewElementPtr clip = list.row(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(clip && clip->mediaInfo());
    const KDMediaInfoPtr video = clip->mediaInfo();
    EXPECT_EQ(video->type(), KDMediaTypeVideo);
    // The title is the file name without its extension.
    EXPECT_EQ(video->title(), QStringLiteral("clip"));
    EXPECT_FALSE(video->loadMetadata());
    ASSERT_TRUE(video->videoID());
    // The expected ID is built from the path inside Documents, the title and the size, 10 bytes
    // for the content "0123456789".
    EXPECT_TRUE(video->videoID()->isEqualToVideoId(
        KNVideoID::videoIDWithPath(QStringLiteral("clip.mp4"), QStringLiteral("clip"), 10).get()));
    EXPECT_EQ(subtitleStrings(video), QStringList{QStringLiteral("file:///clip.srt")});
    // Whether the native player can take the file is decided by its extension alone, so the empty
    // fixture content does no harm.
    EXPECT_EQ(video->native(), KNMediaFormats::videoNative(QStringLiteral("mp4")));
    EXPECT_EQ(clip->icon(), QStringLiteral("%icons%/video.png"));
    EXPECT_TRUE(is<KDVideoPlayerCommand>(clip->command()));
    const QList<KDCommandPtr> videoExtras = clip->extraCommands();
    // Two fewer than for music: the three commands for playing alone and adding to the player are
    // missing, and shuffle takes their place.
    ASSERT_EQ(videoExtras.size(), 5);
    EXPECT_TRUE(is<KDVideoPlayerShuffleCommand>(videoExtras[0]));
    EXPECT_TRUE(is<KDAddToFavoritesCommand>(videoExtras[1]));
    EXPECT_TRUE(is<KDLocalOpenWithCommand>(videoExtras[2]));
    EXPECT_TRUE(is<KDRenameLocalCommand>(videoExtras[3]));
    EXPECT_TRUE(is<KDDeleteLocalCommand>(videoExtras[4]));

    const KDListViewElementPtr pic = list.row(QStringLiteral("pic.jpg"));
    ASSERT_TRUE(pic && pic->mediaInfo());
    EXPECT_EQ(pic->mediaInfo()->type(), KDMediaTypeImage);
    EXPECT_EQ(pic->mediaInfo()->mime(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(pic->icon(), QStringLiteral("%icons%/image.png"));
    EXPECT_TRUE(is<KDImagePlayerCommand>(pic->command()));
    const QList<KDCommandPtr> imageExtras = pic->extraCommands();
    // The size is asserted first, as index 3 is used below. Deleting is the last command here, as
    // it is for music and video.
    ASSERT_EQ(imageExtras.size(), 4);
    EXPECT_TRUE(is<KDAddToFavoritesCommand>(imageExtras[0]));
    EXPECT_TRUE(is<KDDeleteLocalCommand>(imageExtras[3]));

    // Subtitle files and other files have no rows.
    EXPECT_FALSE(list.row(QStringLiteral("clip.srt")));
    EXPECT_FALSE(list.row(QStringLiteral("notes.txt")));
}

TEST_F(BrowseLocalTest, AFolderFromMusicOffersPlayFolderAndTheSameFolderFromVideosDoesNot)
{
    folder(QStringLiteral("Album/Disc 1.music"));
    file(QStringLiteral("Album/track.mp3"));
    file(QStringLiteral("Album/clip.mp4"));

    RecordingList music;
    run(music, KDBrowseLocalCommand::BrowseTypeMusic, QStringLiteral("Album"));
    // "clip.mp4" is in the folder too but does not belong to music. The folder's suffix is dropped
    // in its row.
    EXPECT_EQ(music.names(), (QStringList{"Disc 1", "track.mp3"}));
    const KDListViewElementPtr disc = music.row(QStringLiteral("Disc 1"));
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->icon(), QStringLiteral("%icons%/folder.png"));
    EXPECT_FALSE(disc->canBeUnsupported());
    EXPECT_FALSE(disc->coverArt());
    ASSERT_TRUE(disc->mediaInfo());
    EXPECT_EQ(disc->mediaInfo()->type(), KDMediaTypeFolder);
    EXPECT_EQ(disc->mediaInfo()->location(), KDMediaLocationDocuments);
    EXPECT_EQ(disc->mediaInfo()->filename(), QStringLiteral("Disc 1"));
    // Name and path differ on purpose: the row shows "Disc 1", while the record and the commands
    // keep "Disc 1.music", the name that exists on disk. Opening the shown name would find
    // nothing.
    EXPECT_EQ(disc->mediaInfo()->path(), QStringLiteral("Album/Disc 1.music"));
    auto open = std::dynamic_pointer_cast<KDBrowseLocalCommand>(disc->command());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->folder(), QStringLiteral("Album/Disc 1.music"));
    // The kind is handed down, so a folder opened from a music list again shows only music.
    EXPECT_EQ(open->browseType(), KDBrowseLocalCommand::BrowseTypeMusic);
    const QList<KDCommandPtr> extras = disc->extraCommands();
    ASSERT_EQ(extras.size(), 5);
    auto playFolder = std::dynamic_pointer_cast<KDPlayMusicFolderCommand>(extras[0]);
    auto addFolder = std::dynamic_pointer_cast<KDPlayMusicFolderCommand>(extras[1]);
    // Both commands have the same class: the first replaces nothing in its flag and plays, the
    // second has addFolder() set and adds.
    ASSERT_TRUE(playFolder && addFolder);
    EXPECT_EQ(playFolder->folder(), QStringLiteral("Album/Disc 1.music"));
    EXPECT_FALSE(playFolder->addFolder());
    EXPECT_TRUE(addFolder->addFolder());
    EXPECT_TRUE(is<KDAddToFavoritesCommand>(extras[2]));
    auto rename = std::dynamic_pointer_cast<KDRenameLocalCommand>(extras[3]);
    auto remove = std::dynamic_pointer_cast<KDDeleteLocalCommand>(extras[4]);
    ASSERT_TRUE(rename && remove);
    // In contrast to a file's row, where folder() is empty, these commands name the folder they
    // act on, with its suffix.
    EXPECT_EQ(rename->folder(), QStringLiteral("Album/Disc 1.music"));
    EXPECT_EQ(remove->folder(), QStringLiteral("Album/Disc 1.music"));
    // For a file the path stops at the folder, "Album", and the file name appears only in the
    // address.
    const KDMediaInfoPtr track = music.row(QStringLiteral("track.mp3"))->mediaInfo();
    EXPECT_EQ(track->path(), QStringLiteral("Album"));
    EXPECT_EQ(track->url()->string(), QStringLiteral("file:///Album/track.mp3"));

    // From Videos the music folder is not listed; a plain one has no play commands.
    folder(QStringLiteral("Album/Extras"));
    RecordingList videos;
    run(videos, KDBrowseLocalCommand::BrowseTypeVideos, QStringLiteral("Album"));
    EXPECT_EQ(videos.names(), (QStringList{"Extras", "clip.mp4"}));
    const QList<KDCommandPtr> plainExtras = videos.row(QStringLiteral("Extras"))->extraCommands();
    // Without the two play commands three are left, so "Add to Favorites" moves from index 2 to
    // index 0.
    ASSERT_EQ(plainExtras.size(), 3);
    EXPECT_TRUE(is<KDAddToFavoritesCommand>(plainExtras[0]));
    EXPECT_TRUE(is<KDRenameLocalCommand>(plainExtras[1]));
    EXPECT_TRUE(is<KDDeleteLocalCommand>(plainExtras[2]));

    // Neither a folder nor every kind gets the switches beside the search bar.
    EXPECT_TRUE(KDBrowseLocalCommand::musicCommandWithFolder(QStringLiteral("Album"))->searchViewCommands().isEmpty());
    EXPECT_TRUE(KDBrowseLocalCommand::commandWithFolder(QString())->searchViewCommands().isEmpty());
    // The counterpart to the two empty results above: the music root has one switch for each of
    // its three entry points.
    EXPECT_EQ(KDBrowseLocalCommand::musicCommandWithFolder(QString())->searchViewCommands().size(), 3);
}

TEST_F(BrowseLocalTest, AFavouriteFolderListsEveryKindAndEveryTypedFolder)
{
    // "E.video.folder" is a second way to mark a folder's kind. It is cut as a whole, so the row
    // reads "E" and not "E.video".
    for (const char* name : {"Mixed/A.music", "Mixed/B.videos", "Mixed/C.images", "Mixed/D", "Mixed/E.video.folder"})
        folder(QString::fromLatin1(name));
    for (const char* name : {"Mixed/a.mp3", "Mixed/b.mp4", "Mixed/b.srt", "Mixed/c.jpg"})
        file(QString::fromLatin1(name));
    auto command = KDBrowseLocalCommand::commandWithFolder(QStringLiteral("Mixed"));
    EXPECT_EQ(command->browseType(), KDBrowseLocalCommand::BrowseTypeAll);
    EXPECT_EQ(command->type(), KDCommandTypeOpen);
    EXPECT_EQ(command->name(), QStringLiteral("Open"));

    RecordingList list;
    run(list, command->browseType(), command->folder());
    // Folders come first even though the file names would mix with them when case is ignored.
    EXPECT_EQ(list.names(), (QStringList{"A", "B", "C", "D", "E", "a.mp3", "b.mp4", "c.jpg"}));
    EXPECT_EQ(subtitleStrings(list.row(QStringLiteral("b.mp4"))->mediaInfo()),
              QStringList{QStringLiteral("file:///Mixed/b.srt")});
    auto open = std::dynamic_pointer_cast<KDBrowseLocalCommand>(list.row(QStringLiteral("E"))->command());
    ASSERT_TRUE(open);
    // The full name on disk goes into the command here too, and the kind stays "all" one level
    // down.
    EXPECT_EQ(open->folder(), QStringLiteral("Mixed/E.video.folder"));
    EXPECT_EQ(open->browseType(), KDBrowseLocalCommand::BrowseTypeAll);
}

// ---- subtitles ----

TEST_F(BrowseLocalTest, SubtitleFilesAttachToEveryVideoTheyMatchInListingOrder)
{
    // Created in no particular order, so the order of the attached subtitles below has to come
    // from the listing.
    for (const char* name : {"Movie.mkv", "Movie.srt", "Movie.en.srt", "Other.mkv", "Show.part1.mkv",
                             "Show.part2.mkv", "Show.en.srt", "My Film #2.avi", "My Film #2.ssa", "Clip.mkv",
                             "Clip.10.srt", "Clip.Fr.srt", "Clip.9.srt", "Clip.de.srt"})
        file(QString::fromLatin1(name));
    RecordingList list;
    run(list, KDBrowseLocalCommand::BrowseTypeVideos, QString());
    // Six videos out of fourteen files; the eight subtitle files must not show up as rows.
    EXPECT_EQ(list.batches.last().size(), 6);

    // Both files match "Movie.mkv", one by its full name and one with a language tag.
    // "Movie.en.srt" is listed first because "e" sorts before "s".
    EXPECT_EQ(subtitleStrings(list.row(QStringLiteral("Movie.mkv"))->mediaInfo()),
              (QStringList{"file:///Movie.en.srt", "file:///Movie.srt"}));
    // Numbers by value, letters without regard to case.
    EXPECT_EQ(subtitleStrings(list.row(QStringLiteral("Clip.mkv"))->mediaInfo()),
              (QStringList{"file:///Clip.9.srt", "file:///Clip.10.srt", "file:///Clip.de.srt", "file:///Clip.Fr.srt"}));
    EXPECT_TRUE(list.row(QStringLiteral("Other.mkv"))->mediaInfo()->subtitles().isEmpty());
    // "Show.en.srt" has no part number, so it fits both parts. One subtitle file can belong to
    // several videos.
    EXPECT_EQ(subtitleStrings(list.row(QStringLiteral("Show.part1.mkv"))->mediaInfo()),
              QStringList{QStringLiteral("file:///Show.en.srt")});
    EXPECT_EQ(subtitleStrings(list.row(QStringLiteral("Show.part2.mkv"))->mediaInfo()),
              QStringList{QStringLiteral("file:///Show.en.srt")});
    const QVector<KNURLPtr> film = list.row(QStringLiteral("My Film #2.avi"))->mediaInfo()->subtitles();
    ASSERT_EQ(film.size(), 1);
    auto local = std::dynamic_pointer_cast<KDLocalURL>(film.first());
    ASSERT_TRUE(local);
    // The "#" must stay part of the file name. Taken as the start of a URL fragment it would cut
    // the path at "My Film ".
    EXPECT_EQ(local->url().toLocalFile(), QDir(docs()).filePath(QStringLiteral("My Film #2.ssa")));
    for (const char* sub : {"Movie.srt", "Movie.en.srt", "Show.en.srt", "My Film #2.ssa"})
        EXPECT_FALSE(list.row(QString::fromLatin1(sub))) << sub;
}

TEST_F(BrowseLocalTest, SubtitlesAttachExactlyWhereTheMatchingRuleAcceptsThePair)
{
    // Names that stress the rule: prefixes at dots, short tags, lookalikes.
    const QStringList videos = {"a.mkv",   "a.b.mkv",   "a.b.c.mp4", "ab.mkv",   "a.bc.mp4", "film.part1.mkv",
                                "film.mkv", "x.en.mkv", "x.mkv",     "Film.mkv", "f.mkv",    "film.2024.cut.mkv"};
    // Twelve videos and fourteen subtitle files give 168 pairs. "film.mkv" and "Film.mkv" differ
    // only in case, so the test needs a file system that keeps them apart.
    const QStringList subtitles = {"a.srt",    "a.b.srt",   "a.en.srt", "a.b.fre.srt", "ab.srt",     "film.en.srt",
                                   "film.srt", "x.en.srt",  "x.srt",    "film.2024.srt", "f.toolong.srt", "abc.srt",
                                   "film.part1.de.srt", "a.bc.srt"};
    for (const QString& name : videos + subtitles)
        file(name);
    RecordingList list;
    run(list, KDBrowseLocalCommand::BrowseTypeVideos, QString());
    // The expectation uses the same listing the rows come from, so the order of the subtitles is
    // checked along with the choice.
    const QList<KDFilePtr> listing = KDFilesList::browse(docs());
    for (const QString& video : videos) {
        // Expected values come from KNMediaFormats::video() itself. The test thus shows that the
        // loader applies the rule to each pair; it does not show that the rule is right.
        QStringList expected;
        for (const KDFilePtr& entry : listing)
            if (entry->type() == KDFileTypeSubtitles && KNMediaFormats::video(video, entry->name()))
                expected << QStringLiteral("file:///") + entry->name();
        const KDListViewElementPtr row = list.row(video);
        ASSERT_TRUE(row) << video.toStdString();
        // The whole list is compared, so a subtitle too many fails just like a missing one.
        EXPECT_EQ(subtitleStrings(row->mediaInfo()), expected) << video.toStdString();
    }
}

// ---- delivery ----

TEST_F(BrowseLocalTest, TwentyFiveMusicFilesArriveInPagesOfTenAfterTheFolders)
{
    folder(QStringLiteral("Sub"));
    for (int i = 1; i <= 25; ++i)
        file(QStringLiteral("track %1.mp3").arg(i, 2, 10, QLatin1Char('0')));
    RecordingList list;
    run(list, KDBrowseLocalCommand::BrowseTypeMusic, QStringLiteral(""));
    // That makes 29 rows: 4, then the 25 files as 10, 10 and 5. The first file is therefore at
    // index 4.
    EXPECT_EQ(list.batchSizes(), (QList<qsizetype>{4, 10, 10, 5})); // 3 entry points and the folder first
    EXPECT_EQ(list.rows().at(4)->name(), QStringLiteral("track 01.mp3"));
    EXPECT_EQ(list.rows().last()->name(), QStringLiteral("track 25.mp3"));
    // The end is reported once after the last page, not once per page.
    EXPECT_EQ(list.resultUpdates, 1);
    // Records whose tags cannot be read keep the file name as title.
    EXPECT_EQ(list.rows().last()->mediaInfo()->title(), QStringLiteral("track 25"));
}

// The tags of the next page are read while a page still waits for its last
// readings, never more than five at once, and the pages still arrive in
// order, ten records each, once all their records are done.
TEST_F(BrowseLocalTest, TagsOfTheNextPageAreReadWhileAPageWaitsAndPagesStillArriveInOrder)
{
    const QStringList tracks = album(25);
    // Has to exist before the loader starts, so that the first reading is already held. It is
    // declared before the list and so outlives it.
    testsupport::HeldReads reads;
    RecordingList list;
    list.attach(KDBrowseLocalLoader::loaderWithBrowseType(KDBrowseLocalCommand::BrowseTypeMusic, u"Album"_qs));
    // Nothing has been released yet, so exactly the five readings allowed at once have begun and
    // are stuck.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 5; }, kWait));

    // Eight readings of the first page let go: three of the second page
    // start, and the first page (two of its readings still held) waits.
    reads.release(8);
    // Eight released readings finish and each makes room for another, so 5 + 8 = 13 have begun in
    // all, ten of the first page and three of the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 13; }, kWait));
    // Gives a page sent too early the chance to arrive; without it the empty list could just mean
    // that the event loop had not run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.batches.isEmpty());
    EXPECT_EQ(reads.most(), 5);

    // Far more than the readings left, so none is held from here on.
    reads.release(1 << 10);
    ASSERT_TRUE(list.waitDone());
    EXPECT_EQ(reads.started(), 25);
    // The limit is checked again at the end, because the readings now run freely and could overlap
    // more.
    EXPECT_EQ(reads.most(), 5);
    EXPECT_EQ(list.batchSizes(), (QList<qsizetype>{10, 10, 5}));
    EXPECT_EQ(list.names(), tracks);
    EXPECT_EQ(list.resultUpdates, 1);
}

// A list left while its tags are read stops reading: the records after the
// five running are never read.
TEST_F(BrowseLocalTest, AListLeftWhileItsTagsAreReadReadsNoMore)
{
    album(25);
    testsupport::HeldReads reads;
    {
        // The inner block ends the list's life while the five readings are still held.
        RecordingList list;
        list.attach(KDBrowseLocalLoader::loaderWithBrowseType(KDBrowseLocalCommand::BrowseTypeMusic, u"Album"_qs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 5; }, kWait));
        // This is the last outside reference to the loader, so dropping it is what leaving the
        // list means here. Whatever is still running must not need the loader.
        list.current.reset();
    }
    // Opens the gate for more readings than there are files: if only five were let through, a
    // sixth would be held and the test could not notice it.
    reads.release(1 << 10);
    // The running readings end and hand their results to the main thread; a
    // reader that went on would pass the gate before the pool falls idle
    // again after the main thread's turn.
    const auto poolIdle = [] { return foundation::Dispatch::pool()->activeThreadCount() == 0; };
    ASSERT_TRUE(QTest::qWaitFor(poolIdle, kWait));
    QCoreApplication::processEvents();
    // The second wait covers readings that the main thread's turn might have started; a single one
    // could look at the pool just before they begin.
    ASSERT_TRUE(QTest::qWaitFor(poolIdle, kWait));
    EXPECT_EQ(reads.started(), 5);
}

TEST_F(BrowseLocalTest, DateSortingDeliversRecordsOfAllKindsOldestFirst)
{
    // Set before the loader is made, so that it is in force from the start.
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagDate);
    // The order fits neither the names (a, b, c, d) nor the kinds, so only sorting by date can
    // produce it.
    const QStringList created = {"c.mp3", "a.mp4", "d.jpg", "b.mp3"};
    double last = 0;
    for (const QString& name : created) {
        // File dates have a coarse clock on some file systems: wait until the
        // new file's date is later than the previous one.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // The file is removed and made anew, because writing to the existing one might keep
            // its old creation date.
            QFile::remove(QDir(docs()).filePath(name));
            file(name);
            double date = 0;
            // The date is read through the same listing the loader uses, so the comparison has
            // exactly the resolution the sort will have.
            for (const KDFilePtr& entry : KDFilesList::browse(docs()))
                if (entry->name() == name)
                    date = entry->date();
            // Strictly later: with two equal dates the order of the files would not be determined.
            // There are up to 50 tries, 10 ms apart, for each file.
            if (date > last) {
                last = date;
                break;
            }
            QTest::qWait(10);
        }
    }
    RecordingList list;
    auto loader = run(list, KDBrowseLocalCommand::BrowseTypeAll);
    EXPECT_EQ(list.names(), created);
    EXPECT_TRUE(loader->allowSorting());

    auto o = std::make_shared<KDMediaInfo>();
    auto n = std::make_shared<KDMediaInfo>();
    o->setCreationDate(1);
    n->setCreationDate(2);
    // The comparators return -1, 0 or 1, so the exact values can be compared here.
    EXPECT_EQ(KDBrowseLocalLoader::compareByDate(o, n), -1);
    EXPECT_EQ(KDBrowseLocalLoader::compareByDate(n, o), 1);
    EXPECT_EQ(KDBrowseLocalLoader::compareByDate(o, o), 0);
}

// An empty string stands for a missing artist or album. Nothing else is set, so the comparators
// can depend only on these three tags.
KDMediaInfoPtr tagged(const char* artist, const char* album, qint32 track)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setArtist(QString::fromUtf8(artist));
    media->setAlbum(QString::fromUtf8(album));
    media->setTrackNumber(track);
    return media;
}

TEST_F(BrowseLocalTest, ComparatorsPutMissingTagsLastAndFallBackToTheNextTag)
{
    struct Case {
        const char* name;
        KDBrowseLocalLoader::Comparator compare;
        KDMediaInfoPtr a, b;
        int expected;
    };
    // Each order falls back to the next tag: artist, then album, then track. A missing tag sorts
    // last, so artist "Z" comes before no artist even with track 9 against 1. Names compare as in
    // file lists: "album 9" comes before "Album 10", numbers by value and case ignored.
    const Case cases[] = {
        {"track ascending", &KDBrowseLocalLoader::compareByTrackNumber, tagged("", "", 2), tagged("", "", 10), -1},
        {"track equal", &KDBrowseLocalLoader::compareByTrackNumber, tagged("x", "", 3), tagged("y", "", 3), 0},
        {"album before none", &KDBrowseLocalLoader::compareByAlbum, tagged("", "Z", 9), tagged("", "", 1), -1},
        {"none after album", &KDBrowseLocalLoader::compareByAlbum, tagged("", "", 1), tagged("", "A", 9), 1},
        {"albums in file order", &KDBrowseLocalLoader::compareByAlbum, tagged("", "Album 10", 1),
         tagged("", "album 9", 2), 1},
        {"same album by track", &KDBrowseLocalLoader::compareByAlbum, tagged("", "A", 5), tagged("", "A", 2), 1},
        {"no albums by track", &KDBrowseLocalLoader::compareByAlbum, tagged("", "", 1), tagged("", "", 2), -1},
        {"artist before none", &KDBrowseLocalLoader::compareByArtist, tagged("Z", "", 9), tagged("", "A", 1), -1},
        {"artists", &KDBrowseLocalLoader::compareByArtist, tagged("abba", "Z", 9), tagged("Beatles", "A", 1), -1},
        {"same artist by album", &KDBrowseLocalLoader::compareByArtist, tagged("A", "B", 1), tagged("A", "A", 2), 1},
        {"same artist and album by track", &KDBrowseLocalLoader::compareByArtist, tagged("A", "A", 1),
         tagged("A", "A", 2), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.compare(c.a, c.b), c.expected);
        // The swapped pair must give the opposite sign, and 0 for equal records. A comparator that
        // breaks this gives a sort no consistent order.
        EXPECT_EQ(c.compare(c.b, c.a), -c.expected);
    }
}

// An mp3 with the given tags (or none), made from the fixture tone.
bool taggedMp3(const QString& target, const QString& artist, const QString& album, int track)
{
    // "-map_metadata -1" drops the tags of the source file, so only those added below end up in
    // the result, and "-c copy" takes the sound over without encoding it again.
    QStringList args = {"-hide_banner", "-loglevel", "error", "-y", "-i", fixtures::mp3(1), "-map_metadata", "-1",
                        "-c", "copy"};
    // A tag that is empty, or a track of 0, is not written at all: the file then lacks the tag,
    // which is different from carrying an empty one.
    if (!artist.isEmpty())
        args << "-metadata" << QStringLiteral("artist=") + artist;
    if (!album.isEmpty())
        args << "-metadata" << QStringLiteral("album=") + album;
    if (track > 0)
        args << "-metadata" << QStringLiteral("track=%1").arg(track);
    args << target;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Needs ffmpeg on the search path. If it cannot be started or does not finish within 30
    // seconds the result is false, just like a non-zero exit code.
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

TEST_F(BrowseLocalTest, ArtistSortingDeliversVideosAndImagesFirstThenMusicByArtistAlbumAndTrack)
{
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagArtist);
    const QDir d(docs());
    // File names run against the expected order, so sorting by name would give a, b, c, d, e and
    // fail.
    ASSERT_TRUE(taggedMp3(d.filePath("a.mp3"), "Zed", "One", 1));
    ASSERT_TRUE(taggedMp3(d.filePath("b.mp3"), "Abe", "Second", 2));
    ASSERT_TRUE(taggedMp3(d.filePath("c.mp3"), "Abe", "First", 3));
    ASSERT_TRUE(taggedMp3(d.filePath("d.mp3"), "Abe", "First", 1));
    ASSERT_TRUE(taggedMp3(d.filePath("e.mp3"), "", "", 0));
    // Created in the order v2, v1 so that the expected v1, v2 shows the videos sorted by name, not
    // by creation.
    file(QStringLiteral("v2.mp4"));
    file(QStringLiteral("v1.mp4"));
    file(QStringLiteral("i.jpg"));

    RecordingList list;
    run(list, KDBrowseLocalCommand::BrowseTypeAll);
    // Abe comes before Zed. Within Abe "First" comes before "Second", and within "First" track 1
    // (d) before track 3 (c). That gives d, c, b, then a, and e without tags at the end.
    EXPECT_EQ(list.names(), (QStringList{"v1.mp4", "v2.mp4", "i.jpg", "d.mp3", "c.mp3", "b.mp3", "a.mp3", "e.mp3"}));
    // Videos and images need no tags and go out first, three rows together. The five songs follow
    // in one batch, since their order is known only when all the tags are read.
    EXPECT_EQ(list.batchSizes(), (QList<qsizetype>{3, 5}));
    EXPECT_EQ(list.resultUpdates, 1);
}

TEST_F(BrowseLocalTest, AnEmptyImagesRootWithBothEntriesHiddenDeliversNothingAndEnds)
{
    KDBrowseLocalCommandSettings::imagesFilesHidden()->setBoolValue(true);
    KDBrowseLocalCommandSettings::imagesAlbumsHidden()->setBoolValue(true);
    // The root is not empty on disk: it holds a file of another kind, which must not count for
    // images.
    file(QStringLiteral("song.mp3"));
    RecordingList list;
    run(list, KDBrowseLocalCommand::BrowseTypeImages);
    // No batch is sent at all, not even an empty one. The single result update is then the only
    // sign that loading has ended.
    EXPECT_TRUE(list.batches.isEmpty());
    EXPECT_EQ(list.resultUpdates, 1);

    // Declared before `view`, so the view is destroyed first and its parent does not delete it a
    // second time.
    QWidget host;
    host.resize(400, 600);
    std::unique_ptr<QWidget> view(
        KDBrowseLocalCommand::imageCommandWithFolder(QString())->controllerWithFrame(QRectF(0, 0, 400, 600)));
    auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
    ASSERT_TRUE(holder);
    holder->setParent(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitFor([holder] { return holder->loader()->result() == KDLoaderResultDone; }, kWait));
    EXPECT_TRUE(holder->items().isEmpty());
    // isVisible() is true only when all parents are shown too, which is why the host window is
    // shown above.
    EXPECT_TRUE(holder->emptyView()->isVisible());
    // Opening the images list has set this state; the mapping of kinds to states is tested further
    // below.
    EXPECT_EQ(KDFileManager::state(), 2);
}

TEST_F(BrowseLocalTest, AFolderThatDoesNotExistListsEmptyAndIsNotWatched)
{
    RecordingList gone;
    auto loader = run(gone, KDBrowseLocalCommand::BrowseTypeVideos, QStringLiteral("Gone/Away"));
    // A missing folder is treated like an empty one: the load ends normally, with no rows.
    EXPECT_TRUE(gone.batches.isEmpty());
    EXPECT_EQ(gone.resultUpdates, 1);
    // The monitor object exists even so, which lets callers ask it without a null check; it just
    // watches nothing.
    ASSERT_TRUE(loader->fileMonitor());
    EXPECT_FALSE(loader->fileMonitor()->isMonitoring());

    // At the root its entry points still show.
    ASSERT_TRUE(QDir(docs()).removeRecursively());
    RecordingList root;
    auto rootLoader = run(root, KDBrowseLocalCommand::BrowseTypeMusic);
    // The entry points do not depend on the disk, so they are delivered even with Documents itself
    // gone.
    EXPECT_EQ(root.names(), (QStringList{"(Files)", "(Library)", "(Playlists)"}));
    EXPECT_FALSE(rootLoader->fileMonitor()->isMonitoring());
}

// ---- rebuilding ----

TEST_F(BrowseLocalTest, ChangesOnDiskTheSortingSettingAndTheSwitchesRebuildTheList)
{
    file(QStringLiteral("a.mp4"));
    RecordingList list;
    // Set before the load, because a report of the change made above could ask for a rebuild at
    // any time from then on.
    list.swap = true;
    auto first = run(list, KDBrowseLocalCommand::BrowseTypeVideos, QString());
    ASSERT_TRUE(first->fileMonitor() && first->fileMonitor()->isMonitoring());
    EXPECT_EQ(first->fileMonitor()->fileURL().toLocalFile(), KDUtils::documentsFolder(QString()));
    // The local reference is given up so that the list alone keeps the loader alive. The weak
    // pointer then shows whether replacing it really destroys it.
    std::weak_ptr<KDBrowseLocalLoader> weakFirst = first;
    first.reset();

    // mid(3) skips the three entry points of the videos root. done() is part of the condition, as
    // a list just swapped in is empty until its loader has delivered.
    auto waitForRows = [&list](const QStringList& names) {
        return QTest::qWaitFor([&] { return list.done() && list.names().mid(3) == names; }, kWait);
    };

    file(QStringLiteral("b.mp4"));
    EXPECT_TRUE(waitForRows({"a.mp4", "b.mp4"}));
    // At least one: a single change on disk may be reported several times, and each report can
    // rebuild the list.
    EXPECT_GE(list.reinits, 1);
    // The replaced loader went away (and stopped watching with it).
    EXPECT_TRUE(QTest::qWaitFor([&] { return weakFirst.expired(); }, kWait));

    // A rename must both remove the old name and add the new one, since the whole list is
    // compared.
    ASSERT_TRUE(QFile::rename(QDir(docs()).filePath("b.mp4"), QDir(docs()).filePath("c.mp4")));
    EXPECT_TRUE(waitForRows({"a.mp4", "c.mp4"}));
    ASSERT_TRUE(QFile::remove(QDir(docs()).filePath("a.mp4")));
    EXPECT_TRUE(waitForRows({"c.mp4"}));

    // Let the monitor's last reports arrive, then change the settings.
    QTest::qWait(300);
    // Keeping the old loader alive means that its address cannot be used again, so the comparison
    // of pointers below is reliable.
    const KDPlainLoaderPtr beforeSorting = list.current;
    const int reinits = list.reinits;
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagName);
    // Checked without waiting: the setting asks for the rebuild before the setter returns. Reports
    // from the disk that were still on their way would upset the exact count, hence the pause
    // above.
    EXPECT_EQ(list.reinits, reinits + 1);
    EXPECT_NE(list.current, beforeSorting);
    EXPECT_TRUE(list.waitDone());

    KDBrowseLocalCommandSettings::videosFilesHidden()->setBoolValue(true);
    // Setting the value and posting the notification together give one rebuild. The replaced
    // loader is still held in `beforeSorting`, so the count also shows that it no longer asks for
    // one.
    foundation::NotificationCenter::defaultCenter().postNotification(KDBrowseLocalCommandSettings::changedNotification());
    EXPECT_EQ(list.reinits, reinits + 2);
    EXPECT_TRUE(list.waitDone());
    // With "(Files)" hidden only two entry points are left, so the names are compared in full
    // instead of through waitForRows(), which skips three.
    EXPECT_EQ(list.names(), (QStringList{"(Library)", "(Videos)", "c.mp4"}));
}

TEST_F(BrowseLocalTest, SearchBarSwitchHidesTheEntryRebuildsTheListAndRenamesItself)
{
    // Starts from a value other than the one expected below, so that the change to 1 can only come
    // from opening the list.
    KDFileManager::setState(0);
    file(QStringLiteral("clip.mp4"));
    QWidget host;
    host.resize(400, 600);
    std::unique_ptr<QWidget> view(
        KDBrowseLocalCommand::videoCommandWithFolder(QString())->controllerWithFrame(QRectF(0, 0, 400, 600)));
    auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
    ASSERT_TRUE(holder);
    holder->setParent(&host);
    host.show();
    EXPECT_EQ(KDFileManager::state(), 1);

    // Sorted, because the test asks only whether a row is present, not where.
    auto names = [holder] {
        QStringList out;
        for (const auto& element : holder->items())
            out << element->value()->name();
        out.sort();
        return out;
    };
    // Asks the holder for its loader each time, since the switch replaces it; a loader captured
    // once would stay done for ever.
    auto done = [holder] { return holder->loader() && holder->loader()->result() == KDLoaderResultDone; };
    ASSERT_TRUE(QTest::qWaitFor(done, kWait));
    EXPECT_TRUE(names().contains(QStringLiteral("(Library)")));

    const QList<KDSearchViewCommandPtr> commands = holder->searchView()->extraCommands();
    ASSERT_EQ(commands.size(), 3);
    // name() returns a function that is called for the title, so the title can follow the state of
    // the switch instead of being fixed when the command is made.
    QStringList titles;
    for (const KDSearchViewCommandPtr& c : commands)
        titles << c->name()();
    EXPECT_EQ(titles, (QStringList{"Hide (Files)", "Hide (Library)", "Hide (Videos)"}));
    EXPECT_EQ(commands[0]->icon(), QStringLiteral("folder"));
    EXPECT_EQ(commands[1]->icon(), QStringLiteral("music.note"));
    EXPECT_EQ(commands[2]->icon(), QStringLiteral("photo.circle"));

    // Holding the old loader keeps its address in use, so a different pointer really means a
    // different loader.
    const KDPlainLoaderPtr before = holder->loader();
    // handler() returns the action and the second pair of brackets runs it. The loader is already
    // replaced when it returns, as the next line checks without a wait.
    commands[1]->handler()();
    EXPECT_NE(holder->loader(), before);
    ASSERT_TRUE(QTest::qWaitFor(done, kWait));
    EXPECT_FALSE(names().contains(QStringLiteral("(Library)")));
    EXPECT_TRUE(names().contains(QStringLiteral("clip.mp4")));
    // The same command object as before: its title is worked out again and now offers the opposite
    // action.
    EXPECT_EQ(commands[1]->name()(), QStringLiteral("Show (Library)"));
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("KDBrowseLocalCommandSettingsVideosITunesHidden")));
    // The menu beside the new search bar still offers the same switches.
    ASSERT_TRUE(holder->searchView());
    EXPECT_EQ(holder->searchView()->extraCommands().size(), 3);

    // The switch persists: a value read afresh from the user defaults sees it.
    KDBrowseLocalCommandSettings::resetShared();
    EXPECT_TRUE(KDBrowseLocalCommandSettings::videosITunesHidden()->boolValue());

    // This command was made before the settings were reset. It must still reach the current
    // switch, turning it off again and not on a second time.
    commands[1]->handler()();
    ASSERT_TRUE(QTest::qWaitFor(done, kWait));
    EXPECT_TRUE(names().contains(QStringLiteral("(Library)")));
    EXPECT_EQ(commands[1]->name()(), QStringLiteral("Hide (Library)"));
}

TEST_F(BrowseLocalTest, OpeningAListLogsItsKindAndRemembersItForTheFileManager)
{
    // Must come before the first list is opened, so that all four events are in the log that is
    // compared at the end.
    KNAnalytics::configure();
    struct Case {
        qint32 type;
        const char* folder;
        int state; // -1: left alone
    };
    // Kinds 1, 2 and 4 are remembered as states 0, 1 and 2. Type 7 covers no single kind, so it
    // leaves the state alone.
    const Case cases[] = {{1, nullptr, 0}, {2, "Sub", 1}, {4, nullptr, 2}, {7, "Sub", -1}};
    folder(QStringLiteral("Sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A value that no kind sets, so both an expected change and an unexpected one can be seen.
        KDFileManager::setState(5);
        // A null name opens the root and "Sub" a folder. The mix shows that event and state depend
        // on the kind and not on the folder.
        auto command = KDBrowseLocalCommand::commandWithFolder(c.folder ? QString::fromLatin1(c.folder) : QString(),
                                                               c.type);
        std::unique_ptr<QWidget> view(command->controllerWithFrame(QRectF(0, 0, 300, 400)));
        ASSERT_TRUE(qobject_cast<KDPlainCollectionViewHolder*>(view.get()));
        EXPECT_EQ(KDFileManager::state(), c.state < 0 ? 5 : c.state);
    }
    // One event for each opening, in order; a type that is not a single kind is logged under its
    // own name.
    EXPECT_EQ(loggedEventNames(), (QStringList{"kd_menu_action_music", "kd_menu_action_videos",
                                               "kd_menu_action_images", "kd_menu_action_local_unknown"}));
}

} // namespace

// Two videos whose names are not valid UTF-8 and decode to the same shown
// name: each row leads to its own bytes, keeps its own played time across a
// reload of the store and of the list, and its record stored in an archive
// reads back with the same bytes.
TEST_F(BrowseLocalTest, NamesThatAreNotUtf8KeepTheirOwnFileAndPlayedTime)
{
    // From here on paths are put together as bytes and used with POSIX calls: a QString could not
    // carry the bytes 0xFF and 0xFE unchanged.
    const QByteArray documents = QFile::encodeName(docs());
    // Neither byte can occur in UTF-8. The sizes 3 and 5 also differ, so the two files are
    // distinct in content as well as in stored name.
    for (const auto& [name, size] : {std::pair<QByteArray, int>{"bad\xff.mkv", 3}, {"bad\xfe.mkv", 5}}) {
        const int fd = ::open((documents + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "12345", size_t(size)), size);
        ::close(fd);
    }
    // Both names decode to this, so the shown name cannot tell the rows apart.
    const QString shown = QStringLiteral("bad") + QChar(QChar::ReplacementCharacter) + QStringLiteral(".mkv");
    // The record listed for the file stored as `stored`.
    auto listed = [&](const QString& stored) -> KDMediaInfoPtr {
        // Each call makes a new list and a new loader, so calling it again later in the test is a
        // real reload with new records.
        RecordingList list;
        run(list, KDBrowseLocalCommand::BrowseTypeVideos, QStringLiteral(""));
        for (const KDListViewElementPtr& row : list.rows()) {
            const KDMediaInfoPtr media = row->mediaInfo();
            // The address is the one thing that tells the files apart: the byte is percent-encoded
            // there as "%FF" or "%FE".
            if (media && media->url() && media->url()->string() == stored) {
                EXPECT_EQ(row->name(), shown);
                return media;
            }
        }
        ADD_FAILURE() << "not listed: " << stored.toStdString();
        return nullptr;
    };

    const KDMediaInfoPtr ff = listed(QStringLiteral("file:///bad%FF.mkv"));
    const KDMediaInfoPtr fe = listed(QStringLiteral("file:///bad%FE.mkv"));
    ASSERT_TRUE(ff && fe);
    auto local = std::dynamic_pointer_cast<KDLocalURL>(ff->url());
    ASSERT_TRUE(local);
    // Turning the address back into a path must give the original byte; a path with the
    // replacement character would name a file that does not exist.
    EXPECT_EQ(foundation::fileSystemPath(local->url()), documents + "/bad\xff.mkv");
    ASSERT_TRUE(ff->videoID() && fe->videoID());
    EXPECT_FALSE(ff->videoID()->isEqualToVideoId(fe->videoID().get()));

    KNPlayedTimeSettings::resetShared();
    // Stores a time for the first file only. The second file must stay without one, although its
    // shown name is the same.
    KNPlayedTimeSettings::shared().setVideo(ff->videoID(), 42, 100, std::nullopt, std::nullopt);
    // Resetting between writing and reading makes sure that the value comes from what was saved
    // and not from memory.
    KNPlayedTimeSettings::resetShared();
    // The ID comes from a freshly listed record, so the lookup has to match by value and not by
    // object.
    const KNVideoTimeInfoPtr kept = KNPlayedTimeSettings::shared().videoInfoForVideoID(
        listed(QStringLiteral("file:///bad%FF.mkv"))->videoID());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->time(), 42);
    EXPECT_EQ(KNPlayedTimeSettings::shared().videoInfoForVideoID(fe->videoID()), nullptr);
    KNPlayedTimeSettings::resetShared();

    // The class must be known to the archiver by name before an archived record can be turned back
    // into an object.
    KDMediaInfo::registerArchiveClass();
    const QByteArray archive = foundation::KeyedArchiver::archivedDataWithRootObject(foundation::CodingPtr(ff));
    const auto stored = foundation::archivedObjectCast<KDMediaInfo>(
        foundation::KeyedUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_TRUE(stored && stored->url());
    EXPECT_EQ(stored->url()->string(), QStringLiteral("file:///bad%FF.mkv"));
    auto storedLocal = std::dynamic_pointer_cast<KDLocalURL>(stored->url());
    ASSERT_TRUE(storedLocal);
    // The relative path is kept as bytes, so it survives the archive even though the name cannot
    // be written as proper text.
    EXPECT_EQ(storedLocal->relativePath(), QByteArray("bad\xff.mkv"));
}

// A folder whose name is not valid UTF-8 opens from its row by its bytes: its
// list shows its files and their records reach them, and the row's folder
// commands (play, rename, delete) act on the folder itself.
TEST_F(BrowseLocalTest, AFolderWhoseNameIsNotUtf8OpensFromItsRowByItsBytes)
{
    const QByteArray documents = QFile::encodeName(docs());
    // "dir" is opened, played and renamed and "old" is deleted, so the two operations do not get
    // in each other's way. Neither has a suffix, so both appear in the music list.
    for (const QByteArray& name : {QByteArray("dir\xff"), QByteArray("old\xfe")}) {
        ASSERT_EQ(::mkdir((documents + '/' + name).constData(), 0755), 0);
        for (const char* entry : {"/song.mp3", "/film.mkv", "/film.srt"}) {
            const int fd = ::open((documents + '/' + name + entry).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    const QString replacement(QChar::ReplacementCharacter);
    // Asks the system with the raw bytes, so the answer does not depend on how the tested code
    // decodes names.
    auto exists = [&](const QByteArray& relative) { return ::access((documents + '/' + relative).constData(), F_OK) == 0; };
    // Gives an empty array for an address that is null or not local. That never equals a real
    // path, so the comparison fails instead of crashing.
    auto bytesOf = [](const KNURLPtr& url) {
        auto local = std::dynamic_pointer_cast<KDLocalURL>(url);
        return local ? foundation::fileSystemPath(local->url()) : QByteArray();
    };

    RecordingList root;
    run(root, KDBrowseLocalCommand::BrowseTypeMusic);
    const KDListViewElementPtr row = root.row(QStringLiteral("dir") + replacement);
    ASSERT_TRUE(row);
    auto open = std::dynamic_pointer_cast<KDBrowseLocalCommand>(row->command());
    ASSERT_TRUE(open);
    // folderPath() holds the bytes. The row's name has the replacement character instead and could
    // not be used to find the folder again.
    EXPECT_EQ(open->folderPath(), QByteArray("dir\xff"));
    const QList<KDCommandPtr> extras = row->extraCommands();
    // The order is that of any folder in a music list: 0 plays, 3 renames and 4 deletes, and these
    // positions are used below.
    ASSERT_EQ(extras.size(), 5);

    // Play Folder gathers the folder's music by its bytes.
    auto playFolder = std::dynamic_pointer_cast<KDPlayMusicFolderCommand>(extras[0]);
    ASSERT_TRUE(playFolder);
    const QList<KDMediaInfoPtr> songs = KDPlayMusicFolderCommand::musicRecordsInFolderPath(playFolder->folderPath());
    // Of the three files in the folder only "song.mp3" is music.
    ASSERT_EQ(songs.size(), 1);
    EXPECT_EQ(bytesOf(songs[0]->url()), documents + "/dir\xff/song.mp3");

    // The folder's own list: each file's record and subtitle lead to it.
    RecordingList inside;
    // Passes the bytes from the row's command to the loader, through the factory that takes a path
    // as bytes rather than as a string.
    inside.attach(KDBrowseLocalLoader::loaderWithFolderPath(KDBrowseLocalCommand::BrowseTypeVideos, open->folderPath()));
    ASSERT_TRUE(inside.waitDone());
    EXPECT_EQ(inside.names(), QStringList{QStringLiteral("film.mkv")});
    const KDListViewElementPtr film = inside.row(QStringLiteral("film.mkv"));
    ASSERT_TRUE(film && film->mediaInfo());
    // The record's path is text for showing and has lost the byte; its address, checked next,
    // still has it.
    EXPECT_EQ(film->mediaInfo()->path(), QStringLiteral("dir") + replacement);
    EXPECT_EQ(bytesOf(film->mediaInfo()->url()), documents + "/dir\xff/film.mkv");
    ASSERT_EQ(film->mediaInfo()->subtitles().size(), 1);
    EXPECT_EQ(bytesOf(film->mediaInfo()->subtitles()[0]), documents + "/dir\xff/film.srt");

    // The file's own rename takes its subtitle along, inside the same folder.
    std::shared_ptr<KDRenameLocalCommand> renameFile;
    // Searched by type, so the test does not depend on the position of the rename command in a
    // video's row.
    for (const KDCommandPtr& command : film->extraCommands())
        if (auto rename = std::dynamic_pointer_cast<KDRenameLocalCommand>(command))
            renameFile = rename;
    ASSERT_TRUE(renameFile);
    // The new name comes without an extension and each file keeps its own: "film.mkv" becomes
    // "Good.mkv" and "film.srt" becomes "Good.srt".
    renameFile->renameTo(film->mediaInfo(), QStringLiteral("Good"));
    EXPECT_TRUE(exists("dir\xff/Good.mkv"));
    EXPECT_TRUE(exists("dir\xff/Good.srt"));
    EXPECT_FALSE(exists("dir\xff/film.mkv"));

    // The folder row's rename and delete.
    auto renameFolder = std::dynamic_pointer_cast<KDRenameLocalCommand>(extras[3]);
    ASSERT_TRUE(renameFolder);
    // The command of a folder's row knows its folder, so it can name it without a record.
    EXPECT_EQ(renameFolder->oldName(nullptr), QStringLiteral("dir") + replacement);
    renameFolder->renameTo(row->mediaInfo(), QStringLiteral("Renamed"));
    EXPECT_FALSE(exists("dir\xff"));
    // The file renamed before is found under the new folder name, so the folder was moved with its
    // contents.
    EXPECT_TRUE(exists("Renamed/Good.mkv"));

    // The row still comes from the first load: with `swap` off the recorded rows stay, whatever
    // changes on disk in between.
    const KDListViewElementPtr old = root.row(QStringLiteral("old") + replacement);
    ASSERT_TRUE(old);
    // value() gives a null pointer when there is no fifth command, so the assertion below fails
    // cleanly.
    auto deleteFolder = std::dynamic_pointer_cast<KDDeleteLocalCommand>(old->extraCommands().value(4));
    ASSERT_TRUE(deleteFolder);
    deleteFolder->deleteItem(old->mediaInfo());
    // The folder still held its three files, so deleting has to remove the contents along with it.
    EXPECT_FALSE(exists("old\xfe"));
    // The neighbouring folder must survive, even though both names once decoded to text ending in
    // the same replacement character.
    EXPECT_TRUE(exists("Renamed"));
}
