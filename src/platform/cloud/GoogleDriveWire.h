#pragma once

// What the Drive API (version 3) answers, read from its JSON.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace cloud {

struct DriveFile {
    QString id;
    QString name;
    QString mimeType;
    bool hasThumbnail = false;
    qint64 size = 0;          // 0 when absent
    QString thumbnailLink;    // files.get with "thumbnailLink"
};

struct DriveFileList {
    QList<DriveFile> files;
    QString nextPageToken;    // empty on the last page
};

struct DriveUser {
    QString displayName;
    QString emailAddress;
};

// files.list: nothing when the answer is not an object with a "files" array.
std::optional<DriveFileList> parseDriveFileList(const QByteArray& json);
// files.get: nothing when the answer is not an object.
std::optional<DriveFile> parseDriveFile(const QByteArray& json);
// about with "user": nothing without a user object.
std::optional<DriveUser> parseDriveAbout(const QByteArray& json);

// The files.list query of a folder's children: the id is quoted, with "\" and
// "'" escaped, so no id can change the query.
QString driveChildrenQuery(const QString& folderId);

} // namespace cloud
