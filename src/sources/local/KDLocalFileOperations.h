#pragma once

#include "model/KNURL.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// File steps shared by the rename and delete commands of Documents rows and
// by the file manager. Paths are the file system's bytes, so names that are
// not valid UTF-8 are reached as they are.
class KDLocalFileOperations {
public:
    KDLocalFileOperations() = delete;

    // Whether `name`, typed as a new file or folder name, is one path
    // component: not empty, not "." or "..", without "/" or NUL.
    static bool isValidName(const QString& name);

    // Moves the file or folder at `from` to `to` (absolute paths) unless
    // something already exists at `to`; nothing is ever replaced.
    static bool moveItem(const QByteArray& from, const QByteArray& to);

    // Removes the file (or link) at `path`, or the folder with everything in
    // it; links inside a folder are removed, not followed. True when nothing
    // is left at `path` (also when there was nothing to begin with).
    static bool removeItem(const QByteArray& path);

    // The local path `url` gives at once; a null array when it gives no
    // local file address right away.
    static QByteArray localPath(const KNURLPtr& url);

    // The local paths of the subtitle files of the video file at `videoPath`
    // that go along with it: those that no other video of their folder
    // matches as well. Order kept.
    static QList<QByteArray> subtitlesOwnedByVideo(const QByteArray& videoPath, const QVector<KNURLPtr>& subtitles);

    // The folder part of a path (everything before its last "/") and its
    // last component.
    static QByteArray folderOf(const QByteArray& path);
    static QByteArray lastComponentOf(const QByteArray& path);
};
