#pragma once

#include "sources/local/KDFile.h"

#include <QList>
#include <QString>

// Lists one folder of Documents as sorted, typed entries.
class KDFilesList {
public:
    KDFilesList() = delete;

    // The subfolders (except "Inbox") and the supported media files of the
    // folder at the absolute path, sorted with KDFile::compare. Reads one
    // level only. An unreadable or missing folder gives an empty list.
    static QList<KDFilePtr> browse(const QString& path);
    // The same for a path given as the file system's bytes.
    static QList<KDFilePtr> browse(const QByteArray& path);
    // The same, reading the size and date only of the files whose type t has
    // its bit (1 << t) set in `statusTypes`; the other files keep 0 for both.
    // A caller that uses some files by name alone spares their status calls.
    static QList<KDFilePtr> browse(const QByteArray& path, quint32 statusTypes);
    // The same, sorting and giving a collation key only to the entries whose
    // type t has its bit set in `keyedTypes`; the others follow them in the
    // order the folder gives, without a key. A caller that never shows some
    // entries, or orders them itself, spares their keys.
    static QList<KDFilePtr> browse(const QByteArray& path, quint32 statusTypes, quint32 keyedTypes);

    // The folder name or relative folder path without a type suffix at its
    // end (".music", ".music.folder", ".videos", ".video.folder", ".images",
    // ".image.folder", case-sensitive). *suffix gets the removed suffix (null
    // when none) and *folderType its folder type (0 when none); either may
    // be null.
    static QString normalizedFolderName(const QString& name, QString* suffix, qint32* folderType);
};
