#pragma once

#include "model/KNURL.h"
#include "platform/cloud/GraphWire.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class AccessTokenProvider;
}

// The Microsoft Graph (v1.0) requests of one OneDrive account: the signed-in
// user, the children of a folder (all pages), the download address of a file
// and its medium thumbnail. Every request is a GET sent through the cloud
// REST layer with a bearer token from the account's provider (renewed when
// expired, and once on a 401); 429 answers wait their "Retry-After".
//
// The base is the setting "KNOneDriveGraphURL" + "/v1.0". A listing follows
// "@odata.nextLink" only to the Graph host itself (same scheme, host and
// port): a link elsewhere ends the listing with BadResponse and no token is
// sent there. A listing in progress holds its manager, so it always ends
// with exactly one completion even when the account record is dropped.
//
// Completions of getUser and listChildren run on the main thread;
// getDownloadURL delivers on the main queue or the global queue as asked;
// getThumbnail where KNHTTPThumbnailURL delivers. May be called from any
// thread (requests are sent from the main thread).
class KNOneDriveGraphManager : public std::enable_shared_from_this<KNOneDriveGraphManager> {
public:
    enum class GraphError { None, BadRequest, BadResponse, Failed };

    // Made on the main thread: the base address is read from the settings then.
    KNOneDriveGraphManager(std::shared_ptr<cloud::AccessTokenProvider> tokens);
    // Base for every account: <setting "KNOneDriveGraphURL">/v1.0.
    static QString graphURLSetting(); // "KNOneDriveGraphURL"
    static QUrl baseUrl();

    using UserCompletion = std::function<void(const std::optional<cloud::GraphUser>& user, GraphError error)>;
    using ChildrenCompletion = std::function<void(const std::optional<QList<cloud::GraphDriveItem>>& items,
                                                  GraphError error)>;
    using AddressCompletion = std::function<void(const QUrl& address)>;
    using PageHandler = std::function<void(const QList<cloud::GraphDriveItem>& items)>;
    using ListingCompletion = std::function<void(GraphError error)>;

    void getUser(UserCompletion completion);
    // No folder: the root of the user's own drive (also when a drive is given).
    void listChildren(const QString& driveId, const QString& folderId, ChildrenCompletion completion);
    // The same listing page by page: `onPage` gets the items of each page on
    // the main thread, after the next page has been asked for (so a caller's
    // work on them overlaps the next request), then `completion` runs exactly
    // once, with None after the last page. A listing that fails after some
    // pages has handed those over: a caller keeping all or nothing waits for
    // None.
    void listChildrenPages(const QString& driveId, const QString& folderId, PageHandler onPage,
                           ListingCompletion completion);
    void getDownloadURL(const QString& driveId, const QString& itemId, bool deliverOnMain, AddressCompletion completion);
    void getThumbnail(const QString& driveId, const QString& itemId, KNThumbnailURL::ThumbnailCompletion completion);

    // The request address of an operation.
    QUrl childrenUrl(const QString& driveId, const QString& folderId) const;
    QUrl itemUrl(const QString& driveId, const QString& itemId, const QString& suffix = QString()) const;

private:
    void send(const QUrl& url, std::function<void(int status, const QByteArray& body)> done);
    void fetchPage(const QUrl& url, PageHandler onPage, ListingCompletion completion);

    std::shared_ptr<cloud::AccessTokenProvider> m_tokens;
    QUrl m_base;
};
