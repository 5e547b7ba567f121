#pragma once

#include "model/KNURL.h"

#include <QList>
#include <QString>
#include <QVector>

// File steps shared by the rename and delete commands of Documents rows.
class KDLocalFileOperations {
public:
    KDLocalFileOperations() = delete;

    // Whether `name`, typed as a new file or folder name, is one path
    // component: not empty, not "." or "..", without "/" or NUL.
    static bool isValidName(const QString& name);

    // Moves the file or folder at `from` to `to` (absolute paths) unless
    // something already exists at `to`; nothing is ever replaced.
    static bool moveItem(const QString& from, const QString& to);

    // Removes the file (or link) at `path`, or the folder with everything in
    // it; links inside a folder are removed, not followed. True when nothing
    // is left at `path` (also when there was nothing to begin with).
    static bool removeItem(const QString& path);

    // The local path `url` gives at once; a null string when it gives no
    // local file address right away.
    static QString localPath(const KNURLPtr& url);

    // The local paths of the subtitle files of the video file at `videoPath`
    // that go along with it: those that no other video of their folder
    // matches as well. Order kept.
    static QList<QString> subtitlesOwnedByVideo(const QString& videoPath, const QVector<KNURLPtr>& subtitles);
};
