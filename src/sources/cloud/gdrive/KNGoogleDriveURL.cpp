#include "sources/cloud/gdrive/KNGoogleDriveURL.h"

KNGoogleDriveURL::KNGoogleDriveURL(const QString& string, const KNURLParts& parts)
    : m_string(string), m_parts(parts)
{
}

std::optional<KNURLParts> KNGoogleDriveURL::accept(const QString& string)
{
    return KNURLParts::parse(string, u"googledrive");
}

QString KNGoogleDriveURL::makeString(const QString& serverId, const QString& fileId)
{
    if (serverId.isEmpty())
        return QString();
    return QStringLiteral("googledrive://") + KNURLParts::encodeHost(serverId)
        + KNURLParts::encodePath(u'/' + fileId);
}

std::shared_ptr<KNGoogleDriveURL> KNGoogleDriveURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KNGoogleDriveURL>(new KNGoogleDriveURL(string, *parts));
}

std::shared_ptr<KNGoogleDriveURL> KNGoogleDriveURL::initWithServerId(const QString& serverId,
                                                                     const QString& fileId)
{
    return initWithString(makeString(serverId, fileId));
}

QString KNGoogleDriveURL::serverId() const
{
    return KNURLParts::decode(m_parts.host);
}

// Drops the leading slash that makeString() put in front of the id: "/f1" becomes "f1".
QString KNGoogleDriveURL::fileId() const
{
    return KNURLParts::decode(m_parts.path).mid(1);
}

void KNGoogleDriveURL::generateURLWithCompletion(URLCompletion completion)
{
    // The playable address and its access token are produced by the Google
    // Drive source's own access code.
    if (completion)
        completion(QUrl(), QString());
}
