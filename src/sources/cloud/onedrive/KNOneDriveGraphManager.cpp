/*
 * Talks to the Graph service: builds addresses below one base, sends authorized GET requests and
 * turns the replies into users, folder listings, download addresses and thumbnails. Each request
 * goes through send(), which moves to the main thread and keeps the manager alive, so the manager
 * must be owned by a shared_ptr. Status 0 is handled as a failed request; otherwise the parsers
 * decide from the body whether the reply is usable. A listing follows its next-page links until
 * none is left and then answers with all items together.
 */
#include "sources/cloud/onedrive/KNOneDriveGraphManager.h"

#include "platform/cloud/RestClient.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "sources/cloud/CloudThumbnailDownload.h"

#include <QDebug>
#include <QImage>

namespace {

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

// The defaults are registered before the setting is read, so an unset value falls back to the
// resource. The constructor stores the result; a later change of the setting reaches only managers
// made after it.
QUrl KNOneDriveGraphManager::baseUrl()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-Cloud"));
    return appendPath(QUrl(defaults.stringForKey(graphURLSetting())), QStringLiteral("/v1.0"));
}

// An empty folder id means the root of the user's own drive, whatever `driveId` holds. An empty
// drive id looks the folder up in the user's own drive.
QUrl KNOneDriveGraphManager::childrenUrl(const QString& driveId, const QString& folderId) const
{
    if (folderId.isEmpty())
        return appendPath(m_base, QStringLiteral("/me/drive/root/children"));
    if (driveId.isEmpty())
        return appendPath(m_base, QStringLiteral("/me/drive/items/%1/children").arg(folderId));
    // Both values go in through one arg() call: chained calls would also replace a "%2" that
    // happened to be part of the drive id.
    return appendPath(m_base, QStringLiteral("/drives/%1/items/%2/children").arg(driveId, folderId));
}

QUrl KNOneDriveGraphManager::itemUrl(const QString& driveId, const QString& itemId, const QString& suffix) const
{
    if (driveId.isEmpty())
        return appendPath(m_base, QStringLiteral("/me/drive/items/%1%2").arg(itemId, suffix));
    return appendPath(m_base, QStringLiteral("/drives/%1/items/%2%3").arg(driveId, itemId, suffix));
}

// May be called off the main thread; the request is started there later, never inside this call.
void KNOneDriveGraphManager::send(const QUrl& url, std::function<void(int status, const QByteArray& body)> done)
{
    auto self = shared_from_this();
    foundation::Dispatch::mainAsync([self, url, done] {
        QNetworkRequest request(url);
        cloud::RestClient::shared().sendAuthorized(request, "GET", QByteArray(), self->m_tokens,
                                                   [done](const cloud::RestReply& reply) {
                                                       done(reply.status, reply.body);
                                                   });
    });
}

void KNOneDriveGraphManager::getUser(UserCompletion completion)
{
    send(appendPath(m_base, QStringLiteral("/me")), [completion](int status, const QByteArray& body) {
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
    const QUrl url = childrenUrl(driveId, folderId);
    // Answered through the main queue, so the completion does not run before listChildren() has
    // returned.
    if (!url.isValid()) {
        foundation::Dispatch::mainAsync([completion] { completion(std::nullopt, GraphError::BadRequest); });
        return;
    }
    fetchPage(url, {}, std::move(completion));
}

// Asks for one page, with `items` holding the rows of the pages before it, and calls itself for
// the next. Pages of 200, 200 and 37 items end in one completion with 437. An error on a later
// page discards what was gathered: the caller gets nullopt, not a partial list.
void KNOneDriveGraphManager::fetchPage(const QUrl& url, QList<cloud::GraphDriveItem> items,
                                       ChildrenCompletion completion)
{
    // The request holds the manager: a listing always answers once.
    auto self = shared_from_this();
    send(url, [self, items, completion](int status, const QByteArray& body) mutable {
        if (status == 0) {
            completion(std::nullopt, GraphError::Failed);
            return;
        }
        const auto page = cloud::parseGraphPage(body);
        if (!page) {
            qDebug() << "[KNOneDriveGraphManager] a listing page could not be read:" << status;
            completion(std::nullopt, GraphError::BadResponse);
            return;
        }
        items += page->items;
        if (!page->nextLink) {
            completion(items, GraphError::None);
            return;
        }
        // The link is requested exactly as received, including its query, so it must be a complete
        // address by itself.
        const QUrl next(*page->nextLink, QUrl::StrictMode);
        // The token goes only to the Graph host itself.
        if (!next.isValid() || next.isRelative() || !sameOrigin(next, self->m_base)) {
            qWarning() << "[KNOneDriveGraphManager] a next-page link outside the Graph service was refused";
            completion(std::nullopt, GraphError::BadResponse);
            return;
        }
        self->fetchPage(next, items, completion);
    });
}

// `deliverOnMain` picks the queue for the answer. Every outcome is queued, also an address that
// cannot be built, so the completion never runs inside this call. Failure is an empty address.
void KNOneDriveGraphManager::getDownloadURL(const QString& driveId, const QString& itemId, bool deliverOnMain,
                                            AddressCompletion completion)
{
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
        deliver(!text.isEmpty() && address.isValid() && !address.isRelative() ? address : QUrl());
    });
}

void KNOneDriveGraphManager::getThumbnail(const QString& driveId, const QString& itemId,
                                          KNThumbnailURL::ThumbnailCompletion completion)
{
    QUrl url = itemUrl(driveId, itemId, QStringLiteral("/thumbnails"));
    if (!url.isValid()) {
        completion(QUrl(), QImage());
        return;
    }
    // Set apart from the path because appendPath() would encode a "?" in the suffix as part of the
    // path.
    url.setQuery(QStringLiteral("select=medium"));
    send(url, [completion](int status, const QByteArray& body) {
        downloadCloudThumbnail(status == 0 ? QString() : cloud::parseGraphThumbnailUrl(body), completion);
    });
}
