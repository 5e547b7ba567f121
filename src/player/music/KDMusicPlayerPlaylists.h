#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// The user's music playlists: extended-M3U files (KDMediaInfoM3U.h) directly
// in the Documents folder, named by their file name with its extension. A
// file whose extension is exactly "m3u8" or "m3u" is a playlist; folders
// never are. New and renamed playlists get ".m3u8"; a rewrite keeps the name.
//
// Names come from the user: a name with "/" or NUL, an empty name, "." and
// ".." are refused, so every operation stays directly in Documents.
// Failure is told by the results only (empty list, false, null name);
// nothing is logged or shown here. Writes replace a file atomically.
//
// No state; main thread (every caller is a screen or a command).
class KDMusicPlayerPlaylists {
public:
    // The playlist file names, in file-browser order ("Mix 2" before "Mix 10").
    static QStringList availablePlaylists();
    // The playlist's records in order; empty when it is missing or unreadable.
    static QList<KDMediaInfoPtr> loadPlaylistWithName(const QString& name);
    // Removes the playlist file; nothing when there is none (or it is a folder).
    static void deletePlaylistWithName(const QString& name);
    // Writes `items` as "<name>.m3u8"; false when there are no records, the
    // name is refused, a file of that name exists or the write fails.
    static bool createPlaylistWithName(const QString& name, const QList<KDMediaInfoPtr>& items);
    // Rewrites the playlist `name` with `items`, or, with a `newName`, writes
    // "<newName>.m3u8" and then removes `name`; the written file's name, or
    // null when there are no records, a name is refused, the new name is
    // taken or the write fails (both files then stay as they were).
    static QString savePlaylistWithName(const QString& name, const QString& newName,
                                        const QList<KDMediaInfoPtr>& items);
    // Appends the record's entry to the playlist, keeping every entry the file
    // already holds as it stands, and writes it back as UTF-8. True when the
    // file was rewritten (also when the record has no entry to add: no URL
    // object, not music).
    static bool addItem(const KDMediaInfoPtr& item, const QString& name);

    // Whether `name` may name a file directly in Documents.
    static bool isAcceptableName(const QString& name);

    KDMusicPlayerPlaylists() = delete;
};
