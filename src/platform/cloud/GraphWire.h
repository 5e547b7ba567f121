#pragma once

// What the Microsoft Graph answers for OneDrive, read from its JSON: the
// user, drive items with the facets this program uses, a listing page, a
// download address and a thumbnail address.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace cloud {

struct GraphUser {
    std::optional<QString> displayName;
    std::optional<QString> userPrincipalName;
    std::optional<QString> mail; // present also when empty
};

struct GraphAudio {
    std::optional<QString> title;
    std::optional<QString> album;
    std::optional<QString> artist;
    qint64 durationMs = 0;
};

struct GraphDriveItem {
    QString id;
    QString name;
    qint64 size = 0;
    bool isFolder = false;           // a folder facet
    bool hasRemoteItem = false;
    QString remoteItemId;            // the remote item's own id
    bool remoteIsFolder = false;     // the remote item has a folder facet
    QString remoteParentDriveId;     // the remote item's parentReference.driveId
    QString fileMimeType;            // file.mimeType
    std::optional<GraphAudio> audio; // the audio facet
};

// A user from "/me": nothing for a body that is not a JSON object.
std::optional<GraphUser> parseGraphUser(const QByteArray& json);
// One drive item: nothing without an "id".
std::optional<GraphDriveItem> parseGraphDriveItem(const QJsonObject& object);

struct GraphPage {
    QList<GraphDriveItem> items;
    std::optional<QString> nextLink; // "@odata.nextLink" when it is a text
};
// A children page: nothing for a body that is not a non-empty JSON object
// with a "value" array of objects. Elements that are not items are skipped.
std::optional<GraphPage> parseGraphPage(const QByteArray& json);

// The same page read in two steps, so that a listing can ask for the next
// page before it reads this one's items: read() checks the page's form (as
// parseGraphPage) and gives its next link; items() reads the items.
class GraphPageReader {
public:
    static std::optional<GraphPageReader> read(const QByteArray& json);
    const std::optional<QString>& nextLink() const { return m_nextLink; }
    QList<GraphDriveItem> items() const;

private:
    QJsonArray m_value;
    std::optional<QString> m_nextLink;
};

// "@microsoft.graph.downloadUrl" of a non-empty object, or empty.
QString parseGraphDownloadUrl(const QByteArray& json);
// value[0].medium.url of a thumbnails answer, or empty.
QString parseGraphThumbnailUrl(const QByteArray& json);

} // namespace cloud
