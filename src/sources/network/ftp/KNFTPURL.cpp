/*
 * Builds FTP addresses that carry no credentials. Host, folder and file are first assembled into
 * an encoded URL, which then passes through initWithString, the one place where an object is made.
 * That step strips any user info and checks the result. Both factories return null when no valid
 * address with a host comes out.
 */
#include "sources/network/ftp/KNFTPURL.h"

#include "model/KNURLParts.h"

namespace {

QString trimmedHostText(const QString& host)
{
    qsizetype begin = 0;
    qsizetype end = host.size();
    auto trims = [](QChar c) { return c.isSpace() || c == u'/'; };
    while (begin < end && trims(host[begin]))
        ++begin;
    while (end > begin && trims(host[end - 1]))
        --end;
    return host.mid(begin, end - begin);
}

bool isDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        // Compares with ASCII digits only, as QChar::isDigit would also accept the digits of other
        // scripts.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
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
    // Stripped before the URL is parsed, so neither the kept string nor the QUrl holds a user or
    // password.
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

    QString hostName = trimmedHostText(host);
    QString folderPath = folder;
    const qsizetype slash = hostName.indexOf(u'/');
    if (slash >= 0) {
        // A path typed with the host becomes the start of the folder: host "nas/pub" with folder
        // "music" gives host "nas" and folder "/pub/music".
        const QString prefix = hostName.mid(slash);
        hostName = hostName.left(slash);
        if (folder.isEmpty())
            folderPath = prefix;
        else
            folderPath = prefix + (folder.startsWith(u'/') ? QString() : QStringLiteral("/")) + folder;
    }

    // A colon followed by something other than a decimal number (an IPv6
    // address, a negative number) stays part of the host.
    int port = -1;
    const qsizetype colon = hostName.indexOf(u':');
    if (colon >= 0) {
        const QString portText = hostName.mid(colon + 1);
        if (isDecimal(portText)) {
            bool ok = false;
            const uint value = portText.toUInt(&ok);
            // Refuses both a number too large for uint, where ok is false, and one such as 70000
            // that is no valid port.
            if (!ok || value > 65535)
                return nullptr;
            port = int(value);
            hostName = hostName.left(colon);
        }
    }

    QString path = QStringLiteral("/");
    // The slash added at the end separates the file: "music" becomes "/music/", and with "a.mp3"
    // the path is "/music/a.mp3".
    if (!folderPath.isEmpty())
        path = folderPath.startsWith(u'/') ? folderPath + u'/' : u'/' + folderPath + u'/';
    if (!file.isEmpty())
        path += file.startsWith(u'/') ? file.mid(1) : file;

    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(hostName);
    if (url.host().isEmpty())
        return nullptr;
    if (port >= 0)
        url.setPort(port);
    // The path holds plain names, so DecodedMode takes a percent sign literally: "50%.mp3" is
    // encoded as "50%25.mp3". A "#" or "?" in a name likewise stays in the path instead of
    // starting a fragment or query.
    url.setPath(path, QUrl::DecodedMode);
    if (!url.isValid())
        return nullptr;
    return initWithString(url.toString(QUrl::FullyEncoded));
}

void KNFTPURL::generateURLWithCompletion(URLCompletion completion)
{
    // The playable address, with the server's credentials, is produced by the
    // FTP source's own access code.
    if (completion)
        completion(QUrl(), QString());
}
