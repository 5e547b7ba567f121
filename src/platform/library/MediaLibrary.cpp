/*
 * Keeps a SQLite index of the media files below a music and a movies folder and answers queries
 * from it. The first query scans by itself; scan() does so on demand. A scan walks both roots,
 * reads tags only for new or changed files, removes rows whose files were not met, and rebuilds
 * the playlists, all in one transaction. Queries turn rows into items through itemFromRow(), which
 * looks at the file again and drops the item when it is gone. Functions named ...Locked expect the
 * caller to hold m_mutex.
 */
#include "platform/library/MediaLibrary.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/SqliteStatement.h"
#include "platform/library/TagReader.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>

namespace library {

namespace {

// These two names are stored in the folder column and hashed into the ids, so changing one gives
// its files new ids.
const QString kMusicFolder = QStringLiteral("Music");
const QString kMoviesFolder = QStringLiteral("Movies");

class Statement : public foundation::SqliteStatement {
public:
    Statement(sqlite3* db, const char* sql)
        : SqliteStatement(db, sql, "[MediaLibrary]")
    {
    }
};

bool exec(sqlite3* db, const char* sql)
{
    return foundation::sqliteExec(db, sql, "[MediaLibrary] index");
}

// The id a file gets when it first enters the index: a hash of its folder kind
// and relative path, so it comes out the same after the index is rebuilt.
// Kept below 2^63 (SQLite integers are signed) and never 0.
quint64 hashedID(const QString& folder, const QString& relativePath)
{
    const QByteArray digest = QCryptographicHash::hash((folder + u'/' + relativePath).toUtf8(),
                                                       QCryptographicHash::Sha256);
    // The first eight bytes of the digest with the top bit cleared. Other callers pass a kind such
    // as "Artist" or "Album" as the folder, so that equal names of different kinds get different
    // ids.
    quint64 id = qFromBigEndian<quint64>(digest.constData()) & 0x7fffffffffffffffULL;
    return id == 0 ? 1 : id;
}

QString normalisedRoot(const QString& root)
{
    // An empty root stays empty and means that the folder is not used.
    if (root.isEmpty())
        return {};
    const QFileInfo info(root);
    const QString canonical = info.canonicalFilePath();
    // Links are resolved because file paths are resolved too before they are compared with the
    // root. A folder that does not exist has no canonical path and keeps its cleaned absolute one.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

constexpr int kSchemaVersion = 2;

const QString kPodcastsFolder = QStringLiteral("Podcasts");
const QString kTVShowsFolder = QStringLiteral("TV Shows");

// itemFromRow() reads these by position, from 0 for persistent_id to 13 for podcast_title, so both
// must change together. The table prefix keeps the names clear when playlist_items is joined.
const char kItemColumns[] = "items.persistent_id, items.folder, items.relative_path, items.media_type, items.title,"
                            " items.artist, items.album, items.track, items.duration, items.has_artwork,"
                            " items.artist_id, items.album_id, items.podcast_id, items.podcast_title";

bool isPlaylistFileName(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("m3u") || ext == QLatin1String("m3u8");
}

bool isVideoFileName(const QMimeDatabase& mimes, const QString& path)
{
    // Judged by the name alone, so it also works for files that cannot be opened and for links
    // whose target is missing.
    return mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().startsWith(QLatin1String("video/"));
}

// `path` relative to `root` when it lies below it; null otherwise.
QString relativeBelow(const QString& root, const QString& path)
{
    // The added slash keeps a sibling out: "/m/Music2/a.mp3" starts with "/m/Music" but does not
    // lie below it.
    if (root.isEmpty() || !path.startsWith(root + u'/'))
        return {};
    return path.mid(root.size() + 1);
}

// What the place of a file in the folders makes of it.
struct Placement {
    quint32 mediaType = MediaTypeMusic;
    QString album;
    int track = 0;
    // placeItem() fills this for every file, from the show's folder or from album and artist;
    // podcastID stays 0 outside the Podcasts folder.
    quint64 albumID = 0;
    quint64 podcastID = 0;
    QString podcastTitle;
};

// `path` is the resolved path, so for a link the place of its target decides. Whether the file is
// a video comes from its tags, not from its extension.
Placement placeItem(const QString& musicRoot, const QString& moviesRoot, const QString& path, const FileTags& tags)
{
    Placement p;
    p.album = tags.album;
    p.track = tags.track;
    if (tags.hasVideo) {
        const QString inMovies = relativeBelow(moviesRoot, path);
        const QStringList parts = inMovies.split(u'/');
        // Tested with isNull() because splitting a null string still gives one empty part. A video
        // outside the movies root is a music video.
        if (inMovies.isNull()) {
            p.mediaType = MediaTypeMusicVideo;
        } else if (parts.size() >= 3 && parts.at(0) == kTVShowsFolder) {
            p.mediaType = MediaTypeTVShow;
            // The folder right below "TV Shows" is the show, however deep the episode lies: "TV
            // Shows/Harbour/Season 1/03 Pilot.mp4" belongs to "Harbour". The album tag is ignored.
            p.album = parts.at(1);
            // An episode without a track tag takes the number its file name
            // begins with ("03 Pilot.mp4").
            if (p.track <= 0) {
                const QString name = QFileInfo(path).completeBaseName();
                qsizetype digits = 0;
                // Nine digits still fit an int. isDigit() also accepts the digits of other
                // scripts, which the second test leaves out. A name without leading digits gives
                // track 0.
                while (digits < name.size() && digits < 9 && name.at(digits).isDigit()
                       && name.at(digits).unicode() < 128)
                    ++digits;
                p.track = name.left(digits).toInt();
            }
            // Hashed from the folder name alone, so the episodes of a show share one album id; the
            // early return keeps the tag-based id below from replacing it.
            p.albumID = hashedID(QStringLiteral("TVShow"), parts.at(1));
            return p;
        } else {
            p.mediaType = MediaTypeHomeVideo;
        }
    } else {
        const QString inMusic = relativeBelow(musicRoot, path);
        const QStringList parts = inMusic.split(u'/');
        // Two parts are a file directly in the folder ("Podcasts/a.mp3"), grouped by its album
        // tag; three or more have a show folder ("Podcasts/Show/a.mp3"), which names the podcast.
        if (!inMusic.isNull() && parts.size() >= 2 && parts.at(0) == kPodcastsFolder) {
            p.mediaType = MediaTypePodcast;
            if (parts.size() >= 3) {
                p.podcastTitle = parts.at(1);
                p.podcastID = hashedID(QStringLiteral("PodcastFolder"), parts.at(1));
            } else {
                p.podcastTitle = tags.album.isEmpty() ? kPodcastsFolder : tags.album;
                // A different kind from the folder case, so a folder and an album tag of the same
                // name stay two podcasts. Loose files without an album tag share one id.
                p.podcastID = hashedID(QStringLiteral("PodcastAlbum"), tags.album);
            }
        }
    }
    // Case is folded so that "Blue" and "BLUE" are one album. The line break keeps the two parts
    // apart: "ab" with "c" differs from "a" with "bc". Files without tags share the id of two
    // empty strings.
    p.albumID = hashedID(QStringLiteral("Album"), tags.album.toCaseFolded() + u'\n' + tags.artist.toCaseFolded());
    return p;
}

bool isMediaFileName(const QMimeDatabase& mimes, const QString& path)
{
    const QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QString name = type.name();
    if (!name.startsWith(QLatin1String("audio/")) && !name.startsWith(QLatin1String("video/")))
        return false;
    // Playlists are lists of other files, not media.
    return !type.inherits(QStringLiteral("audio/x-mpegurl")) && !type.inherits(QStringLiteral("audio/x-scpls"));
}

// The item of a row selected with kItemColumns; null when its file is gone.
MediaItemPtr itemFromRow(const Statement& q, const QString& musicRoot, const QString& moviesRoot)
{
    const QString folder = q.text(1);
    const QString root = folder == kMusicFolder ? musicRoot : folder == kMoviesFolder ? moviesRoot : QString();
    // Rows hold paths relative to a root; without that root there is no file to name.
    if (root.isEmpty())
        return nullptr;
    const QString relative = q.text(2);
    const QString path = QDir::cleanPath(root + u'/' + relative);
    // A file removed since the last scan is no longer an item; one that
    // cannot be read (or a link whose file is missing) still is.
    const QFileInfo info(path);
    if (!info.isFile() && !info.isSymLink())
        return nullptr;

    auto item = std::make_shared<MediaItem>();
    item->persistentID = quint64(q.int64(0));
    item->mediaType = quint32(q.int64(3));
    item->title = q.text(4);
    item->artist = q.text(5);
    item->albumTitle = q.text(6);
    item->albumTrackNumber = int(q.int64(7));
    item->playbackDuration = q.real(8);
    item->hasArtwork = q.int64(9) != 0;
    item->artistPersistentID = quint64(q.int64(10));
    item->albumPersistentID = quint64(q.int64(11));
    item->podcastPersistentID = quint64(q.int64(12));
    item->podcastTitle = q.text(13);
    // Asked again here and not taken from the index, whose own readable column serves to notice
    // changes during a scan.
    item->readable = info.isFile() && info.isReadable();
    item->filePath = path;
    return item;
}

struct SharedState {
    QMutex mutex;
    // Shared ownership: a caller still holding the library keeps using it after the reset
    // functions drop it here.
    std::shared_ptr<MediaLibrary> library;
    // Tells roots set to empty strings from roots never set; only the latter fall back to the
    // system's folders.
    bool rootsSet = false;
    QString musicRoot;
    QString moviesRoot;
};

SharedState& sharedState()
{
    static SharedState s;
    return s;
}

} // namespace

MediaLibrary::MediaLibrary(const QString& musicRoot, const QString& moviesRoot, const QString& databasePath)
    : m_musicRoot(normalisedRoot(musicRoot))
    , m_moviesRoot(normalisedRoot(moviesRoot))
    , m_databasePath(databasePath)
{
}

MediaLibrary::~MediaLibrary()
{
    if (m_db)
        sqlite3_close(m_db);
}

std::shared_ptr<MediaLibrary> MediaLibrary::shared()
{
    SharedState& s = sharedState();
    QMutexLocker lock(&s.mutex);
    if (!s.library) {
        QString music = s.musicRoot;
        QString movies = s.moviesRoot;
        if (!s.rootsSet) {
            music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
            movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        }
        // Making the library neither opens the index nor scans; the first query does both.
        s.library = std::make_shared<MediaLibrary>(music, movies, defaultDatabasePath());
    }
    return s.library;
}

void MediaLibrary::setSharedRoots(const QString& musicRoot, const QString& moviesRoot)
{
    SharedState& s = sharedState();
    QMutexLocker lock(&s.mutex);
    s.rootsSet = true;
    s.musicRoot = musicRoot;
    s.moviesRoot = moviesRoot;
    // The next shared() call makes a new library with these roots.
    s.library.reset();
}

void MediaLibrary::resetShared()
{
    SharedState& s = sharedState();
    QMutexLocker lock(&s.mutex);
    s.rootsSet = false;
    s.musicRoot.clear();
    s.moviesRoot.clear();
    s.library.reset();
}

QString MediaLibrary::defaultDatabasePath()
{
    return foundation::AppHome::applicationSupportPath() + QStringLiteral("/library.sqlite");
}

bool MediaLibrary::openLocked()
{
    // m_db is non-null only when the tables are in place: each failure below closes it and sets it
    // back to null, so a later call starts again from the beginning.
    if (m_db)
        return true;
    foundation::PrivateFiles::makeFolder(QFileInfo(m_databasePath).absolutePath());
    const QByteArray path = m_databasePath.toUtf8();
    // FULLMUTEX makes SQLite serialise the use of this connection between threads.
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        qWarning() << "[MediaLibrary] cannot open index" << m_databasePath << ":"
                   << (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        // SQLite may hand out a handle even when opening fails, and it must be closed; closing
        // null does nothing.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // The journal files SQLite makes take the index's own permissions.
    foundation::PrivateFiles::restrict(m_databasePath);
    // Waits up to five seconds for a lock held by another connection before a statement fails.
    sqlite3_busy_timeout(m_db, 5000);
    // An index of an older layout is rebuilt: ids come from the paths, so
    // they come out the same.
    int version = 0;
    {
        // The inner block ends this statement before the tables are dropped below.
        Statement v(m_db, "PRAGMA user_version");
        if (v.ok() && v.step() == SQLITE_ROW)
            version = int(v.int64(0));
    }
    // A new file reads version 0 and takes this path too; IF EXISTS lets the drops pass, and the
    // version is written along with them.
    if (version != kSchemaVersion
        && !exec(m_db, "DROP TABLE IF EXISTS playlist_items; DROP TABLE IF EXISTS playlists;"
                       " DROP TABLE IF EXISTS items; PRAGMA user_version = 2")) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    static_assert(kSchemaVersion == 2, "the PRAGMA above writes the schema version");
    if (!exec(m_db,
              "CREATE TABLE IF NOT EXISTS items ("
              " persistent_id INTEGER PRIMARY KEY,"
              " folder TEXT NOT NULL,"
              " relative_path TEXT NOT NULL,"
              " media_type INTEGER NOT NULL,"
              " title TEXT, artist TEXT, album TEXT,"
              " track INTEGER NOT NULL DEFAULT 0,"
              " duration REAL NOT NULL DEFAULT 0,"
              " has_artwork INTEGER NOT NULL DEFAULT 0,"
              " file_size INTEGER NOT NULL DEFAULT 0,"
              " modified INTEGER NOT NULL DEFAULT 0,"
              " readable INTEGER NOT NULL DEFAULT 1,"
              " artist_id INTEGER NOT NULL DEFAULT 0,"
              " album_id INTEGER NOT NULL DEFAULT 0,"
              " podcast_id INTEGER NOT NULL DEFAULT 0,"
              " podcast_title TEXT,"
              " UNIQUE (folder, relative_path));"
              "CREATE TABLE IF NOT EXISTS playlists ("
              " persistent_id INTEGER PRIMARY KEY,"
              " relative_path TEXT NOT NULL UNIQUE,"
              " name TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS playlist_items ("
              " playlist_id INTEGER NOT NULL,"
              " position INTEGER NOT NULL,"
              " item_id INTEGER NOT NULL,"
              " PRIMARY KEY (playlist_id, position))")) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool MediaLibrary::scan()
{
    QMutexLocker lock(&m_mutex);
    return scanLocked();
}

void MediaLibrary::ensureScannedLocked()
{
    // The flag is set once the index is open, even if the rest of the scan fails; only a failed
    // opening makes the next query try again.
    if (!m_scanned)
        scanLocked();
}

bool MediaLibrary::scanLocked()
{
    if (!openLocked())
        return false;
    m_scanned = true;

    Statement find(m_db, "SELECT persistent_id, file_size, modified, readable FROM items"
                         " WHERE folder = ? AND relative_path = ?");
    // Tells whether an id is already held by another file.
    Statement idOwner(m_db, "SELECT 1 FROM items WHERE persistent_id = ?");
    // A changed file keeps its id and takes the update branch; folder and path are not updated
    // there because the id was found through them.
    Statement upsert(m_db,
                     "INSERT INTO items (persistent_id, folder, relative_path, media_type, title, artist, album,"
                     " track, duration, has_artwork, file_size, modified, readable, artist_id, album_id,"
                     " podcast_id, podcast_title)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                     " ON CONFLICT (persistent_id) DO UPDATE SET media_type = excluded.media_type,"
                     " title = excluded.title, artist = excluded.artist, album = excluded.album,"
                     " track = excluded.track, duration = excluded.duration, has_artwork = excluded.has_artwork,"
                     " file_size = excluded.file_size, modified = excluded.modified, readable = excluded.readable,"
                     " artist_id = excluded.artist_id, album_id = excluded.album_id,"
                     " podcast_id = excluded.podcast_id, podcast_title = excluded.podcast_title");
    // Checked before BEGIN, so that this return leaves no transaction open.
    if (!find.ok() || !idOwner.ok() || !upsert.ok())
        return false;

    exec(m_db, "BEGIN");
    // Ids of the files met in this scan; rows with other ids are deleted after the walk.
    QSet<quint64> seen;
    QSet<QString> visited;             // resolved paths, so a file under both roots is read once
    QHash<QString, quint64> idsByPath; // every indexed file, by its resolved path
    QList<std::pair<QString, QString>> playlistFiles; // (relative path, path)
    const QMimeDatabase mimes;
    // Music comes first, so a file reachable from both roots is indexed under Music.
    const std::pair<QString, QString> roots[] = {{kMusicFolder, m_musicRoot}, {kMoviesFolder, m_moviesRoot}};
    for (const auto& [folder, root] : roots) {
        // The items of a missing root are not seen and so leave the index. When the folder is back
        // they are indexed anew, with ids hashed from the same paths.
        if (root.isEmpty() || !QFileInfo(root).isDir())
            continue;
        const QDir rootDir(root);
        // System: links to missing files are listed too.
        QDirIterator it(root, QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            const bool regular = info.isFile();
            // exists() follows the link, so this is a link whose target is missing.
            const bool dangling = !regular && info.isSymLink() && !info.exists();
            if (!regular && !dangling)
                continue; // devices, pipes, sockets are never opened
            // Playlists are read after both roots are walked, because their entries are looked up
            // in the finished idsByPath. Those below the movies root are not collected.
            if (folder == kMusicFolder && regular && isPlaylistFileName(path)) {
                playlistFiles.append({rootDir.relativeFilePath(path), path});
                continue;
            }
            if (!isMediaFileName(mimes, path))
                continue;
            const bool readable = regular && info.isReadable();
            // A video that cannot be read stays in the library without an
            // address; anything else unreadable is left out.
            if (!readable && !isVideoFileName(mimes, path))
                continue;
            // A missing target has no canonical path, so such a link stands under its own path.
            // Several links to one file give one item, the first one met.
            const QString resolved = regular ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
            if (resolved.isEmpty() || visited.contains(resolved))
                continue;
            visited.insert(resolved);

            const QString relative = rootDir.relativeFilePath(path);
            const qint64 size = regular ? info.size() : 0;
            const QDateTime lastModified = regular ? info.lastModified() : QDateTime();
            const qint64 modified = lastModified.isValid() ? lastModified.toMSecsSinceEpoch() : 0;

            find.bind(1, folder);
            find.bind(2, relative);
            quint64 id = 0;
            bool unchanged = false;
            if (find.step() == SQLITE_ROW) {
                id = quint64(find.int64(0));
                // Readability is compared as well, because a change of permissions alters neither
                // size nor modification time.
                unchanged = find.int64(1) == size && find.int64(2) == modified && (find.int64(3) != 0) == readable;
            }
            // Ends the read and lets the statement be bound again for the next file.
            find.reset();
            if (unchanged) {
                seen.insert(id);
                idsByPath.insert(resolved, id);
                continue;
            }

            std::optional<FileTags> tags;
            if (readable) {
                tags = readFileTags(path);
            } else {
                tags = FileTags();
                // The default tags say audio; this makes placeItem() file the unreadable video as
                // a video.
                tags->hasVideo = true;
            }
            // A file without readable tags is not marked as seen, so an older row of it is removed
            // below.
            if (!tags)
                continue;
            // 0 means that no row was found, since stored ids are never 0.
            if (id == 0) {
                // A new file: its hashed id, or the next free one in the rare
                // case another file already holds it.
                id = hashedID(folder, relative);
                for (;;) {
                    idOwner.bind(1, qint64(id));
                    const bool taken = idOwner.step() == SQLITE_ROW;
                    idOwner.reset();
                    if (!taken && !seen.contains(id))
                        break;
                    // Steps upward until an id is free; past 0x7fffffffffffffff the mask gives 0,
                    // which becomes 1.
                    id = (id + 1) & 0x7fffffffffffffffULL;
                    if (id == 0)
                        id = 1;
                }
            }

            // Placement uses the resolved path, while the row keeps the path as found below the
            // root.
            const Placement place = placeItem(m_musicRoot, m_moviesRoot, resolved, *tags);
            upsert.bind(1, qint64(id));
            upsert.bind(2, folder);
            upsert.bind(3, relative);
            upsert.bind(4, qint64(place.mediaType));
            upsert.bind(5, tags->title.isEmpty() ? info.completeBaseName() : tags->title);
            upsert.bind(6, tags->artist);
            upsert.bind(7, place.album);
            upsert.bind(8, qint64(place.track));
            upsert.bind(9, tags->duration);
            upsert.bind(10, qint64(tags->hasArtwork ? 1 : 0));
            upsert.bind(11, size);
            upsert.bind(12, modified);
            upsert.bind(13, qint64(readable ? 1 : 0));
            // The artist's case is folded as for albums; files without an artist tag share the id
            // of the empty name.
            upsert.bind(14, qint64(hashedID(QStringLiteral("Artist"), tags->artist.toCaseFolded())));
            upsert.bind(15, qint64(place.albumID));
            upsert.bind(16, qint64(place.podcastID));
            upsert.bind(17, place.podcastTitle);
            // A file whose row cannot be written is not marked as seen, so a row from an earlier
            // scan goes with the stale ones.
            if (upsert.step() != SQLITE_DONE) {
                qWarning() << "[MediaLibrary] cannot index" << path << ":" << sqlite3_errmsg(m_db);
            } else {
                seen.insert(id);
                idsByPath.insert(resolved, id);
            }
            upsert.reset();
        }
    }

    // Files that are gone leave the index.
    QList<qint64> stale;
    {
        // The ids are collected first and deleted afterwards, so the table does not change while
        // it is being read.
        Statement all(m_db, "SELECT persistent_id FROM items");
        while (all.ok() && all.step() == SQLITE_ROW) {
            if (!seen.contains(quint64(all.int64(0))))
                stale.append(all.int64(0));
        }
    }
    Statement remove(m_db, "DELETE FROM items WHERE persistent_id = ?");
    for (qint64 id : stale) {
        remove.bind(1, id);
        remove.step();
        remove.reset();
    }

    // Playlists are read again whole on every scan.
    exec(m_db, "DELETE FROM playlist_items; DELETE FROM playlists");
    // Sorted by relative path, so that playlists whose ids collide are numbered in the same order
    // at each scan.
    std::sort(playlistFiles.begin(), playlistFiles.end());
    Statement addPlaylist(m_db, "INSERT INTO playlists (persistent_id, relative_path, name) VALUES (?, ?, ?)");
    Statement addEntry(m_db, "INSERT INTO playlist_items (playlist_id, position, item_id) VALUES (?, ?, ?)");
    QSet<quint64> playlistIDs;
    for (const auto& [relative, path] : playlistFiles) {
        QFile file(path);
        if (!addPlaylist.ok() || !addEntry.ok() || !file.open(QIODevice::ReadOnly))
            continue;
        quint64 id = hashedID(QStringLiteral("Playlist"), relative);
        // Unique among playlists is enough, as they have their own table.
        while (playlistIDs.contains(id)) {
            id = (id + 1) & 0x7fffffffffffffffULL;
            if (id == 0)
                id = 1;
        }
        playlistIDs.insert(id);
        addPlaylist.bind(1, qint64(id));
        addPlaylist.bind(2, relative);
        addPlaylist.bind(3, QFileInfo(path).completeBaseName());
        addPlaylist.step();
        addPlaylist.reset();

        const QDir base = QFileInfo(path).absoluteDir();
        // Counts stored entries, so skipped lines leave no gaps in the order.
        qint64 position = 0;
        while (!file.atEnd()) {
            QString line = QString::fromUtf8(file.readLine()).trimmed();
            // A byte order mark may stand before the first line. The position stays 0 until an
            // entry is stored, so the check runs for the lines up to then.
            if (position == 0 && line.startsWith(QChar(0xfeff)))
                line = line.mid(1).trimmed();
            // Lines beginning with # are comments or extended M3U details, not files.
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            QString entry;
            // Plain paths count from the playlist's own folder: "../b.mp3" in
            // "/m/Music/Lists/x.m3u" resolves to "/m/Music/b.mp3".
            if (line.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
                entry = QUrl(line).toLocalFile();
            else if (!line.contains(QLatin1String("://")))
                entry = base.absoluteFilePath(line);
            if (entry.isEmpty())
                continue; // other schemes name nothing in the library
            const QFileInfo entryInfo(entry);
            QString resolved = entryInfo.canonicalFilePath();
            // The same form the scan uses for a link without a target, so that an entry naming one
            // is still found.
            if (resolved.isEmpty())
                resolved = QDir::cleanPath(entryInfo.absoluteFilePath());
            const auto found = idsByPath.constFind(resolved);
            if (found == idsByPath.constEnd())
                continue;
            // The key is playlist and position, so a playlist may hold the same item more than
            // once.
            addEntry.bind(1, qint64(id));
            addEntry.bind(2, position++);
            addEntry.bind(3, qint64(*found));
            addEntry.step();
            addEntry.reset();
        }
    }

    const bool committed = exec(m_db, "COMMIT");
    qDebug() << "[MediaLibrary] scanned:" << seen.size() << "items," << stale.size() << "removed,"
             << playlistIDs.size() << "playlists";
    return committed;
}

MediaItemPtr MediaLibrary::itemWhereLocked(const char* condition, const QString& textValue, quint64 numberValue,
                                           bool byNumber)
{
    ensureScannedLocked();
    if (!m_db)
        return nullptr;
    // `condition` becomes part of the SQL, so it must be fixed text from the caller; values are
    // passed through bind().
    const QByteArray sql = QByteArray("SELECT ") + kItemColumns + " FROM items WHERE " + condition;
    Statement q(m_db, sql.constData());
    if (!q.ok())
        return nullptr;
    if (byNumber) {
        q.bind(1, qint64(numberValue));
    } else {
        // (folder, relative path) separated by the first '/'.
        q.bind(1, textValue.section(u'/', 0, 0));
        // "Music/a/b.mp3" gives the folder "Music" and, from the first slash on, the path
        // "a/b.mp3".
        q.bind(2, textValue.section(u'/', 1));
    }
    if (q.step() != SQLITE_ROW)
        return nullptr;
    return itemFromRow(q, m_musicRoot, m_moviesRoot);
}

QList<MediaItemPtr> MediaLibrary::itemsLocked(const QList<ItemPredicate>& predicates)
{
    ensureScannedLocked();
    if (!m_db)
        return {};
    // The SQL is put together from fixed pieces only; every value is bound.
    QByteArray sql = QByteArray("SELECT ") + kItemColumns + " FROM items";
    QList<qint64> values;
    const ItemPredicate* ordering = nullptr;
    // The first playlist predicate is turned into a join, which supplies the order of the entries;
    // a further one only filters.
    for (const ItemPredicate& p : predicates) {
        if (p.property == ItemProperty::PlaylistPersistentID) {
            ordering = &p;
            break;
        }
    }
    if (ordering) {
        sql += " JOIN playlist_items ON playlist_items.item_id = items.persistent_id"
               " AND playlist_items.playlist_id = ?";
        // The join stands before WHERE in the SQL, so its value must be the first one bound.
        values.append(qint64(ordering->value));
    }
    // An always true start lets each condition begin with AND, also when there is none.
    sql += " WHERE 1";
    for (const ItemPredicate& p : predicates) {
        // Compared by address, so only the predicate used for the join is skipped, not a second
        // one with equal contents.
        if (&p == ordering)
            continue;
        switch (p.property) {
        case ItemProperty::PersistentID:
            sql += " AND items.persistent_id = ?";
            break;
        case ItemProperty::MediaType:
            // An item matches when it has any of the given bits: the value 768 finds movies (256)
            // and TV shows (512).
            sql += " AND (items.media_type & ?) != 0";
            break;
        case ItemProperty::ArtistPersistentID:
            sql += " AND items.artist_id = ?";
            break;
        case ItemProperty::AlbumPersistentID:
            sql += " AND items.album_id = ?";
            break;
        case ItemProperty::PodcastPersistentID:
            sql += " AND items.podcast_id = ?";
            break;
        case ItemProperty::PlaylistPersistentID:
            sql += " AND items.persistent_id IN (SELECT item_id FROM playlist_items WHERE playlist_id = ?)";
            break;
        }
        values.append(qint64(p.value));
    }
    // Joined rows come once per playlist entry, so an item listed twice appears twice. The final
    // id in the other order keeps equal titles in a fixed order.
    sql += ordering ? " ORDER BY playlist_items.position"
                    : " ORDER BY items.album COLLATE NOCASE, items.track, items.title COLLATE NOCASE,"
                      " items.persistent_id";
    Statement q(m_db, sql.constData());
    if (!q.ok())
        return {};
    // SQLite numbers its parameters from 1.
    for (int i = 0; i < values.size(); ++i)
        q.bind(i + 1, values.at(i));
    QList<MediaItemPtr> result;
    while (q.step() == SQLITE_ROW) {
        if (MediaItemPtr item = itemFromRow(q, m_musicRoot, m_moviesRoot))
            result.append(item);
    }
    return result;
}

QList<MediaItemPtr> MediaLibrary::items(const QList<ItemPredicate>& predicates)
{
    QMutexLocker lock(&m_mutex);
    return itemsLocked(predicates);
}

QList<MediaItemCollection> MediaLibrary::collections(Grouping grouping, const QList<ItemPredicate>& predicates)
{
    QMutexLocker lock(&m_mutex);
    QList<MediaItemCollection> result;
    if (grouping == Grouping::Playlist) {
        ensureScannedLocked();
        if (!m_db)
            return {};
        QList<std::pair<quint64, QString>> playlists;
        {
            Statement q(m_db, "SELECT persistent_id, name FROM playlists ORDER BY name COLLATE NOCASE, persistent_id");
            while (q.ok() && q.step() == SQLITE_ROW)
                playlists.append({quint64(q.int64(0)), q.text(1)});
        }
        for (const auto& [id, name] : playlists) {
            MediaItemCollection c;
            c.persistentID = id;
            c.name = name;
            // The playlist predicate goes in front, so itemsLocked() takes its order from this
            // playlist even when `predicates` names another. A playlist with no matching items
            // stays as an empty collection.
            c.items = itemsLocked(QList<ItemPredicate>{{ItemProperty::PlaylistPersistentID, id}} + predicates);
            result.append(c);
        }
    } else {
        // Holds positions in `result`, not pointers, because appending may move the collections.
        QHash<quint64, qsizetype> indexByID;
        for (const MediaItemPtr& item : itemsLocked(predicates)) {
            quint64 id = 0;
            QString name;
            switch (grouping) {
            case Grouping::Artist:
                id = item->artistPersistentID;
                name = item->artist;
                break;
            case Grouping::Album:
                id = item->albumPersistentID;
                name = item->albumTitle;
                break;
            case Grouping::Podcast:
                id = item->podcastPersistentID;
                name = item->podcastTitle;
                break;
            case Grouping::Playlist:
                break;
            }
            // Items outside any podcast have id 0 and belong to no podcast collection.
            if (id == 0)
                continue;
            auto found = indexByID.constFind(id);
            // The first item met gives the collection its name. Ids ignore case, so spellings that
            // differ only in case share it.
            if (found == indexByID.constEnd()) {
                found = indexByID.insert(id, result.size());
                MediaItemCollection c;
                c.persistentID = id;
                c.name = name;
                result.append(c);
            }
            result[*found].items.append(item);
        }
        // indexByID no longer matches after the sort and is not used again. Equal names are
        // ordered by id.
        std::stable_sort(result.begin(), result.end(), [](const MediaItemCollection& a, const MediaItemCollection& b) {
            const int byName = QString::compare(a.name, b.name, Qt::CaseInsensitive);
            return byName != 0 ? byName < 0 : a.persistentID < b.persistentID;
        });
    }
    for (MediaItemCollection& c : result) {
        // Items are in query order by now, so the first one stands for the collection; an empty
        // playlist has none.
        c.representativeItem = c.items.isEmpty() ? nullptr : c.items.first();
        for (const MediaItemPtr& item : c.items)
            c.mediaTypes |= item->mediaType;
    }
    return result;
}

MediaItemPtr MediaLibrary::itemWithPersistentID(quint64 persistentID)
{
    // Stored ids lie between 1 and 2^63 - 1; a larger number would turn negative when bound.
    if (persistentID == 0 || persistentID > 0x7fffffffffffffffULL)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    return itemWhereLocked("persistent_id = ?", {}, persistentID, true);
}

MediaItemPtr MediaLibrary::itemWithAssetURL(const QUrl& assetURL)
{
    // An address of another kind gives id 0, which is answered with null.
    return itemWithPersistentID(persistentIDFromAssetURL(assetURL));
}

MediaItemPtr MediaLibrary::itemWithFilePath(const QString& filePath)
{
    // Resolved like the roots, so the prefix test below compares like with like. A path that does
    // not exist gives null.
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    if (canonical.isEmpty())
        return nullptr;
    QMutexLocker lock(&m_mutex);
    const std::pair<QString, QString> roots[] = {{kMusicFolder, m_musicRoot}, {kMoviesFolder, m_moviesRoot}};
    for (const auto& [folder, root] : roots) {
        if (root.isEmpty() || !canonical.startsWith(root + u'/'))
            continue;
        const QString relative = QDir(root).relativeFilePath(canonical);
        // The folder is put in front for itemWhereLocked() to split off again. Without a match the
        // other root is tried, which matters when one root lies inside the other.
        if (MediaItemPtr item = itemWhereLocked("folder = ? AND relative_path = ?", folder + u'/' + relative, 0, false))
            return item;
    }
    return nullptr;
}

} // namespace library
