// The music library lists over a small library made at test time: artists
// and their albums, albums, songs, playlists, podcasts, movies with a video
// that cannot be played, and TV shows with their episodes.
#include "access/local/KDiTunesMusicURL.h"
#include "access/local/KDiTunesVideoURL.h"
#include "browser/KDListViewElement.h"
#include "browser/KDPlainLoader.h"
#include "library/KDAddToFavoritesCommand.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNCoverArt.h"
#include "model/KNUtils.h"
#include "platform/library/MediaFixtures.h"
#include "platform/library/MediaLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "sources/local/KDiTunesAlbumsLoader.h"
#include "sources/local/KDiTunesArtistsCommand.h"
#include "sources/local/KDiTunesArtistsLoader.h"
#include "sources/local/KDiTunesMoviesLoader.h"
#include "sources/local/KDiTunesPlaylistsLoader.h"
#include "sources/local/KDiTunesPodcastsLoader.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesSongsLoader.h"
#include "sources/local/KDiTunesTVShowsCommand.h"
#include "sources/local/KDiTunesTVShowsLoader.h"
#include "sources/local/KDiTunesUtils.h"
#include "sources/local/KDProtectedContentWarning.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using library::ItemProperty;

namespace {

// Gathers rows over all calls in the order they arrive. It does not count the calls, so a loader
// is free here to deliver in several batches.
class Recorder : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows += items; }
    void loaderResultUpdated() override { ++resultUpdates; }
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}

    QList<KDListViewElementPtr> rows;
    int resultUpdates = 0;
};

template <class T>
std::shared_ptr<T> as(const KDCommandPtr& command)
{
    return std::dynamic_pointer_cast<T>(command);
}

// Keeps the order of the rows, so comparing the result with a list of names checks the order as
// well as the content.
QStringList rowNames(const QList<KDListViewElementPtr>& rows)
{
    QStringList names;
    for (const KDListViewElementPtr& row : rows)
        names.append(row->name());
    return names;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Each test that needs media puts files under the two roots, loads a list with load() and may
// follow a row's command with open() to the next list, as from artists to albums to songs. The
// roots are set while they hold no media, so the lists must take in files added after
// setSharedRoots().
class ITunesLoadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        music = m_dir.filePath("Music");
        movies = m_dir.filePath("Videos");
        QDir().mkpath(music);
        // Made here because the episode test writes straight into it. In the other tests it stays
        // empty, and an empty show folder must not give a row, as the last test expects.
        QDir().mkpath(movies + "/TV Shows/Show X");
        library::MediaLibrary::setSharedRoots(music, movies);
    }
    void TearDown() override { library::MediaLibrary::resetShared(); }

    // Ann has two albums, Bob one.
    void makeSongs()
    {
        // The tags are title, artist, album and track. The second track is written first, so the
        // expected track order cannot come from the order of creation. "bob.mp3" lies directly in
        // the root, so its artist and album have to come from the tags.
        ASSERT_TRUE(fixtures::makeSong(music + "/Ann/One/b.mp3", {"Second", "Ann", "One", "2"}));
        ASSERT_TRUE(fixtures::makeSong(music + "/Ann/One/a.mp3", {"First", "Ann", "One", "1"}));
        ASSERT_TRUE(fixtures::makeSong(music + "/Ann/Two/c.mp3", {"Third", "Ann", "Two", "1"}));
        ASSERT_TRUE(fixtures::makeSong(music + "/bob.mp3", {"Solo Song", "Bob", "Solo"}));
    }

    // Runs one loader to the end and gives back its rows. The delegate is a local object, so the
    // load must be finished before this returns; the checks for a done result and exactly one
    // update hold the loader to that.
    QList<KDListViewElementPtr> load(const KDPlainLoaderPtr& loader)
    {
        Recorder recorder;
        loader->setDelegate(&recorder);
        loader->start();
        QCoreApplication::processEvents();
        EXPECT_EQ(loader->result(), KDLoaderResultDone);
        EXPECT_EQ(recorder.resultUpdates, 1);
        return recorder.rows;
    }
    // The rows of the column a row's command opens.
    QList<KDListViewElementPtr> open(const KDCommandPtr& command)
    {
        // The filters choose the songs, and the path is what each song row will carry as its own.
        // Both are copied from the command, so the list is set up from what the row offered and
        // nothing else.
        if (const auto songs = as<KDiTunesSongsCommand>(command)) {
            auto loader = KDPlainLoader::loader<KDiTunesSongsLoader>();
            loader->setFilters(songs->filters());
            loader->setPath(songs->path());
            return load(loader);
        }
        if (const auto artists = as<KDiTunesArtistsCommand>(command)) {
            auto loader = KDPlainLoader::loader<KDiTunesArtistsLoader>();
            loader->setArtistID(artists->artistID());
            return load(loader);
        }
        if (const auto shows = as<KDiTunesTVShowsCommand>(command)) {
            auto loader = KDPlainLoader::loader<KDiTunesTVShowsLoader>();
            loader->setTvShowID(shows->tvShowID());
            return load(loader);
        }
        ADD_FAILURE() << "not a list command";
        return {};
    }

    // Checks what folder rows share, then follows the stored path back to a command. `cover` tells
    // whether artwork is expected; the "(All)" row has none. A failed ASSERT leaves this helper
    // but not the calling test, which continues.
    void expectFolderRow(const KDListViewElementPtr& row, const QString& name, const QString& path, bool cover)
    {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(row->name(), name);
        EXPECT_EQ(row->icon(), "%icons%/folder.png");
        EXPECT_FALSE(row->canBeUnsupported());
        ASSERT_TRUE(row->mediaInfo());
        EXPECT_EQ(row->mediaInfo()->filename(), name);
        EXPECT_EQ(row->mediaInfo()->path(), path);
        EXPECT_EQ(row->mediaInfo()->type(), KDMediaTypeFolder);
        EXPECT_EQ(row->mediaInfo()->location(), KDMediaLocationLibrary);
        EXPECT_EQ(bool(row->coverArt()), cover);
        EXPECT_EQ(bool(row->mediaInfo()->albumArtURL()), cover);
        if (cover) {
            EXPECT_EQ(row->coverArt()->miniIcon(), "%icons%/folderSmall.png");
            EXPECT_TRUE(row->mediaInfo()->albumArtURL()->string().startsWith("iTunes://"));
        }
        ASSERT_EQ(row->extraCommands().size(), 1);
        EXPECT_TRUE(as<KDAddToFavoritesCommand>(row->extraCommands().first()));
        // The stored path leads back to an equal command.
        const KDCommandPtr again = KDiTunesUtils::browseCommandForPath(path);
        EXPECT_EQ(typeid(*again), typeid(*row->command()));
        // Equal classes are not enough for song lists, which all share one command class, so the
        // filters, sorting and path are compared too. Those are what must survive being stored as
        // text.
        if (const auto songs = as<KDiTunesSongsCommand>(row->command())) {
            const auto songsAgain = as<KDiTunesSongsCommand>(again);
            EXPECT_EQ(songsAgain->filters(), songs->filters());
            EXPECT_EQ(songsAgain->allowSorting(), songs->allowSorting());
            EXPECT_EQ(songsAgain->path(), songs->path());
        }
    }

    testsupport::TestHome home;
    QTemporaryDir m_dir;
    QString music;
    QString movies;
};

} // namespace

TEST_F(ITunesLoadersTest, ArtistsOpenTheirAlbumsWithAnAllSongsRowOnlyForTwoOrMore)
{
    // The ASSERT lines in makeSongs() leave just that function. This wrapper stops the test as
    // well if a song could not be made.
    ASSERT_NO_FATAL_FAILURE(makeSongs());
    const QList<KDListViewElementPtr> artists = load(KDPlainLoader::loader<KDiTunesArtistsLoader>());
    ASSERT_EQ(rowNames(artists), (QStringList{"Ann", "Bob"}));
    const auto ann = as<KDiTunesArtistsCommand>(artists.at(0)->command());
    ASSERT_TRUE(ann);
    // An id of 0 is what an unreadable path gives, so a real artist must have another one.
    EXPECT_NE(ann->artistID(), 0u);
    // The artist's row points under "Music/Albums" and not "Music/Artists", because that is the
    // form browseCommandForPath() turns into an artists command with an id.
    expectFolderRow(artists.at(0), "Ann", QStringLiteral("Music/Albums/Artist-%1").arg(ann->artistID()), true);

    // Two albums: "(All)" first, sorted by name, then each album in track order.
    const QList<KDListViewElementPtr> annAlbums = open(ann);
    ASSERT_EQ(rowNames(annAlbums), (QStringList{"(All)", "One", "Two"}));
    const QString all = QStringLiteral("Music/Songs/Artist-%1").arg(ann->artistID());
    expectFolderRow(annAlbums.at(0), "(All)", all, false);
    const auto allSongs = as<KDiTunesSongsCommand>(annAlbums.at(0)->command());
    ASSERT_TRUE(allSongs);
    EXPECT_TRUE(allSongs->allowSorting());
    EXPECT_EQ(allSongs->filters(), (KDiTunesFilters{{ItemProperty::ArtistPersistentID, ann->artistID()}}));
    EXPECT_EQ(rowNames(open(allSongs)), (QStringList{"First", "Second", "Third"}));

    const auto one = as<KDiTunesSongsCommand>(annAlbums.at(1)->command());
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->allowSorting());
    // value() gives 0 for a key that is not there, so the next check also proves that the album
    // filter exists.
    const quint64 oneID = one->filters().value(ItemProperty::AlbumPersistentID);
    EXPECT_NE(oneID, 0u);
    expectFolderRow(annAlbums.at(1), "One", QStringLiteral("Music/Songs/Artist-%1/Album-%2").arg(ann->artistID()).arg(oneID),
                    true);
    const QList<KDListViewElementPtr> songs = open(one);
    EXPECT_EQ(rowNames(songs), (QStringList{"First", "Second"}));
    // The path names the list that was opened, not the song. The song is reached through its URL
    // instead, which is followed to the library item next.
    EXPECT_EQ(songs.at(0)->mediaInfo()->path(), one->path());
    const auto songURL = std::dynamic_pointer_cast<KDiTunesMusicURL>(songs.at(0)->mediaInfo()->url());
    ASSERT_TRUE(songURL);
    const library::MediaItemPtr first = songURL->getMediaItem();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "First");
    EXPECT_EQ(songs.at(0)->mediaInfo()->duration(), qint32(first->playbackDuration));

    // One album: no all-songs row.
    const QList<KDListViewElementPtr> bobAlbums = open(artists.at(1)->command());
    EXPECT_EQ(rowNames(bobAlbums), QStringList{"Solo"});
}

TEST_F(ITunesLoadersTest, AlbumsAndSongsListMusicOnly)
{
    ASSERT_NO_FATAL_FAILURE(makeSongs());
    // Lies under "Podcasts", which makes it an episode and not a song. Its album "Talk" must be
    // missing from the albums and its title from the songs.
    ASSERT_TRUE(fixtures::makeSong(music + "/Podcasts/Talk/ep.mp3", {"Episode", "Host", "Talk"}));

    const QList<KDListViewElementPtr> albums = load(KDPlainLoader::loader<KDiTunesAlbumsLoader>());
    ASSERT_EQ(rowNames(albums), (QStringList{"One", "Solo", "Two"}));
    const auto one = as<KDiTunesSongsCommand>(albums.at(0)->command());
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->allowSorting());
    // An album opened from the album list has no artist part in its path, unlike the same album
    // opened from its artist.
    expectFolderRow(albums.at(0), "One",
                    QStringLiteral("Music/Songs/Album-%1").arg(one->filters().value(ItemProperty::AlbumPersistentID)), true);
    EXPECT_EQ(rowNames(open(one)), (QStringList{"First", "Second"}));

    // The plain song list holds every song and no podcast episode.
    auto loader = KDPlainLoader::loader<KDiTunesSongsLoader>();
    loader->setPath("Music/Songs");
    const QList<KDListViewElementPtr> songs = load(loader);
    EXPECT_EQ(rowNames(songs), (QStringList{"First", "Second", "Solo Song", "Third"}));
    for (const KDListViewElementPtr& row : songs) {
        EXPECT_TRUE(as<KDMusicPlayerCommand>(row->command()));
        EXPECT_EQ(row->mediaInfo()->path(), "Music/Songs");
    }
}

TEST_F(ITunesLoadersTest, PlaylistsAndPodcastsListTheirSongs)
{
    ASSERT_NO_FATAL_FAILURE(makeSongs());
    // The folder decides the podcast's name: "Talk Show" wins over the album tag "Tagged". The
    // loose file has no folder of its own and goes by its tag, "Loose Cast".
    ASSERT_TRUE(fixtures::makeSong(music + "/Podcasts/Talk Show/ep1.mp3", {"Talk 1", "Host", "Tagged"}));
    ASSERT_TRUE(fixtures::makeSong(music + "/Podcasts/Talk Show/ep2.mp3", {"Talk 2", "Host", "Tagged"}));
    ASSERT_TRUE(fixtures::makeSong(music + "/Podcasts/loose.mp3", {"Loose 1", "Host", "Loose Cast"}));
    // The entries are relative to the folder of the playlist. The third is a podcast episode,
    // which must be left out when the playlist is opened.
    ASSERT_TRUE(writeFile(music + "/Mix.m3u", "bob.mp3\nAnn/Two/c.mp3\nPodcasts/loose.mp3\n"));
    // Holds the header line and no entries, so it is a playlist with nothing in it.
    ASSERT_TRUE(writeFile(music + "/Nothing.m3u8", "#EXTM3U\n"));

    const QList<KDListViewElementPtr> playlists = load(KDPlainLoader::loader<KDiTunesPlaylistsLoader>());
    ASSERT_EQ(rowNames(playlists), (QStringList{"Mix", "Nothing"}));
    const auto mix = as<KDiTunesSongsCommand>(playlists.at(0)->command());
    ASSERT_TRUE(mix);
    const quint64 mixID = mix->filters().value(ItemProperty::PlaylistPersistentID);
    expectFolderRow(playlists.at(0), "Mix", QStringLiteral("Music/Songs/Playlist-%1").arg(mixID), true);
    EXPECT_FALSE(mix->allowSorting());
    // Songs in the playlist's order; its podcast episode stays out of a song list.
    EXPECT_EQ(rowNames(open(mix)), (QStringList{"Solo Song", "Third"}));
    // An empty playlist still has its row, with the artwork of item 0.
    EXPECT_EQ(playlists.at(1)->mediaInfo()->albumArtURL()->string(), "iTunes://0");
    EXPECT_TRUE(open(playlists.at(1)->command()).isEmpty());

    const QList<KDListViewElementPtr> podcasts = load(KDPlainLoader::loader<KDiTunesPodcastsLoader>());
    ASSERT_EQ(rowNames(podcasts), (QStringList{"Loose Cast", "Talk Show"}));
    const auto talk = as<KDiTunesSongsCommand>(podcasts.at(1)->command());
    ASSERT_TRUE(talk);
    const quint64 talkID = talk->filters().value(ItemProperty::PodcastPersistentID);
    // The stored path carries just the podcast id. This second filter is added again when the path
    // is read, which expectFolderRow() checks by comparing the filters.
    EXPECT_EQ(talk->filters().value(ItemProperty::MediaType), 2u);
    EXPECT_FALSE(talk->allowSorting());
    expectFolderRow(podcasts.at(1), "Talk Show", QStringLiteral("Music/Songs/Podcast-%1").arg(talkID), true);
    EXPECT_EQ(rowNames(open(talk)), (QStringList{"Talk 1", "Talk 2"}));
}

TEST_F(ITunesLoadersTest, MoviesAndEpisodesPlayAndAVideoWithoutAddressIsProtected)
{
    ASSERT_TRUE(fixtures::makeVideo(movies + "/film.mp4"));
    ASSERT_TRUE(fixtures::makeVideo(music + "/clip.mp4")); // a music video: in neither list
    // The link's target does not exist, as no "unplugged" folder is made. The video is thus found
    // in the folder but cannot be played, which gives the protected row.
    ASSERT_TRUE(QFile::link(m_dir.filePath("unplugged/Locked.mp4"), movies + "/Locked.mp4"));
    ASSERT_TRUE(fixtures::runFFmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", "-metadata",
                                     "title=Pilot", "-metadata", "track=3", movies + "/TV Shows/Show X/pilot.mp4"}));
    // No title or track is given here. The title falls back to the file name "05 Second" and the
    // number to its leading digits, hence "5. 05 Second" in the list.
    ASSERT_TRUE(fixtures::makeVideo(movies + "/TV Shows/Show X/05 Second.mp4"));

    auto moviesLoader = KDPlainLoader::loader<KDiTunesMoviesLoader>();
    const QList<KDListViewElementPtr> movieRows = load(moviesLoader);
    EXPECT_TRUE(moviesLoader->allowSorting());
    ASSERT_EQ(rowNames(movieRows), (QStringList{"film", QStringLiteral("🚫\u00A0Locked")}));

    const KDListViewElementPtr film = movieRows.at(0);
    EXPECT_EQ(film->icon(), "%icons%/video.png");
    EXPECT_TRUE(film->canBeUnsupported());
    const KDMediaInfoPtr media = film->mediaInfo();
    ASSERT_TRUE(media);
    EXPECT_EQ(media->type(), KDMediaTypeVideo);
    EXPECT_EQ(media->location(), KDMediaLocationLibrary);
    EXPECT_EQ(media->filename(), "film");
    EXPECT_EQ(media->title(), "film");
    EXPECT_EQ(media->path(), "Movies");
    EXPECT_TRUE(media->native());
    const auto url = std::dynamic_pointer_cast<KDiTunesVideoURL>(media->url());
    ASSERT_TRUE(url);
    // Finds the item again from the URL alone, which shows that the address kept in the row is
    // enough to reach the right file.
    const library::MediaItemPtr item = library::MediaLibrary::shared()->itemWithAssetURL(url->url());
    ASSERT_TRUE(item);
    // canonicalFilePath() resolves links, which matters where the temporary folder is itself
    // reached through one.
    EXPECT_EQ(item->filePath, QFileInfo(movies + "/film.mp4").canonicalFilePath());
    ASSERT_TRUE(media->videoID());
    EXPECT_EQ(media->videoID()->pathID(), QStringLiteral("iTunes/%1").arg(item->persistentID));
    EXPECT_EQ(media->albumArtURL()->string(), QStringLiteral("iTunes://%1").arg(item->persistentID));
    EXPECT_TRUE(as<KDVideoPlayerCommand>(film->command()));
    ASSERT_EQ(film->extraCommands().size(), 2);
    EXPECT_TRUE(as<KDVideoPlayerShuffleCommand>(film->extraCommands().at(0)));
    EXPECT_TRUE(as<KDAddToFavoritesCommand>(film->extraCommands().at(1)));

    // The protected row: no record, no extra commands, and a tap only explains.
    const KDListViewElementPtr locked = movieRows.at(1);
    EXPECT_FALSE(locked->mediaInfo());
    EXPECT_TRUE(locked->extraCommands().isEmpty());
    EXPECT_FALSE(locked->canBeUnsupported());
    EXPECT_EQ(locked->icon(), "%icons%/video.png");
    ASSERT_TRUE(locked->coverArt());
    EXPECT_TRUE(locked->coverArt()->miniIcon().isEmpty());
    const auto warning = as<KDProtectedContentWarning>(locked->command());
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->type(), KDCommandTypeExecute);
    EXPECT_EQ(warning->name(), "Play");
    {
        // The alert needs a view controller to appear on, so a window with a root controller is
        // made the key window first.
        ui::Window window;
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(new ui::ViewController);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        // The row has no media record, so a null one is passed, and the command must do without
        // it.
        warning->executeWithMedia(locked->mediaInfo());
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), "Media has protected content");
        // The other windows, such as one opened for the alert, are deleted here. The test's own
        // window is a local object, so it has to leave the list first or it would be deleted
        // twice.
        QList<ui::Window*> above = ui::Application::windows();
        above.removeAll(&window);
        qDeleteAll(above);
        // Cleared before the window goes out of scope, so that the application does not keep a
        // pointer to a destroyed window.
        ui::Application::setKeyWindow(nullptr);
    }

    // TV shows, in the loader's order, then the episodes of one.
    auto showsLoader = KDPlainLoader::loader<KDiTunesTVShowsLoader>();
    const QList<KDListViewElementPtr> shows = load(showsLoader);
    EXPECT_FALSE(showsLoader->allowSorting());
    ASSERT_EQ(rowNames(shows), QStringList{"Show X"});
    const auto show = as<KDiTunesTVShowsCommand>(shows.at(0)->command());
    ASSERT_TRUE(show);
    expectFolderRow(shows.at(0), "Show X", QStringLiteral("TVShows/%1").arg(show->tvShowID()), true);
    const QList<KDListViewElementPtr> episodes = open(show);
    ASSERT_EQ(rowNames(episodes), (QStringList{"3. Pilot", "5. 05 Second"}));
    const KDMediaInfoPtr pilot = episodes.at(0)->mediaInfo();
    // The number belongs to the name shown in the list, while the title stays as tagged: "3.
    // Pilot" against "Pilot".
    EXPECT_EQ(pilot->filename(), "3. Pilot");
    EXPECT_EQ(pilot->title(), "Pilot");
    EXPECT_EQ(pilot->path(), QStringLiteral("TVShows/%1").arg(show->tvShowID()));
    EXPECT_TRUE(pilot->videoID()->pathID().startsWith("iTunes/"));
    EXPECT_EQ(episodes.at(0)->extraCommands().size(), 2);
}

TEST_F(ITunesLoadersTest, AnEmptyLibraryGivesEmptyListsThatAreDone)
{
    // No media file is made, so each loader must finish with nothing to list. load() checks the
    // done result, so a list that stayed loading would fail there.
    const KDPlainLoaderPtr loaders[] = {
        KDPlainLoader::loader<KDiTunesSongsLoader>(),    KDPlainLoader::loader<KDiTunesArtistsLoader>(),
        KDPlainLoader::loader<KDiTunesAlbumsLoader>(),   KDPlainLoader::loader<KDiTunesPlaylistsLoader>(),
        KDPlainLoader::loader<KDiTunesPodcastsLoader>(), KDPlainLoader::loader<KDiTunesMoviesLoader>(),
        KDPlainLoader::loader<KDiTunesTVShowsLoader>(),
    };
    for (const KDPlainLoaderPtr& loader : loaders)
        EXPECT_TRUE(load(loader).isEmpty());
}
