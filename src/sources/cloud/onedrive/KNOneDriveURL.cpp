#include "sources/cloud/onedrive/KNOneDriveURL.h"

KNOneDriveURL::KNOneDriveURL(const QString& string, const KNURLParts& parts)
    : m_string(string), m_parts(parts)
{
}

std::optional<KNURLParts> KNOneDriveURL::accept(const QString& string)
{
    return KNURLParts::parse(string, u"onedrive");
}

QString KNOneDriveURL::makeString(const QString& serverId, const QString& driveId,
                                  const QString& identifier)
{
    if (serverId.isEmpty())
        return QString();
    QString text = QStringLiteral("onedrive://") + KNURLParts::encodeHost(serverId)
        + KNURLParts::encodePath(u'/' + identifier);
    if (!driveId.isEmpty())
        text += u'?' + KNURLParts::encodeQuery(driveId);
    return text;
}

std::shared_ptr<KNOneDriveURL> KNOneDriveURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KNOneDriveURL>(new KNOneDriveURL(string, *parts));
}

std::shared_ptr<KNOneDriveURL> KNOneDriveURL::initWithServerId(const QString& serverId,
                                                               const QString& driveId,
                                                               const QString& identifier)
{
    return initWithString(makeString(serverId, driveId, identifier));
}

QString KNOneDriveURL::serverId() const
{
    return KNURLParts::decode(m_parts.host);
}

QString KNOneDriveURL::identifier() const
{
    return KNURLParts::decode(m_parts.path).mid(1);
}

QString KNOneDriveURL::driveId() const
{
    return m_parts.query;
}

void KNOneDriveURL::generateURLWithCompletion(URLCompletion completion)
{
    // The playable address (the item's download address) is produced by the
    // OneDrive source's own access code.
    if (completion)
        completion(QUrl(), QString());
}
