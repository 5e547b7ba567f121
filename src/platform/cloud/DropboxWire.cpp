#include "platform/cloud/DropboxWire.h"

#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

std::optional<DropboxPage> parseDropboxPage(const QByteArray& json)
{
    const auto reader = DropboxPageReader::read(json);
    if (!reader)
        return std::nullopt;
    return DropboxPage{reader->entries(), reader->cursor(), reader->hasMore()};
}

std::optional<DropboxPageReader> DropboxPageReader::read(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    const QJsonValue entries = object.value(QLatin1StringView("entries"));
    const QJsonValue cursor = object.value(QLatin1StringView("cursor"));
    if (!document.isObject() || !entries.isArray() || !cursor.isString())
        return std::nullopt;
    DropboxPageReader reader;
    reader.m_entries = QCborArray::fromJsonArray(entries.toArray());
    reader.m_cursor = cursor.toString();
    reader.m_hasMore = object.value(QLatin1StringView("has_more")).toBool();
    return reader;
}

QList<DropboxEntry> DropboxPageReader::entries(qsizetype from, qsizetype count) const
{
    // The entries are read as the CBOR form of the same document (which
    // shares the parsed data): a member of its maps is found by a short scan
    // of a few keys with no text made, where a JSON object's keyed lookup
    // costs several hundred instructions, five times for each of a page's
    // thousands of entries.
    QList<DropboxEntry> entries;
    from = qBound(qsizetype(0), from, m_entries.size());
    const qsizetype end = from + qBound(qsizetype(0), count, m_entries.size() - from);
    entries.reserve(end - from);
    for (qsizetype i = from; i < end; ++i) {
        const QCborMap item = m_entries.at(i).toMap();
        DropboxEntry entry;
        const QString tag = item.value(QLatin1StringView(".tag")).toString();
        entry.kind = tag == u"folder" ? DropboxEntry::Kind::Folder
                     : tag == u"file" ? DropboxEntry::Kind::File
                                      : DropboxEntry::Kind::Other;
        entry.name = item.value(QLatin1StringView("name")).toString();
        entry.pathLower = item.value(QLatin1StringView("path_lower")).toString();
        entry.pathDisplay = item.value(QLatin1StringView("path_display")).toString();
        entry.size = qint64(item.value(QLatin1StringView("size")).toDouble());
        // An entry without its name or path cannot be shown or opened.
        if (entry.kind != DropboxEntry::Kind::Other && (entry.name.isEmpty() || entry.pathLower.isEmpty()))
            entry.kind = DropboxEntry::Kind::Other;
        entries.append(std::move(entry));
    }
    return entries;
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
