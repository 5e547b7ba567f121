/*
 * Reads the JSON of Drive's file, file list and account answers into plain structs, and builds the
 * query for a folder's children. Only the outer form of an answer is checked; fileOf() reads the
 * single files for both parsers and gives missing members their empty values.
 */
#include "platform/cloud/GoogleDriveWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

namespace {

DriveFile fileOf(const QJsonObject& object)
{
    DriveFile file;
    file.id = object.value(QStringLiteral("id")).toString();
    file.name = object.value(QStringLiteral("name")).toString();
    file.mimeType = object.value(QStringLiteral("mimeType")).toString();
    file.hasThumbnail = object.value(QStringLiteral("hasThumbnail")).toBool();
    // Drive sends int64 values as JSON strings.
    const QJsonValue size = object.value(QStringLiteral("size"));
    // The string "1048576" and the number 1048576 both give 1048576; text that is not a number
    // gives 0.
    file.size = size.isString() ? size.toString().toLongLong() : qint64(size.toDouble());
    if (file.size < 0)
        file.size = 0;
    file.thumbnailLink = object.value(QStringLiteral("thumbnailLink")).toString();
    return file;
}

} // namespace

std::optional<DriveFileList> parseDriveFileList(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonValue files = document.object().value(QStringLiteral("files"));
    if (!document.isObject() || !files.isArray())
        return std::nullopt;
    DriveFileList list;
    // An element that is not an object is dropped without failing the page, so the list can be
    // shorter than the array.
    for (const QJsonValue& value : files.toArray()) {
        if (value.isObject())
            list.files.append(fileOf(value.toObject()));
    }
    list.nextPageToken = document.object().value(QStringLiteral("nextPageToken")).toString();
    return list;
}

// Any object passes, even one without an id, so the caller has to rule out error answers by the
// HTTP status first.
std::optional<DriveFile> parseDriveFile(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    return fileOf(document.object());
}

std::optional<DriveUser> parseDriveAbout(const QByteArray& json)
{
    const QJsonValue user = QJsonDocument::fromJson(json).object().value(QStringLiteral("user"));
    if (!user.isObject())
        return std::nullopt;
    return DriveUser{user.toObject().value(QStringLiteral("displayName")).toString(),
                     user.toObject().value(QStringLiteral("emailAddress")).toString()};
}

QString driveChildrenQuery(const QString& folderId)
{
    // Backslashes must be doubled before quotes are escaped. a'b becomes a\'b; in the other order
    // the new backslash would be doubled too and the quote would end the text early.
    QString escaped = folderId;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + QStringLiteral("' in parents and trashed=false");
}

} // namespace cloud
