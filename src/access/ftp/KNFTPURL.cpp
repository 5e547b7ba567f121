#include "access/ftp/KNFTPURL.h"

#include "access/ftp/KNFTPCredentials.h"
#include "model/KNURLParts.h"

namespace {

bool endsACommand(const QString& name)
{
    return name.contains(u'\r') || name.contains(u'\n') || name.contains(QChar(0));
}

} // namespace

KNFTPURL::KNFTPURL(const QString& string, const QUrl& url)
    : m_string(string), m_url(url)
{
}

std::shared_ptr<KNFTPURL> KNFTPURL::initWithString(const QString& string)
{
    if (!KNURLParts::parse(string, u"ftp"))
        return nullptr;
    const QString withoutCredentials = KNURLParts::withoutUserInfo(string);
    const QUrl url(withoutCredentials, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return nullptr;
    return std::shared_ptr<KNFTPURL>(new KNFTPURL(withoutCredentials, url));
}

std::shared_ptr<KNFTPURL> KNFTPURL::initWithHost(const QString& host, const QString& user,
                                                 const QString& password, const QString& folder,
                                                 const QString& file)
{
    // Credentials never become part of the stored address.
    Q_UNUSED(user);
    Q_UNUSED(password);
    return FolderAddresses(host, folder).file(file);
}

KNFTPURL::FolderAddresses::FolderAddresses(const QString& host, const QString& folder)
{
    if (endsACommand(folder))
        return;
    const auto server = KNURLParts::splitHostField(host, folder);
    if (!server)
        return;
    m_path = QStringLiteral("/");
    if (!server->folder.isEmpty())
        m_path = server->folder.startsWith(u'/') ? server->folder + u'/' : u'/' + server->folder + u'/';
    m_server = KNURLParts::serverUrl(QStringLiteral("ftp"), *server);
    const QString address = m_server.toString(QUrl::FullyEncoded);
    const auto parts = KNURLParts::parse(address + u'/', u"ftp");
    if (parts && parts->path == QLatin1String("/") && parts->query.isNull() && parts->fragment.isNull())
        m_checkedServer = address;
}

std::shared_ptr<KNFTPURL> KNFTPURL::FolderAddresses::file(const QString& file) const
{
    if (m_server.isEmpty() || endsACommand(file))
        return nullptr;
    QUrl url = m_server;
    url.setPath(file.isEmpty() ? m_path : m_path + (file.startsWith(u'/') ? file.mid(1) : file), QUrl::DecodedMode);
    if (!url.isValid())
        return nullptr;
    // The string is held to what initWithString() accepts (QUrl leaves some
    // characters, such as brackets, that a stored address may not hold); the
    // QUrl that wrote it is kept rather than read again from it. After a
    // server address already checked, only the path needs writing and
    // looking at.
    if (!m_checkedServer.isEmpty()) {
        const QString path = url.path(QUrl::FullyEncoded);
        if (KNURLParts::isPath(path))
            return std::shared_ptr<KNFTPURL>(new KNFTPURL(m_checkedServer + path, url));
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    if (!KNURLParts::parse(address, u"ftp"))
        return nullptr;
    return std::shared_ptr<KNFTPURL>(new KNFTPURL(address, url));
}

void KNFTPURL::generateURLWithCompletion(URLCompletion completion)
{
    KNFTPCredentials::noteServerForAddress(m_url, m_serverID);
    if (completion)
        completion(m_url, QString());
}
