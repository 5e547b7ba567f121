/*
 * Builds and takes apart the addresses of files in a linked account. Both factories end in the
 * same parse, so an object exists only for a string that accept() has passed, and its parts match
 * its text.
 */
#include "sources/cloud/dropbox/KNDropboxURL.h"

KNDropboxURL::KNDropboxURL(const QString& string, const KNURLParts& parts)
    : m_string(string), m_parts(parts)
{
}

std::optional<KNURLParts> KNDropboxURL::accept(const QString& string)
{
    return KNURLParts::parse(string, u"dropbox");
}

QString KNDropboxURL::makeString(const QString& tokenUid, const QString& path)
{
    if (tokenUid.isEmpty())
        return QString();
    // Both "a/b.mp4" and "/a/b.mp4" give the path "/a/b.mp4", which keeps the host and the path
    // apart.
    const QString fullPath = path.startsWith(u'/') ? path : u'/' + path;
    return QStringLiteral("dropbox://") + KNURLParts::encodeHost(tokenUid)
        + KNURLParts::encodePath(fullPath);
}

std::shared_ptr<KNDropboxURL> KNDropboxURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    // The constructor is protected, so std::make_shared cannot call it.
    return std::shared_ptr<KNDropboxURL>(new KNDropboxURL(string, *parts));
}

std::shared_ptr<KNDropboxURL> KNDropboxURL::initWithDropboxTokenUid(const QString& tokenUid,
                                                                    const QString& path)
{
    return initWithString(makeString(tokenUid, path));
}

QString KNDropboxURL::tokenUid() const
{
    return KNURLParts::decode(m_parts.host);
}

QString KNDropboxURL::path() const
{
    return KNURLParts::decode(m_parts.path);
}

void KNDropboxURL::generateURLWithCompletion(URLCompletion completion)
{
    // The playable address (a temporary link) is produced by the Dropbox
    // source's own access code.
    if (completion)
        completion(QUrl(), QString());
}
