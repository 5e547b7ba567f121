#pragma once

#include "platform/library/MediaItem.h"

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

private:
    bool openLocked();
    bool scanLocked();
    void ensureScannedLocked();
    MediaItemPtr itemWhereLocked(const char* sql, const QString& textValue, quint64 numberValue, bool byNumber);

    QString m_musicRoot;
    QString m_moviesRoot;
    QString m_databasePath;
    sqlite3* m_db = nullptr;
    bool m_scanned = false;
    QMutex m_mutex;
};

} // namespace library
