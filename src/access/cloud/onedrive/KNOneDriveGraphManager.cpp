/*
 * Builds Graph addresses, sends them as authorized GET requests and turns the answers into user,
 * item or address results. The public operations pass through send(), which moves the start of the
 * request to the main thread and reports a status and a body; status 0 is handled as a failed
 * request. A listing runs through fetchPage(), which calls itself for each next link, and
 * listChildren() merely gathers those pages into one list. The base address is fixed at
 * construction and also decides which next links are followed.
 */
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"

#include "access/cloud/CloudThumbnailDownload.h"
#include "platform/cloud/RestClient.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>
#include <QImage>

namespace {

// Joins with exactly one slash when the base ends in at most one: "/v1.0/" and "/me" give
// "/v1.0/me". The path must therefore begin with a slash. It is taken as decoded text, so a
// percent sign in an identifier is itself encoded: "a%20b" travels as "a%2520b".
QUrl appendPath(const QUrl& base, const QString& path)
{
    QUrl url(base);
    QString basePath = url.path();
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    // Identifiers go in as they come; the address syntax encodes them.
    url.setPath(basePath + path, QUrl::DecodedMode);
    return url;
}

// A missing port counts as the scheme's default, so an https address without a port matches the
// same host with port 443 but not with 8443. The scheme needs no case folding because QUrl stores
// it in lower case.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

} // namespace

KNOneDriveGraphManager::KNOneDriveGraphManager(std::shared_ptr<cloud::AccessTokenProvider> tokens)
    : m_tokens(std::move(tokens)), m_base(baseUrl())
{
}

QString KNOneDriveGraphManager::graphURLSetting()
{
    return QStringLiteral("KNOneDriveGraphURL");
}

QUrl KNOneDriveGraphManager::baseUrl()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Registered before the read below, so that the shipped defaults can supply the address when
    // the user has set none.
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-Cloud"));
    return appendPath(QUrl(defaults.stringForKey(graphURLSetting())), QStringLiteral("/v1.0"));
}

// Drive "d1" and folder "f2" give "/v1.0/drives/d1/items/f2/children" after the host; without a
// drive the folder is looked up in the user's own. Both identifiers go into one arg() call, which
// replaces the markers in a single pass, so an identifier that contains "%1" is not substituted
// again.
QUrl KNOneDriveGraphManager::childrenUrl(const QString& driveId, const QString& folderId) const
{
    if (folderId.isEmpty())
        return appendPath(m_base, QStringLiteral("/me/drive/root/children"));
    if (driveId.isEmpty())
        return appendPath(m_base, QStringLiteral("/me/drive/items/%1/children").arg(folderId));
    return appendPath(m_base, QStringLiteral("/drives/%1/items/%2/children").arg(driveId, folderId));
}

// The suffix is attached directly to the identifier and must bring its own slash, as "/thumbnails"
// does; left empty, the address is that of the item itself.
QUrl KNOneDriveGraphManager::itemUrl(const QString& driveId, const QString& itemId, const QString& suffix) const
{
    if (driveId.isEmpty())
        return appendPath(m_base, QStringLiteral("/me/drive/items/%1%2").arg(itemId, suffix));
    return appendPath(m_base, QStringLiteral("/drives/%1/items/%2%3").arg(driveId, itemId, suffix));
}

void KNOneDriveGraphManager::send(const QUrl& url, std::function<void(int status, const QByteArray& body)> done)
{
    // Keeps the manager alive while the request waits for the main thread. The answer handler does
    // not hold it, so a caller that needs the manager afterwards captures it itself, as
    // fetchPage() does. The manager must be owned by a shared_ptr.
    auto self = shared_from_this();
    auto request = [self, url, done] {
        cloud::RestClient::shared().sendAuthorized(QNetworkRequest(url), "GET", QByteArray(), self->m_tokens,
                                                   [done](const cloud::RestReply& reply) {
                                                       done(reply.status, reply.body);
                                                   });
    };
    // From the main thread the request is handed to the network layer at once:
    // what the caller queues next runs after the network layer started it.
    if (foundation::Dispatch::isMainThread())
        request();
    else
        foundation::Dispatch::mainAsync(std::move(request));
}

void KNOneDriveGraphManager::getUser(UserCompletion completion)
{
    send(appendPath(m_base, QStringLiteral("/me")), [completion](int status, const QByteArray& body) {
        // An error status with a body is not stopped here: it goes to the parser, and a body that
        // yields no user ends as BadResponse instead of Failed.
        if (status == 0 || body.isEmpty()) {
            completion(std::nullopt, GraphError::Failed);
            return;
        }
        const auto user = cloud::parseGraphUser(body);
        completion(user, user ? GraphError::None : GraphError::BadResponse);
    });
}

void KNOneDriveGraphManager::listChildren(const QString& driveId, const QString& folderId,
                                          ChildrenCompletion completion)
{
    // Shared by the two closures below, which outlive this call: one appends pages, the other
    // reads the total.
    auto items = std::make_shared<QList<cloud::GraphDriveItem>>();
    listChildrenPages(
        driveId, folderId, [items](const QList<cloud::GraphDriveItem>& page) { *items += page; },
        [items, completion](GraphError error) {
            // Pages gathered before an error are dropped, so the caller gets the complete listing
            // or no list at all.
            if (error == GraphError::None)
                completion(*items, error);
            else
                completion(std::nullopt, error);
        });
}

void KNOneDriveGraphManager::listChildrenPages(const QString& driveId, const QString& folderId, PageHandler onPage,
                                               ListingCompletion completion)
{
    const QUrl url = childrenUrl(driveId, folderId);
    if (!url.isValid()) {
        // Queued instead of called directly, so the completion does not run inside the caller's
        // own call, just as with a network answer.
        foundation::Dispatch::mainAsync([completion] { completion(GraphError::BadRequest); });
        return;
    }
    fetchPage(url, std::move(onPage), std::move(completion));
}

void KNOneDriveGraphManager::fetchPage(const QUrl& url, PageHandler onPage, ListingCompletion completion)
{
    // The request holds the manager: a listing always answers once.
    auto self = shared_from_this();
    // The handler needs the manager after the answer for its base address and for the next fetch;
    // capturing it keeps the chain going even if the account record is released between pages.
    send(url, [self, onPage, completion](int status, const QByteArray& body) {
        if (status == 0) {
            completion(GraphError::Failed);
            return;
        }
        // The page's form and next link first: the next request goes out
        // before this page's items are read.
        auto page = cloud::GraphPageReader::read(body);
        if (!page) {
            qDebug() << "[KNOneDriveGraphManager] a listing page could not be read:" << status;
            completion(GraphError::BadResponse);
            return;
        }
        // The last page is handed over directly, right before the completion, so its items arrive
        // ahead of None. An only page takes this path too.
        if (!page->nextLink()) {
            onPage(page->items());
            completion(GraphError::None);
            return;
        }
        const QUrl next(*page->nextLink(), QUrl::StrictMode);
        // The token goes only to the Graph host itself.
        if (!next.isValid() || next.isRelative() || !sameOrigin(next, self->m_base)) {
            qWarning() << "[KNOneDriveGraphManager] a next-page link outside the Graph service was refused";
            completion(GraphError::BadResponse);
            return;
        }
        // The next request is queued first, so it is on its way while this
        // page is read and the caller works on it.
        self->fetchPage(next, onPage, completion);
        // The page is moved into the closure because the local one ends with this handler, before
        // the queued call reads its items.
        foundation::Dispatch::mainAsync([onPage, page = std::move(*page)] { onPage(page.items()); });
    });
}

void KNOneDriveGraphManager::getDownloadURL(const QString& driveId, const QString& itemId, bool deliverOnMain,
                                            AddressCompletion completion)
{
    // Both branches queue the completion, so it does not run inside getDownloadURL(), even for an
    // address refused at once. An empty address is the sign of failure.
    auto deliver = [completion, deliverOnMain](const QUrl& address) {
        if (deliverOnMain)
            foundation::Dispatch::mainAsync([completion, address] { completion(address); });
        else
            foundation::Dispatch::globalAsync([completion, address] { completion(address); });
    };
    const QUrl url = itemUrl(driveId, itemId);
    if (!url.isValid()) {
        deliver(QUrl());
        return;
    }
    send(url, [deliver](int status, const QByteArray& body) {
        const QString text = status == 0 ? QString() : cloud::parseGraphDownloadUrl(body);
        const QUrl address(text, QUrl::StrictMode);
        // The relative check is needed because text such as "a/b" parses as a valid QUrl but names
        // no host to download from.
        deliver(!text.isEmpty() && address.isValid() && !address.isRelative() ? address : QUrl());
    });
}

void KNOneDriveGraphManager::getThumbnail(const QString& driveId, const QString& itemId,
                                          KNThumbnailURL::ThumbnailCompletion completion)
{
    QUrl url = itemUrl(driveId, itemId, QStringLiteral("/thumbnails"));
    if (!url.isValid()) {
        // Unlike the other operations, this answers directly on the calling thread, before
        // getThumbnail() returns.
        completion(QUrl(), QImage());
        return;
    }
    // Set separately from the path, since appendPath() takes its text as path and would encode a
    // question mark.
    url.setQuery(QStringLiteral("select=medium"));
    send(url, [completion](int status, const QByteArray& body) {
        // A failed request passes on an empty address, which leaves the answer to the caller in
        // one place, the download function.
        downloadCloudThumbnail(status == 0 ? QString() : cloud::parseGraphThumbnailUrl(body), completion);
    });
}
