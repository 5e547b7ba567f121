// Queries of the library index: kinds of items by where their files lie,
// grouping by artist, album, podcast and playlist, unreadable videos, and an
// index of an older layout.
#include "platform/library/MediaLibrary.h"

#include "platform/library/MediaFixtures.h"
#include "support/TestHome.h"
#include "support/Unprivileged.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

using library::Grouping;
using library::ItemProperty;
using library::MediaItemCollection;
using library::MediaItemPtr;
using library::MediaLibrary;

namespace {

// Keeps the order of the items, so comparing with a list of titles checks the sorting as well as
// the selection.
QStringList titles(const QList<MediaItemPtr>& items)
{
    QStringList list;
    for (const MediaItemPtr& item : items)
        list.append(item->title);
    return list;
}

QStringList names(const QList<MediaItemCollection>& collections)
{
    QStringList list;
    for (const MediaItemCollection& c : collections)
        list.append(c.name);
    return list;
}

// A short write counts as a failure, so a test does not go on with half a playlist.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

class MediaLibraryQueriesTest : public ::testing::Test {
protected:
    // The folder of the index is not made here, so the library has to create it when it first
    // opens the database.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        music = m_dir.filePath("Music");
        movies = m_dir.filePath("Videos");
        database = m_dir.filePath("index/library.sqlite");
        QDir().mkpath(music);
        QDir().mkpath(movies);
    }

    // Each call opens a library on the same folders and index file. The tests query it straight
    // away, so making it must already have indexed the folders.
    std::unique_ptr<MediaLibrary> makeLibrary() const { return std::make_unique<MediaLibrary>(music, movies, database); }

    // Two artists' songs, two podcasts, a music video, a movie, a TV show of
    // two episodes and a video whose file is missing.
    void makeTree()
    {
        // The second track is made first and has the later file name, so neither the order of
        // creation nor chance gives the expected track order.
        ASSERT_TRUE(fixtures::makeSong(music + "/Ann/One/b.mp3", {"Second", "Ann", "One", "2"}));
        ASSERT_TRUE(fixtures::makeSong(music + "/Ann/One/a.mp3", {"First", "Ann", "One", "1"}));
        // The artist is written "ann" here and "Ann" above, for the test that groups names without
        // regard to case.
        ASSERT_TRUE(fixtures::makeSong(music + "/Ann/Two/c.mp3", {"Third", "ann", "Two", "1"}));
        ASSERT_TRUE(fixtures::makeSong(music + "/bob.mp3", {"Solo Song", "Bob", "Solo"}));
        // The album tag differs from the folder name, which shows which of the two titles the
        // podcast.
        ASSERT_TRUE(fixtures::makeSong(music + "/Podcasts/Talk Show/ep1.mp3", {"Talk 1", "Host", "Tagged"}));
        ASSERT_TRUE(fixtures::makeSong(music + "/Podcasts/loose.mp3", {"Loose 1", "Host", "Loose Cast"}));
        ASSERT_TRUE(fixtures::makeVideo(music + "/clip.mp4"));
        ASSERT_TRUE(fixtures::makeVideo(movies + "/film.mp4"));
        QDir().mkpath(movies + "/TV Shows/Show X");
        // Calls ffmpeg directly because makeVideo writes no tags, and this episode needs a title
        // and a track number.
        ASSERT_TRUE(fixtures::runFFmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", "-metadata",
                                         "title=Pilot", "-metadata", "track=3",
                                         movies + "/TV Shows/Show X/pilot.mp4"}));
        ASSERT_TRUE(fixtures::makeVideo(movies + "/TV Shows/Show X/05 Second.mp4"));
        // The link points to a file that is never made: the folder lists an entry whose content
        // cannot be opened.
        ASSERT_TRUE(QFile::link(m_dir.filePath("elsewhere/gone.mp4"), movies + "/gone.mp4"));
    }

    testsupport::TestHome home;
    QTemporaryDir m_dir;
    QString music;
    QString movies;
    QString database;
};

TEST_F(MediaLibraryQueriesTest, KindsFollowTheFoldersAndItemsComeInAlbumAndTrackOrder)
{
    // A failed ASSERT in makeTree returns only from makeTree; this wrapper ends the test too,
    // instead of letting it query half a tree.
    ASSERT_NO_FATAL_FAILURE(makeTree());
    auto lib = makeLibrary();

    // Sorted by album, then track: "One" gives First (1) and Second (2), then come "Solo" and
    // "Two". Sorting by title would give the same list here, but the podcasts and episodes follow
    // the same rule.
    EXPECT_EQ(titles(lib->items({{ItemProperty::MediaType, library::MediaTypeMusic}})),
              (QStringList{"First", "Second", "Solo Song", "Third"}));
    EXPECT_EQ(titles(lib->items({{ItemProperty::MediaType, library::MediaTypePodcast}})),
              (QStringList{"Loose 1", "Talk 1"}));
    // The clip is a plain video; lying in the music folder is what makes it a music video.
    EXPECT_EQ(titles(lib->items({{ItemProperty::MediaType, library::MediaTypeMusicVideo}})), QStringList{"clip"});
    // Media types are bits, and a predicate with several of them set matches items of either kind.
    EXPECT_EQ(titles(lib->items({{ItemProperty::MediaType, library::MediaTypeMovie | library::MediaTypeHomeVideo}})),
              (QStringList{"film", "gone"}));

    // Episodes: the show folder is their album; the number comes from the
    // track tag, else from the start of the file name.
    const QList<MediaItemPtr> episodes = lib->items({{ItemProperty::MediaType, library::MediaTypeTVShow}});
    ASSERT_EQ(episodes.size(), 2);
    EXPECT_EQ(episodes.at(0)->title, "Pilot");
    EXPECT_EQ(episodes.at(0)->albumTrackNumber, 3);
    // The number read from the start of the file name stays part of the title.
    EXPECT_EQ(episodes.at(1)->title, "05 Second");
    EXPECT_EQ(episodes.at(1)->albumTrackNumber, 5);
    for (const MediaItemPtr& e : episodes) {
        EXPECT_EQ(e->albumTitle, "Show X");
        EXPECT_EQ(e->albumPersistentID, episodes.at(0)->albumPersistentID);
    }

    // The video whose file is missing has no address; the others have one.
    const QList<MediaItemPtr> videos = lib->items({{ItemProperty::MediaType, library::MediaTypeHomeVideo}});
    // The size is asserted because the two positions below are read without further checks: film
    // comes first, gone second.
    ASSERT_EQ(videos.size(), 2);
    EXPECT_TRUE(videos.at(0)->readable);
    EXPECT_FALSE(videos.at(0)->assetURL().isEmpty());
    EXPECT_FALSE(videos.at(1)->readable);
    EXPECT_TRUE(videos.at(1)->assetURL().isEmpty());
    // An item without an address stays in the index and can still be found by its id.
    EXPECT_TRUE(lib->itemWithPersistentID(videos.at(1)->persistentID));

    // Predicates combine; an id nobody has gives nothing.
    const MediaItemPtr first = lib->items({{ItemProperty::MediaType, library::MediaTypeMusic}}).first();
    // Both predicates must hold. The artist alone would also give "Third", which is on Ann's other
    // album.
    EXPECT_EQ(titles(lib->items({{ItemProperty::ArtistPersistentID, first->artistPersistentID},
                                 {ItemProperty::AlbumPersistentID, first->albumPersistentID}})),
              (QStringList{"First", "Second"}));
    EXPECT_EQ(titles(lib->items({{ItemProperty::PersistentID, first->persistentID}})), QStringList{"First"});
    EXPECT_TRUE(lib->items({{ItemProperty::ArtistPersistentID, 12345}}).isEmpty());
    // All 64 bits set is more than SQLite's signed integers can hold as a positive number; such an
    // id has to match nothing rather than fail.
    EXPECT_TRUE(lib->items({{ItemProperty::AlbumPersistentID, ~0ULL}}).isEmpty());
}

TEST_F(MediaLibraryQueriesTest, GroupsByArtistAlbumAndPodcastWithRepresentativeItems)
{
    ASSERT_NO_FATAL_FAILURE(makeTree());
    auto lib = makeLibrary();
    const QList<library::ItemPredicate> musicOnly{{ItemProperty::MediaType, library::MediaTypeMusic}};

    // Artist names group without regard to case.
    const QList<MediaItemCollection> artists = lib->collections(Grouping::Artist, musicOnly);
    EXPECT_EQ(names(artists), (QStringList{"Ann", "Bob"}));
    // Three songs under one name means that "ann" joined "Ann"; the name shown is the one of the
    // first item.
    EXPECT_EQ(artists.at(0).items.size(), 3);
    EXPECT_EQ(artists.at(0).representativeItem->title, "First");
    // The id of a group is the matching id of its items, so it can be passed back as a predicate,
    // as the album query below does.
    EXPECT_EQ(artists.at(0).persistentID, artists.at(0).representativeItem->artistPersistentID);
    EXPECT_EQ(artists.at(0).mediaTypes, quint32(library::MediaTypeMusic));

    const QList<MediaItemCollection> annAlbums = lib->collections(
        Grouping::Album, musicOnly + QList<library::ItemPredicate>{{ItemProperty::ArtistPersistentID, artists.at(0).persistentID}});
    EXPECT_EQ(names(annAlbums), (QStringList{"One", "Two"}));
    EXPECT_EQ(titles(annAlbums.at(0).items), (QStringList{"First", "Second"}));
    EXPECT_EQ(names(lib->collections(Grouping::Album, musicOnly)), (QStringList{"One", "Solo", "Two"}));

    // Podcasts: one per folder below "Podcasts", titled by the folder; a
    // file in "Podcasts" itself by its album tag.
    const QList<MediaItemCollection> podcasts =
        lib->collections(Grouping::Podcast, {{ItemProperty::MediaType, library::MediaTypePodcast}});
    // "Talk Show" is the folder name, not the episode's tag "Tagged", while the loose file has no
    // folder of its own and goes by its tag "Loose Cast".
    EXPECT_EQ(names(podcasts), (QStringList{"Loose Cast", "Talk Show"}));
    for (const MediaItemCollection& p : podcasts) {
        EXPECT_EQ(p.mediaTypes, quint32(library::MediaTypePodcast));
        EXPECT_EQ(p.persistentID, p.representativeItem->podcastPersistentID);
        EXPECT_NE(p.persistentID, 0u);
        // Asking by the podcast's id must give the same items in the same order as the group
        // itself.
        EXPECT_EQ(titles(lib->items({{ItemProperty::PodcastPersistentID, p.persistentID}})), titles(p.items));
    }

    // TV shows group as albums of their kind.
    const QList<MediaItemCollection> shows =
        lib->collections(Grouping::Album, {{ItemProperty::MediaType, library::MediaTypeTVShow}});
    EXPECT_EQ(names(shows), QStringList{"Show X"});
    EXPECT_EQ(shows.at(0).mediaTypes, quint32(library::MediaTypeTVShow));
}

TEST_F(MediaLibraryQueriesTest, PlaylistsListTheirIndexedEntriesInOrderUnderStableIds)
{
    ASSERT_TRUE(fixtures::makeSong(music + "/a.mp3", {"A"}));
    ASSERT_TRUE(fixtures::makeSong(music + "/sub/b.mp3", {"B"}));
    ASSERT_TRUE(fixtures::makeSong(music + "/Podcasts/Cast/p.mp3", {"P"}));
    // Relative, absolute and file: entries; comments, remote addresses and
    // files outside the library name nothing.
    const QByteArray entries = "\xEF\xBB\xBF#EXTM3U\n#EXTINF:1,B\nsub/b.mp3\n\n" + (music + "/a.mp3").toUtf8() + "\r\n"
        + QUrl::fromLocalFile(music + "/Podcasts/Cast/p.mp3").toEncoded() + "\nhttp://127.0.0.1:9/x.mp3\n"
        + m_dir.filePath("outside.mp3").toUtf8() + "\nmissing.mp3\n";
    // The file starts with a byte order mark and has a blank line and one CRLF ending, none of
    // which may spoil an entry. Of its six entries three name indexed files, in the order b, a, p,
    // which is not the alphabetical one.
    ASSERT_TRUE(writeFile(music + "/Road Trip.m3u8", entries));
    QDir().mkpath(music + "/lists");
    // The quote and the SQL in the name must be stored as plain text; pasted into a statement they
    // would break it or drop the table. The entry is relative to the playlist's own folder, so
    // "../a.mp3" is the song in the music folder.
    ASSERT_TRUE(writeFile(music + "/lists/x'); DROP TABLE items;--.m3u", "../a.mp3\n"));
    ASSERT_TRUE(writeFile(music + "/Empty.m3u", "#EXTM3U\n"));
    // The file really exists, so it is left out for lying outside the library and not for being
    // missing.
    ASSERT_TRUE(fixtures::makeSong(m_dir.filePath("outside.mp3")));

    auto lib = makeLibrary();
    const QList<MediaItemCollection> playlists = lib->collections(Grouping::Playlist);
    ASSERT_EQ(names(playlists), (QStringList{"Empty", "Road Trip", "x'); DROP TABLE items;--"}));
    EXPECT_TRUE(playlists.at(0).items.isEmpty());
    // A playlist without usable entries is still listed, but has no first item to represent it, so
    // callers must expect null here.
    EXPECT_FALSE(playlists.at(0).representativeItem);
    EXPECT_EQ(titles(playlists.at(1).items), (QStringList{"B", "A", "P"}));
    EXPECT_EQ(playlists.at(1).representativeItem->title, "B");
    // The kinds of all entries are combined: A and B are music, P is a podcast.
    EXPECT_EQ(playlists.at(1).mediaTypes, quint32(library::MediaTypeMusic | library::MediaTypePodcast));
    EXPECT_EQ(titles(playlists.at(2).items), QStringList{"A"});

    // The playlist predicate keeps the playlist's order; other predicates narrow it.
    const quint64 roadTrip = playlists.at(1).persistentID;
    EXPECT_EQ(titles(lib->items({{ItemProperty::PlaylistPersistentID, roadTrip}})), (QStringList{"B", "A", "P"}));
    EXPECT_EQ(titles(lib->items({{ItemProperty::MediaType, library::MediaTypeMusic},
                                 {ItemProperty::PlaylistPersistentID, roadTrip}})),
              (QStringList{"B", "A"}));
    // The media type does not remove playlists from this listing: all three come back, even the
    // empty one and the one holding only a song.
    EXPECT_EQ(names(lib->collections(Grouping::Playlist, {{ItemProperty::MediaType, library::MediaTypePodcast}})),
              names(playlists));

    // The same playlist file keeps its id in a rebuilt index.
    lib.reset();
    // The library is closed before its file is removed, so the next one starts from nothing and
    // has to arrive at the same id again.
    ASSERT_TRUE(QFile::remove(database));
    EXPECT_EQ(makeLibrary()->collections(Grouping::Playlist).at(1).persistentID, roadTrip);
}

// File permissions keep the superuser from nothing: as root the index is made
// and read by another user, who owns the folders.
TEST_F(MediaLibraryQueriesTest, UnreadableVideoStaysWithoutAddressAndUnreadableSongIsLeftOut)
{
    ASSERT_TRUE(fixtures::makeVideo(movies + "/locked.mp4"));
    ASSERT_TRUE(fixtures::makeSong(music + "/locked.mp3"));
    // Leaves the owner the right to write but not to read, so both files can be listed but not
    // opened.
    ASSERT_TRUE(QFile::setPermissions(movies + "/locked.mp4", QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(music + "/locked.mp3", QFileDevice::WriteOwner));
    // Comes after the files are made and locked. The other user must own them to be able to change
    // their permissions further down.
    ASSERT_TRUE(testsupport::giveToUnprivilegedUser(m_dir.path()));
    testsupport::runUnprivileged([&] {
        // Checks the setup itself: if the file could be opened here, the expectations below would
        // test nothing.
        ASSERT_FALSE(QFile(movies + "/locked.mp4").open(QIODevice::ReadOnly)) << "the video is to be unreadable";
        auto lib = makeLibrary();
        const QList<MediaItemPtr> videos = lib->items({{ItemProperty::MediaType, library::MediaTypeHomeVideo}});
        // The video keeps its place under its file name although nothing could be read from it,
        // while the song, below, gets no entry.
        ASSERT_EQ(titles(videos), QStringList{"locked"});
        EXPECT_TRUE(videos.first()->assetURL().isEmpty());
        EXPECT_TRUE(lib->items({{ItemProperty::MediaType, library::MediaTypeMusic}}).isEmpty());

        // Once readable it is read again and gets its address.
        ASSERT_TRUE(QFile::setPermissions(movies + "/locked.mp4", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The open library has already indexed the folders, so it needs an explicit scan to notice
        // the changed permissions.
        ASSERT_TRUE(lib->scan());
        EXPECT_FALSE(lib->itemWithFilePath(movies + "/locked.mp4")->assetURL().isEmpty());
    });
}

TEST_F(MediaLibraryQueriesTest, AnIndexOfTheOlderLayoutIsRebuilt)
{
    ASSERT_TRUE(fixtures::makeSong(music + "/a.mp3", {"A", "Ann", "One"}));
    // sqlite3_open creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(database).absolutePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &db), SQLITE_OK);
    // The row describes the very song that lies in the music folder, but with the title "Old" and
    // the id 7, so anything carried over from this table would be visible in the results.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE items (persistent_id INTEGER PRIMARY KEY, folder TEXT NOT NULL,"
                           " relative_path TEXT NOT NULL, media_type INTEGER NOT NULL, title TEXT, artist TEXT,"
                           " album TEXT, track INTEGER NOT NULL DEFAULT 0, duration REAL NOT NULL DEFAULT 0,"
                           " has_artwork INTEGER NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0,"
                           " modified INTEGER NOT NULL DEFAULT 0, UNIQUE (folder, relative_path));"
                           "INSERT INTO items (persistent_id, folder, relative_path, media_type, title)"
                           " VALUES (7, 'Music', 'a.mp3', 1, 'Old')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the library opens the same file, so that no second connection stands in the
    // way of the rebuild.
    sqlite3_close(db);

    auto lib = makeLibrary();
    const QList<MediaItemCollection> artists = lib->collections(Grouping::Artist);
    ASSERT_EQ(names(artists), QStringList{"Ann"});
    EXPECT_EQ(artists.first().representativeItem->title, "A");
    // The title alone could come from updating the row in place; a different id shows that the old
    // row itself is gone.
    EXPECT_NE(artists.first().representativeItem->persistentID, 7u);
}

} // namespace
