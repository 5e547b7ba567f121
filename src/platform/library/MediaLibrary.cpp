#include "platform/library/MediaLibrary.h"

#include "platform/foundation/AppHome.h"
#include "platform/library/TagReader.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

#include <sqlite3.h>

namespace library {

namespace {

const QString kMusicFolder = QStringLiteral("Music");
const QString kMoviesFolder = QStringLiteral("Movies");

// A prepared statement, finalised when it goes out of scope. Values are only
// ever bound, never written into the SQL text.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            qWarning() << "[MediaLibrary] cannot prepare statement:" << sqlite3_errmsg(db);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    void bind(int i, const QString& v)
    {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
    int step() { return sqlite3_step(m_stmt); }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    QString text(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
    }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    double real(int col) const { return sqlite3_column_double(m_stmt, col); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

bool exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        qWarning() << "[MediaLibrary] index error:" << (err ? err : "");
        sqlite3_free(err);
        return false;
    }
    return true;
}

// The id a file gets when it first enters the index: a hash of its folder kind
// and relative path, so it comes out the same after the index is rebuilt.
// Kept below 2^63 (SQLite integers are signed) and never 0.
quint64 hashedID(const QString& folder, const QString& relativePath)
{
    const QByteArray digest = QCryptographicHash::hash((folder + u'/' + relativePath).toUtf8(),
                                                       QCryptographicHash::Sha256);
    quint64 id = qFromBigEndian<quint64>(digest.constData()) & 0x7fffffffffffffffULL;
    return id == 0 ? 1 : id;
}

QString normalisedRoot(const QString& root)
{
    if (root.isEmpty())
        return {};
    const QFileInfo info(root);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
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

struct SharedState {
    QMutex mutex;
    std::shared_ptr<MediaLibrary> library;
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
    if (m_db)
        return true;
    QDir().mkpath(QFileInfo(m_databasePath).absolutePath());
    const QByteArray path = m_databasePath.toUtf8();
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        qWarning() << "[MediaLibrary] cannot open index" << m_databasePath << ":"
                   << (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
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
              " UNIQUE (folder, relative_path))")) {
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
    if (!m_scanned)
        scanLocked();
}

bool MediaLibrary::scanLocked()
{
    if (!openLocked())
        return false;
    m_scanned = true;

    Statement find(m_db, "SELECT persistent_id, file_size, modified FROM items WHERE folder = ? AND relative_path = ?");
    Statement idOwner(m_db, "SELECT 1 FROM items WHERE persistent_id = ?");
    Statement upsert(m_db,
                     "INSERT INTO items (persistent_id, folder, relative_path, media_type, title, artist, album,"
                     " track, duration, has_artwork, file_size, modified)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                     " ON CONFLICT (persistent_id) DO UPDATE SET media_type = excluded.media_type,"
                     " title = excluded.title, artist = excluded.artist, album = excluded.album,"
                     " track = excluded.track, duration = excluded.duration, has_artwork = excluded.has_artwork,"
                     " file_size = excluded.file_size, modified = excluded.modified");
    if (!find.ok() || !idOwner.ok() || !upsert.ok())
        return false;

    exec(m_db, "BEGIN");
    QSet<quint64> seen;
    QSet<QString> seenFiles;
    const QMimeDatabase mimes;
    const std::pair<QString, QString> roots[] = {{kMusicFolder, m_musicRoot}, {kMoviesFolder, m_moviesRoot}};
    for (const auto& [folder, root] : roots) {
        if (root.isEmpty() || !QFileInfo(root).isDir())
            continue;
        const QDir rootDir(root);
        QDirIterator it(root, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (!isMediaFileName(mimes, path))
                continue;
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty() || seenFiles.contains(canonical))
                continue;
            seenFiles.insert(canonical);

            const QString relative = rootDir.relativeFilePath(path);
            const qint64 size = info.size();
            const qint64 modified = info.lastModified().toMSecsSinceEpoch();

            find.bind(1, folder);
            find.bind(2, relative);
            quint64 id = 0;
            bool unchanged = false;
            if (find.step() == SQLITE_ROW) {
                id = quint64(find.int64(0));
                unchanged = find.int64(1) == size && find.int64(2) == modified;
            }
            find.reset();
            if (unchanged) {
                seen.insert(id);
                continue;
            }

            const std::optional<FileTags> tags = readFileTags(path);
            if (!tags)
                continue;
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
                    id = (id + 1) & 0x7fffffffffffffffULL;
                    if (id == 0)
                        id = 1;
                }
            }

            upsert.bind(1, qint64(id));
            upsert.bind(2, folder);
            upsert.bind(3, relative);
            upsert.bind(4, qint64(tags->hasVideo ? MediaTypeHomeVideo : MediaTypeMusic));
            upsert.bind(5, tags->title.isEmpty() ? info.completeBaseName() : tags->title);
            upsert.bind(6, tags->artist);
            upsert.bind(7, tags->album);
            upsert.bind(8, qint64(tags->track));
            upsert.bind(9, tags->duration);
            upsert.bind(10, qint64(tags->hasArtwork ? 1 : 0));
            upsert.bind(11, size);
            upsert.bind(12, modified);
            if (upsert.step() != SQLITE_DONE)
                qWarning() << "[MediaLibrary] cannot index" << path << ":" << sqlite3_errmsg(m_db);
            else
                seen.insert(id);
            upsert.reset();
        }
    }

    // Files that are gone leave the index.
    QList<qint64> stale;
    {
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
    const bool committed = exec(m_db, "COMMIT");
    qDebug() << "[MediaLibrary] scanned:" << seen.size() << "items," << stale.size() << "removed";
    return committed;
}

MediaItemPtr MediaLibrary::itemWhereLocked(const char* condition, const QString& textValue, quint64 numberValue,
                                           bool byNumber)
{
    ensureScannedLocked();
    if (!m_db)
        return nullptr;
    const QByteArray sql = QByteArray("SELECT persistent_id, folder, relative_path, media_type, title, artist, album,"
                                      " track, duration, has_artwork FROM items WHERE ")
        + condition;
    Statement q(m_db, sql.constData());
    if (!q.ok())
        return nullptr;
    if (byNumber) {
        q.bind(1, qint64(numberValue));
    } else {
        // (folder, relative path) separated by the first '/'.
        q.bind(1, textValue.section(u'/', 0, 0));
        q.bind(2, textValue.section(u'/', 1));
    }
    if (q.step() != SQLITE_ROW)
        return nullptr;

    const QString folder = q.text(1);
    const QString root = folder == kMusicFolder ? m_musicRoot : folder == kMoviesFolder ? m_moviesRoot : QString();
    if (root.isEmpty())
        return nullptr;
    const QString relative = q.text(2);
    const QString path = QDir::cleanPath(root + u'/' + relative);
    // A file removed since the last scan is no longer an item.
    if (!QFileInfo(path).isFile())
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
    item->filePath = path;
    return item;
}

MediaItemPtr MediaLibrary::itemWithPersistentID(quint64 persistentID)
{
    if (persistentID == 0 || persistentID > 0x7fffffffffffffffULL)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    return itemWhereLocked("persistent_id = ?", {}, persistentID, true);
}

MediaItemPtr MediaLibrary::itemWithAssetURL(const QUrl& assetURL)
{
    return itemWithPersistentID(persistentIDFromAssetURL(assetURL));
}

MediaItemPtr MediaLibrary::itemWithFilePath(const QString& filePath)
{
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    if (canonical.isEmpty())
        return nullptr;
    QMutexLocker lock(&m_mutex);
    const std::pair<QString, QString> roots[] = {{kMusicFolder, m_musicRoot}, {kMoviesFolder, m_moviesRoot}};
    for (const auto& [folder, root] : roots) {
        if (root.isEmpty() || !canonical.startsWith(root + u'/'))
            continue;
        const QString relative = QDir(root).relativeFilePath(canonical);
        if (MediaItemPtr item = itemWhereLocked("folder = ? AND relative_path = ?", folder + u'/' + relative, 0, false))
            return item;
    }
    return nullptr;
}

} // namespace library
