#include "platform/cloud/DropboxWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

std::optional<DropboxPage> parseDropboxPage(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.value(QStringLiteral("entries")).isArray()
        || !object.value(QStringLiteral("cursor")).isString())
        return std::nullopt;
    DropboxPage page;
    page.cursor = object.value(QStringLiteral("cursor")).toString();
    page.hasMore = object.value(QStringLiteral("has_more")).toBool();
    const QJsonArray entries = object.value(QStringLiteral("entries")).toArray();
    page.entries.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        const QJsonObject item = value.toObject();
        DropboxEntry entry;
        const QString tag = item.value(QStringLiteral(".tag")).toString();
        entry.kind = tag == u"folder" ? DropboxEntry::Kind::Folder
                     : tag == u"file" ? DropboxEntry::Kind::File
                                      : DropboxEntry::Kind::Other;
        entry.name = item.value(QStringLiteral("name")).toString();
        entry.pathLower = item.value(QStringLiteral("path_lower")).toString();
        entry.pathDisplay = item.value(QStringLiteral("path_display")).toString();
        entry.size = qint64(item.value(QStringLiteral("size")).toDouble());
        // An entry without its name or path cannot be shown or opened.
        if (entry.kind != DropboxEntry::Kind::Other && (entry.name.isEmpty() || entry.pathLower.isEmpty()))
            entry.kind = DropboxEntry::Kind::Other;
        page.entries.append(entry);
    }
    return page;
}

std::optional<DropboxAccount> parseDropboxAccount(const QByteArray& json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    DropboxAccount account;
    account.accountId = object.value(QStringLiteral("account_id")).toString();
    if (account.accountId.isEmpty())
        return std::nullopt;
    account.displayName = object.value(QStringLiteral("name")).toObject().value(QStringLiteral("display_name")).toString();
    account.email = object.value(QStringLiteral("email")).toString();
    return account;
}

QString parseDropboxTemporaryLink(const QByteArray& json)
{
    const QJsonValue link = QJsonDocument::fromJson(json).object().value(QStringLiteral("link"));
    return link.isString() ? link.toString() : QString();
}

QString parseDropboxErrorSummary(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("error_summary")).toString();
}

} // namespace cloud
