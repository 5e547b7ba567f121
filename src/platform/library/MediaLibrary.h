#pragma once

#include "platform/library/MediaItem.h"
#include "platform/library/MediaQuery.h"

#include <QMutex>
#include <QString>

#include <memory>

struct sqlite3;

namespace library {

// An index of the user's music and video folders, kept in SQLite. Tags,
// durations and attached pictures are read with FFmpeg. Every file gets a
// persistent id derived from its folder kind and its path relative to that
// folder; once given, the id is kept in the index, so it never changes for the
// same file. Safe to use from any thread.
//
// Kinds of items, by where the file lies:
// - audio: a podcast episode below "Podcasts" of the music folder (one
//   podcast per folder below it, titled by the folder's name; a file lying in
//   "Podcasts" itself belongs to the podcast named by its album tag), else
//   music;
// - video below the videos folder: a TV episode below "TV Shows/<show>"
//   (its album is the show, named by the folder), else a home video; video
//   elsewhere: a music video;
// - .m3u and .m3u8 files in the music folder are playlists named by their file
//   name; their entries (local paths, absolute or relative to the playlist, or
//   file: addresses) are the indexed items they name.
// A video file that cannot be read (no permission, a link to a missing file)
// stays listed under its file name, without address.
class MediaLibrary {
public:
    // `musicRoot` and `moviesRoot` may be empty or equal; a file reachable
    // through both is indexed once.
    MediaLibrary(const QString& musicRoot, const QString& moviesRoot, const QString& databasePath);
    ~MediaLibrary();
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;

    // The library over the user's folders (XDG music and videos directories,
    // or the roots given to setSharedRoots) with its index in the
    // application's support folder. Created on first use.
    static std::shared_ptr<MediaLibrary> shared();
    // Points the shared library at other folders (tests); the next shared()
    // builds a new one.
    static void setSharedRoots(const QString& musicRoot, const QString& moviesRoot);
    // Forgets the shared library and any roots set; the next shared() starts
    // over from the XDG folders.
    static void resetShared();
    // <home>/Library/Application Support/library.sqlite
    static QString defaultDatabasePath();

    QString musicRoot() const { return m_musicRoot; }
    QString moviesRoot() const { return m_moviesRoot; }

    // Reads the folders again: new and changed files are (re)read, missing
    // ones dropped. False when the index cannot be opened or written.
    bool scan();

    // Look-ups; the first look-up of a library object scans once.
    MediaItemPtr itemWithPersistentID(quint64 persistentID);
    MediaItemPtr itemWithAssetURL(const QUrl& assetURL);
    MediaItemPtr itemWithFilePath(const QString& filePath);

    // Items meeting every predicate, by album title, track number and title;
    // with a playlist predicate in the playlist's order.
    QList<MediaItemPtr> items(const QList<ItemPredicate>& predicates = {});
    // The items meeting every predicate, grouped; groups without items are
    // left out, except playlists (every playlist is listed).
    QList<MediaItemCollection> collections(Grouping grouping, const QList<ItemPredicate>& predicates = {});

private:
    bool openLocked();
    bool scanLocked();
    void ensureScannedLocked();
    MediaItemPtr itemWhereLocked(const char* sql, const QString& textValue, quint64 numberValue, bool byNumber);
    QList<MediaItemPtr> itemsLocked(const QList<ItemPredicate>& predicates);

    QString m_musicRoot;
    QString m_moviesRoot;
    QString m_databasePath;
    sqlite3* m_db = nullptr;
    bool m_scanned = false;
    QMutex m_mutex;
};

} // namespace library
