// Music library browsing without a library: the two roots, the commands the
// virtual paths turn back into, and the reading of ids and filters.
#include "access/local/KDiTunesMusicURL.h"
#include "browser/KDListViewElement.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"
#include "library/KDAddToFavoritesCommand.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNCoverArt.h"
#include "platform/library/MediaItem.h"
#include "platform/library/MediaLibrary.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "sources/local/KDiPhotosCommand.h"
#include "sources/local/KDiPhotosVideosCommand.h"
#include "sources/local/KDiTunesAlbumsCommand.h"
#include "sources/local/KDiTunesArtistsCommand.h"
#include "sources/local/KDiTunesMoviesCommand.h"
#include "sources/local/KDiTunesMusicCommand.h"
#include "sources/local/KDiTunesMusicLoader.h"
#include "sources/local/KDiTunesPlaylistsCommand.h"
#include "sources/local/KDiTunesPodcastsCommand.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesTVShowsCommand.h"
#include "sources/local/KDiTunesUtils.h"
#include "sources/local/KDiTunesVideosCommand.h"
#include "sources/local/KDiTunesVideosLoader.h"
#include "support/AnalyticsLog.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using library::ItemProperty;

namespace {

// Collects what a loader reports.
class Recorder : public KDPlainLoaderDelegate {
public:
    // Counts calls as well as rows, so a test can tell one delivery of five rows from five
    // deliveries of one.
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override
    {
        rows += items;
        ++batches;
    }
    void loaderResultUpdated() override { ++resultUpdates; }
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}

    QList<KDListViewElementPtr> rows;
    int batches = 0;
    int resultUpdates = 0;
};

// Gives null when the command is of another type, so testing the result is a type check. A
// subclass of T passes too, unlike the typeid comparison used further down.
template <class T>
std::shared_ptr<T> as(const KDCommandPtr& command)
{
    return std::dynamic_pointer_cast<T>(command);
}

// The roots bring the shared library up to date: it is pointed at empty
// folders of the test's own.
class ITunesRootsTest : public ::testing::Test {
protected:
    // Points the shared library at two paths inside the temporary folder. The folders themselves
    // are not made, which is enough here because the roots list fixed rows. If an ASSERT fails in
    // SetUp, googletest skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        library::MediaLibrary::setSharedRoots(m_dir.filePath("Music"), m_dir.filePath("Videos"));
    }
    // Runs while m_dir still exists, so the shared library lets go of these paths before the
    // temporary folder is removed.
    void TearDown() override { library::MediaLibrary::resetShared(); }

    testsupport::TestHome home;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ITunesRootsTest, MusicAndVideoRootsListTheirFoldersInOrder)
{
    // Pairs a loader with the exact rows it must give, in order. Name and path are kept apart
    // because they can differ: "TV Shows" has the path "TVShows".
    struct Root {
        KDPlainLoaderPtr loader;
        bool sorted;
        QList<std::pair<const char*, const char*>> rows; // name, path
    };
    const Root roots[] = {
        {KDPlainLoader::loader<KDiTunesMusicLoader>(), false,
         {{"Songs", "Music/Songs"},
          {"Artists", "Music/Artists"},
          {"Albums", "Music/Albums"},
          {"Playlists", "Music/Playlists"},
          {"Podcasts", "Music/Podcasts"}}},
        {KDPlainLoader::loader<KDiTunesVideosLoader>(), true, {{"Movies", "Movies"}, {"TV Shows", "TVShows"}}},
    };
    for (const Root& root : roots) {
        // A fresh recorder for each loader keeps the counts of the two roots apart. Everything is
        // checked right after start() without running an event loop, so the rows must have been
        // delivered by the time start() returns.
        Recorder recorder;
        root.loader->setDelegate(&recorder);
        root.loader->start();
        EXPECT_EQ(root.loader->allowSorting(), root.sorted);
        EXPECT_EQ(root.loader->result(), KDLoaderResultDone);
        EXPECT_EQ(recorder.batches, 1);
        EXPECT_EQ(recorder.resultUpdates, 1);
        // The rows are compared by index below, so the sizes must match before the loop starts.
        ASSERT_EQ(recorder.rows.size(), root.rows.size());
        for (qsizetype i = 0; i < recorder.rows.size(); ++i) {
            const KDListViewElementPtr& row = recorder.rows.at(i);
            SCOPED_TRACE(root.rows.at(i).first);
            EXPECT_EQ(row->name(), root.rows.at(i).first);
            EXPECT_EQ(row->icon(), "%icons%/folder.png");
            EXPECT_EQ(row->cellClass(), "KDDefaultCell");
            EXPECT_FALSE(row->canBeUnsupported());
            EXPECT_FALSE(row->coverArt());
            ASSERT_TRUE(row->mediaInfo());
            EXPECT_EQ(row->mediaInfo()->filename(), root.rows.at(i).first);
            EXPECT_EQ(row->mediaInfo()->path(), root.rows.at(i).second);
            EXPECT_EQ(row->mediaInfo()->type(), KDMediaTypeFolder);
            EXPECT_EQ(row->mediaInfo()->location(), KDMediaLocationLibrary);
            ASSERT_TRUE(row->command());
            EXPECT_EQ(row->command()->type(), KDCommandTypeOpen);
            ASSERT_EQ(row->extraCommands().size(), 1);
            EXPECT_TRUE(as<KDAddToFavoritesCommand>(row->extraCommands().first()));
            // The row's command is the one its path leads back to.
            const KDCommandPtr again = KDiTunesUtils::browseCommandForPath(row->mediaInfo()->path());
            // Dereferencing makes typeid compare the actual classes of the two commands and not
            // their common pointer type. Their arguments are not compared here;
            // EveryPathTurnsBackIntoItsBrowseCommand looks at those.
            EXPECT_EQ(typeid(*again), typeid(*row->command()));
        }
    }
}

TEST_F(ITunesRootsTest, RootCommandsOpenAListAndLogTheirEvent)
{
    KNAnalytics::configure();
    struct Case {
        KDCommandPtr command;
        // Null for a command that must log nothing, as with the albums.
        const char* event;
    };
    const Case cases[] = {
        {std::make_shared<KDiTunesMusicCommand>(), "kd_browse_local_itunes_music"},
        {std::make_shared<KDiTunesVideosCommand>(), "kd_browse_local_itunes_videos"},
        {std::make_shared<KDiTunesMoviesCommand>(), "kd_browse_local_itunes_movies"},
        {std::make_shared<KDiTunesTVShowsCommand>(), "kd_browse_local_itunes_tvshows"},
        {std::make_shared<KDiTunesAlbumsCommand>(), nullptr},
    };
    for (const Case& c : cases) {
        // The log grows through the loop, so the count taken before the call marks where this
        // command's events start. Comparing the whole rest of the list also catches an event
        // logged twice.
        const qsizetype before = loggedEventNames().size();
        // The test takes ownership of the returned widget and deletes it at the end of each pass.
        std::unique_ptr<QWidget> column(c.command->controllerWithFrame(QRectF(0, 0, 320, 480)));
        EXPECT_TRUE(dynamic_cast<KDPlainCollectionViewHolder*>(column.get()));
        EXPECT_EQ(column->size(), QSize(320, 480));
        const QStringList events = loggedEventNames().mid(before);
        EXPECT_EQ(events, c.event ? QStringList{c.event} : QStringList{});
    }
}

TEST(ITunesPathsTest, EveryPathTurnsBackIntoItsBrowseCommand)
{
    // Stands for the expected command class, so that the table can hold it as a value and the
    // switch below can pick the matching cast and checks.
    enum Kind { Movies, TVShows, Photos, PhotosVideos, Songs, Artists, Albums, Playlists, Podcasts };
    struct Case {
        QString path;
        Kind kind;
        // Stays 0 when the path holds no id or one that cannot be read.
        quint64 id = 0;              // artist or TV show id
        QString albumID = {};        // Photos album
        KDiTunesFilters filters = {}; // song lists
        // Album, playlist and podcast filters expect false. A list filtered by artist alone, or
        // not at all, expects true, and an album filter beside the artist filter turns sorting off
        // again.
        bool sorted = true;
    };
    using F = KDiTunesFilters;
    // The first part of a path picks the family, and unknown parts fall back: "Nonsense/7" to the
    // movies, "Music/Else" to the plain song list. An artist's albums live under
    // "Music/Albums/Artist-7", which gives the artists command with id 7, whereas
    // "Music/Artists/Artist-7" gives it with id 0.
    const Case cases[] = {
        {QString(), Movies},
        {"", Movies},
        {"Movies", Movies},
        {"Movies/extra", Movies},
        {"movies", Movies}, // exact case only
        {"Nonsense/7", Movies},
        {"TVShows", TVShows},
        {"TVShows/42", TVShows, 42},
        {"TVShows/abc", TVShows, 0},
        {"TVShows/ 17x", TVShows, 17},
        {"Photos", Photos},
        {"Photos/ABC-123", Photos, 0, "ABC-123"},
        // Album identifiers that hold "/" reach the Photos command whole.
        {"Photos/6F1C2A9E-0D4B-4C61-9A77-3E5B1D2C8F00/L0/001", Photos, 0,
         "6F1C2A9E-0D4B-4C61-9A77-3E5B1D2C8F00/L0/001"},
        {"Photos/", Photos, 0, ""},
        {"PhotosVideos", PhotosVideos},
        {"PhotosVideos/x", PhotosVideos},
        {"Music", Songs, 0, {}, {}, true},
        {"Music/Songs", Songs, 0, {}, {}, true},
        {"Music/Songs/Album-5", Songs, 0, {}, F{{ItemProperty::AlbumPersistentID, 5}}, false},
        {"Music/Songs/Artist-7", Songs, 0, {}, F{{ItemProperty::ArtistPersistentID, 7}}, true},
        {"Music/Songs/Artist-7/Album-8", Songs, 0, {},
         F{{ItemProperty::ArtistPersistentID, 7}, {ItemProperty::AlbumPersistentID, 8}}, false},
        {"Music/Songs/Playlist-3", Songs, 0, {}, F{{ItemProperty::PlaylistPersistentID, 3}}, false},
        {"Music/Songs/Podcast-9", Songs, 0, {},
         F{{ItemProperty::PodcastPersistentID, 9}, {ItemProperty::MediaType, 2}}, false},
        {"Music/Songs/Other", Songs, 0, {}, F{}, true},
        {"Music/Artists", Artists},
        {"Music/Artists/Artist-7", Artists},
        {"Music/Albums", Albums},
        {"Music/Albums/Artist-7", Artists, 7},
        {"Music/Albums/Word", Artists, 0},
        {"Music/Playlists", Playlists},
        {"Music/Podcasts", Podcasts},
        {"Music/Else", Songs, 0, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.isNull() ? std::string("(null)") : c.path.toStdString());
        const KDCommandPtr command = KDiTunesUtils::browseCommandForPath(c.path);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->type(), KDCommandTypeOpen);
        switch (c.kind) {
        case Movies:
            EXPECT_TRUE(as<KDiTunesMoviesCommand>(command));
            break;
        case TVShows: {
            const auto tv = as<KDiTunesTVShowsCommand>(command);
            ASSERT_TRUE(tv);
            EXPECT_EQ(tv->tvShowID(), c.id);
            break;
        }
        case Photos: {
            const auto photos = as<KDiPhotosCommand>(command);
            ASSERT_TRUE(photos);
            // QString compares null and empty as equal, so "Photos" and "Photos/" both match an
            // empty album id.
            EXPECT_EQ(photos->albumID(), c.albumID);
            break;
        }
        case PhotosVideos:
            EXPECT_TRUE(as<KDiPhotosVideosCommand>(command));
            break;
        case Songs: {
            const auto songs = as<KDiTunesSongsCommand>(command);
            ASSERT_TRUE(songs);
            EXPECT_EQ(songs->filters(), c.filters);
            // In the path check that follows, two slashes mean a third part: "Music/Songs/Album-5"
            // is kept as it is, while "Music" and "Music/Else" have fewer and become
            // "Music/Songs".
            EXPECT_EQ(songs->allowSorting(), c.sorted);
            // A filtered list keeps the whole path it came from.
            EXPECT_EQ(songs->path(), c.path.count(u'/') >= 2 ? c.path : QStringLiteral("Music/Songs"));
            break;
        }
        case Artists: {
            const auto artists = as<KDiTunesArtistsCommand>(command);
            ASSERT_TRUE(artists);
            EXPECT_EQ(artists->artistID(), c.id);
            break;
        }
        case Albums:
            EXPECT_TRUE(as<KDiTunesAlbumsCommand>(command));
            break;
        case Playlists:
            EXPECT_TRUE(as<KDiTunesPlaylistsCommand>(command));
            break;
        case Podcasts:
            EXPECT_TRUE(as<KDiTunesPodcastsCommand>(command));
            break;
        }
    }
}

TEST(ITunesPathsTest, IdFromStringReadsTheLeadingDecimalNumber)
{
    // Leading white space is skipped and reading stops at the first character that is not a digit,
    // so "  42abc" gives 42. A sign is not accepted: "-5" gives 0, the same as text without a
    // number, so callers cannot tell a missing id from id 0.
    const std::pair<QString, quint64> cases[] = {
        {"42", 42},
        {"  42abc", 42},
        {"\t\n7", 7},
        {"18446744073709551615", 18446744073709551615ULL},
        {"99999999999999999999", 18446744073709551615ULL}, // too large: the largest number
        {"abc", 0},
        {"", 0},
        {QString(), 0},
        {"-5", 0},
        {"x12", 0},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(KDiTunesUtils::idFromString(text), id) << text.toStdString();
}

TEST(ITunesPathsTest, FiltersComeFromTheComponentsAfterTheSecond)
{
    using F = KDiTunesFilters;
    struct Case {
        QStringList components;
        F filters;
        bool sorted;
    };
    // The first two parts are passed over whatever they hold: from "Artist-1", "Album-2",
    // "Artist-7" just artist 7 is taken. A known prefix with an unreadable id still adds a filter,
    // so "Album-x" gives album 0 and turns sorting off.
    const Case cases[] = {
        {{}, {}, true},
        {{"Artist-1", "Album-2"}, {}, true}, // fewer than three: nothing is read
        {{"Music", "Songs", "Artist-7"}, F{{ItemProperty::ArtistPersistentID, 7}}, true},
        {{"Music", "Songs", "Album-5"}, F{{ItemProperty::AlbumPersistentID, 5}}, false},
        {{"Music", "Songs", "Playlist-3"}, F{{ItemProperty::PlaylistPersistentID, 3}}, false},
        {{"Music", "Songs", "Podcast-9"}, F{{ItemProperty::PodcastPersistentID, 9}, {ItemProperty::MediaType, 2}}, false},
        {{"Artist-1", "Album-2", "Artist-7"}, F{{ItemProperty::ArtistPersistentID, 7}}, true},
        // A later component of the same kind wins; unknown ones are skipped.
        {{"Music", "Songs", "Artist-1", "junk", "Artist-2"}, F{{ItemProperty::ArtistPersistentID, 2}}, true},
        {{"Music", "Songs", "Album-x"}, F{{ItemProperty::AlbumPersistentID, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components.join(u'/').toStdString());
        // Starts as the opposite of the expected value, so the check fails if loadFiltersFromArray
        // leaves the flag untouched.
        bool sorted = !c.sorted;
        EXPECT_EQ(KDiTunesUtils::loadFiltersFromArray(c.components, &sorted), c.filters);
        EXPECT_EQ(sorted, c.sorted);
    }
}

TEST(ITunesRowsTest, SongRowKeepsWholeSecondsAndPlaysInTheMusicPlayer)
{
    // The item is filled in by hand, so the row is built without setting up a library.
    library::MediaItem item;
    item.persistentID = 77;
    item.mediaType = library::MediaTypeMusic;
    item.title = "Song";
    item.artist = "Ann";
    item.albumTitle = "One";
    // Just short of a full minute, which tells cutting off from rounding: the row must report 59
    // and not 60.
    item.playbackDuration = 59.9;
    const KDListViewElementPtr row = KDiTunesUtils::songElement(item, "Music/Songs/Album-5");
    EXPECT_EQ(row->name(), "Song");
    EXPECT_EQ(row->icon(), "%icons%/music.png");
    EXPECT_TRUE(row->canBeUnsupported());
    const KDMediaInfoPtr media = row->mediaInfo();
    ASSERT_TRUE(media);
    EXPECT_EQ(media->type(), KDMediaTypeMusic);
    EXPECT_EQ(media->location(), KDMediaLocationLibrary);
    EXPECT_EQ(media->duration(), 59);
    EXPECT_EQ(media->filename(), "Song");
    EXPECT_EQ(media->title(), "Song");
    EXPECT_EQ(media->artist(), "Ann");
    EXPECT_EQ(media->album(), "One");
    EXPECT_TRUE(media->native());
    EXPECT_EQ(media->path(), "Music/Songs/Album-5");
    ASSERT_TRUE(media->url());
    EXPECT_EQ(media->url()->string(), "iTunes://77");
    EXPECT_TRUE(std::dynamic_pointer_cast<KDiTunesMusicURL>(media->url()));
    ASSERT_TRUE(media->albumArtURL());
    EXPECT_EQ(media->albumArtURL()->string(), "iTunes://77");
    ASSERT_TRUE(row->coverArt());
    EXPECT_EQ(row->coverArt()->url(), media->albumArtURL());
    EXPECT_TRUE(as<KDMusicPlayerCommand>(row->command()));
    ASSERT_EQ(row->extraCommands().size(), 1);
    EXPECT_TRUE(as<KDAddToFavoritesCommand>(row->extraCommands().first()));
}
