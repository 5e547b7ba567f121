#include "platform/cloud/GraphWire.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cloud {

namespace {

std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonObject> nonEmptyObject(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject() || document.object().isEmpty())
        return std::nullopt;
    return document.object();
}

} // namespace

std::optional<GraphUser> parseGraphUser(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // An error answer is an object too, but not a user.
    if (object.contains(QStringLiteral("error")))
        return std::nullopt;
    return GraphUser{optionalText(object, "displayName"), optionalText(object, "userPrincipalName"),
                     optionalText(object, "mail")};
}

std::optional<GraphDriveItem> parseGraphDriveItem(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    GraphDriveItem item;
    item.id = id.toString();
    item.name = object.value(QStringLiteral("name")).toString();
    item.size = qMax<qint64>(0, qint64(object.value(QStringLiteral("size")).toDouble()));
    item.isFolder = object.value(QStringLiteral("folder")).isObject();
    const QJsonValue remote = object.value(QStringLiteral("remoteItem"));
    if (remote.isObject()) {
        const QJsonObject remoteObject = remote.toObject();
        item.hasRemoteItem = true;
        item.remoteItemId = remoteObject.value(QStringLiteral("id")).toString();
        item.remoteIsFolder = remoteObject.value(QStringLiteral("folder")).isObject();
        item.remoteParentDriveId =
            remoteObject.value(QStringLiteral("parentReference")).toObject().value(QStringLiteral("driveId")).toString();
    }
    item.fileMimeType = object.value(QStringLiteral("file")).toObject().value(QStringLiteral("mimeType")).toString();
    const QJsonValue audio = object.value(QStringLiteral("audio"));
    if (audio.isObject()) {
        const QJsonObject facet = audio.toObject();
        GraphAudio value;
        value.title = optionalText(facet, "title");
        value.album = optionalText(facet, "album");
        value.artist = optionalText(facet, "artist");
        value.durationMs = qint64(facet.value(QStringLiteral("duration")).toDouble());
        item.audio = value;
    }
    return item;
}

std::optional<GraphPage> parseGraphPage(const QByteArray& json)
{
    const auto object = nonEmptyObject(json);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QStringLiteral("value"));
    if (!value.isArray())
        return std::nullopt;
    GraphPage page;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        if (auto item = parseGraphDriveItem(element.toObject()))
            page.items.append(*item);
    }
    page.nextLink = optionalText(*object, "@odata.nextLink");
    return page;
}

QString parseGraphDownloadUrl(const QByteArray& json)
{
    const auto object = nonEmptyObject(json);
    return object ? object->value(QStringLiteral("@microsoft.graph.downloadUrl")).toString() : QString();
}

QString parseGraphThumbnailUrl(const QByteArray& json)
{
    const auto object = nonEmptyObject(json);
    if (!object)
        return QString();
    const QJsonArray value = object->value(QStringLiteral("value")).toArray();
    if (value.isEmpty())
        return QString();
    const QJsonValue medium = value.first().toObject().value(QStringLiteral("medium"));
    return medium.isObject() ? medium.toObject().value(QStringLiteral("url")).toString() : QString();
}

} // namespace cloud
