/*
 * Reads Microsoft Graph answers: the user, pages of drive items, and download and thumbnail
 * addresses. A page goes through GraphPageReader, where read() checks its form and keeps the raw
 * array and items() later converts it with parseGraphDriveItem(); parseGraphPage() does both in
 * one go. Wrong outer forms give nothing or a null string, while most missing details only leave a
 * field unset or zero.
 */
#include "platform/cloud/GraphWire.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cloud {

namespace {

// Keeps an absent member apart from an empty one: "" comes back as an empty text, while a missing,
// null or non-string member gives nothing.
std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Refuses {} as well as text that is not an object, so callers can take a result as an answer with
// at least one member.
std::optional<QJsonObject> nonEmptyObject(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    if (object.isEmpty())
        return std::nullopt;
    return object;
}

} // namespace

// Unlike the page and address parsers, this accepts {}: the result is then a user with all three
// texts unset.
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
    // Keys as Latin-1 text: compared with the document's own keys without
    // conversion, about ten times for each of a page's thousands of items.
    QString id = object.value(QLatin1StringView("id")).toString();
    // An item without an id gives nothing, and items() then leaves it out.
    if (id.isEmpty())
        return std::nullopt;
    GraphDriveItem item;
    item.id = std::move(id);
    item.name = object.value(QLatin1StringView("name")).toString();
    item.size = qMax<qint64>(0, qint64(object.value(QLatin1StringView("size")).toDouble()));
    item.isFolder = object.value(QLatin1StringView("folder")).isObject();
    // The remote item's values are stored beside the item's own: id and isFolder still describe
    // the outer item, so a folder facet found only in the remote part shows in remoteIsFolder
    // alone.
    const QJsonValue remote = object.value(QLatin1StringView("remoteItem"));
    if (remote.isObject()) {
        const QJsonObject remoteObject = remote.toObject();
        item.hasRemoteItem = true;
        item.remoteItemId = remoteObject.value(QLatin1StringView("id")).toString();
        item.remoteIsFolder = remoteObject.value(QLatin1StringView("folder")).isObject();
        item.remoteParentDriveId = remoteObject.value(QLatin1StringView("parentReference"))
                                       .toObject()
                                       .value(QLatin1StringView("driveId"))
                                       .toString();
    }
    const QJsonValue file = object.value(QLatin1StringView("file"));
    if (file.isObject())
        item.fileMimeType = file.toObject().value(QLatin1StringView("mimeType")).toString();
    const QJsonValue audio = object.value(QLatin1StringView("audio"));
    // The presence of the object decides, not its contents: an empty audio object still sets
    // item.audio, with its texts unset and a duration of 0.
    if (audio.isObject()) {
        const QJsonObject facet = audio.toObject();
        GraphAudio value;
        value.title = optionalText(facet, "title");
        value.album = optionalText(facet, "album");
        value.artist = optionalText(facet, "artist");
        value.durationMs = qint64(facet.value(QLatin1StringView("duration")).toDouble());
        item.audio = value;
    }
    return item;
}

std::optional<GraphPage> parseGraphPage(const QByteArray& json)
{
    const auto reader = GraphPageReader::read(json);
    if (!reader)
        return std::nullopt;
    return GraphPage{reader->items(), reader->nextLink()};
}

std::optional<GraphPageReader> GraphPageReader::read(const QByteArray& json)
{
    const auto object = nonEmptyObject(json);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QLatin1StringView("value"));
    if (!value.isArray())
        return std::nullopt;
    GraphPageReader reader;
    reader.m_value = value.toArray();
    // One element that is not an object fails the whole page, whereas an object without an id is
    // only skipped later: [{"id":"1"},{}] gives one item, [{"id":"1"},5] no page. as_const keeps
    // the loop from detaching, and so copying, the shared array.
    for (const QJsonValue& element : std::as_const(reader.m_value)) {
        if (!element.isObject())
            return std::nullopt;
    }
    // Unset when the answer has no such link, which is how the last page shows.
    reader.m_nextLink = optionalText(*object, "@odata.nextLink");
    return reader;
}

QList<GraphDriveItem> GraphPageReader::items() const
{
    QList<GraphDriveItem> items;
    // The array's size is an upper limit, as items without an id are not added.
    items.reserve(m_value.size());
    for (const QJsonValue& element : m_value) {
        if (auto item = parseGraphDriveItem(element.toObject()))
            items.append(std::move(*item));
    }
    return items;
}

QString parseGraphDownloadUrl(const QByteArray& json)
{
    const auto object = nonEmptyObject(json);
    return object ? object->value(QStringLiteral("@microsoft.graph.downloadUrl")).toString() : QString();
}

// Looks only at the first thumbnail set and its medium size. {"value":[{"medium":{"url":"U"}}]}
// gives "U"; an empty array, or a first set without a medium object, gives a null string even if
// later sets have one.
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
