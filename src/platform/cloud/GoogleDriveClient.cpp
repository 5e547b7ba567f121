/*
 * Builds the addresses of the Drive calls and sends them as authorized GET requests through the
 * shared RestClient. about(), listFiles() and getFile() each put a query on an endpoint() address
 * and give get() a handler, which parses the body only if the reply is ok and then calls the
 * completion. The handlers hold the completion and not the client. An ok reply with an unreadable
 * body also gives nothing, with that reply's status, so callers must test the result and not the
 * status alone.
 */
#include "platform/cloud/GoogleDriveClient.h"

#include <QUrlQuery>

namespace cloud {

GoogleDriveClient::GoogleDriveClient(QUrl apiBase, std::shared_ptr<AccessTokenProvider> tokens)
    : m_apiBase(std::move(apiBase)), m_tokens(std::move(tokens))
{
}

// `path` must begin with a slash. One trailing slash of the base is dropped first: "/base/" and
// "/drive/v3/about" give "/base/drive/v3/about".
QUrl GoogleDriveClient::endpoint(const QString& path) const
{
    QUrl url(m_apiBase);
    QString basePath = url.path();
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

QUrl GoogleDriveClient::mediaUrl(const QString& fileId) const
{
    QUrl url = endpoint(QStringLiteral("/drive/v3/files/") + fileId);
    url.setQuery(QStringLiteral("alt=media"));
    return url;
}

void GoogleDriveClient::get(const QUrl& url, std::function<void(const RestReply&)> done)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    RestClient::shared().sendAuthorized(request, "GET", QByteArray(), m_tokens, std::move(done));
}

namespace {

// QUrlQuery takes values as already encoded text, so a raw "&" or "+" in a search would change its
// meaning for the server. Encoded first, "a&b" travels as "a%26b" and stays one value.
void addItem(QUrlQuery& query, const QString& key, const QString& value)
{
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

} // namespace

void GoogleDriveClient::about(AboutCompletion done)
{
    QUrl url = endpoint(QStringLiteral("/drive/v3/about"));
    QUrlQuery query;
    addItem(query, QStringLiteral("fields"), QStringLiteral("user"));
    url.setQuery(query);
    get(url, [done](const RestReply& reply) {
        done(reply.ok() ? parseDriveAbout(reply.body) : std::nullopt, reply.status);
    });
}

void GoogleDriveClient::listFiles(const QString& q, const QString& orderBy, const QString& fields,
                                  const QString& pageToken, ListCompletion done)
{
    QUrl url = endpoint(QStringLiteral("/drive/v3/files"));
    QUrlQuery query;
    addItem(query, QStringLiteral("q"), q);
    addItem(query, QStringLiteral("orderBy"), orderBy);
    addItem(query, QStringLiteral("fields"), fields);
    // Only a null token is left out, as for the first page; an empty one that is not null would
    // still be sent.
    if (!pageToken.isNull())
        addItem(query, QStringLiteral("pageToken"), pageToken);
    url.setQuery(query);
    get(url, [done](const RestReply& reply) {
        done(reply.ok() ? parseDriveFileList(reply.body) : std::nullopt, reply.status);
    });
}

void GoogleDriveClient::getFile(const QString& fileId, const QString& fields, FileCompletion done)
{
    QUrl url = endpoint(QStringLiteral("/drive/v3/files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)));
    QUrlQuery query;
    addItem(query, QStringLiteral("fields"), fields);
    url.setQuery(query);
    get(url, [done](const RestReply& reply) {
        done(reply.ok() ? parseDriveFile(reply.body) : std::nullopt, reply.status);
    });
}

} // namespace cloud
