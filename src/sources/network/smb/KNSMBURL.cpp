/*
 * Turns typed server fields, address strings and QUrl values into SMB addresses that hold no
 * credentials. initWithHost() and initWithUrl() both end in initWithString(), so accept() checks
 * each address and cuts away the user information before an object exists. Input that fails a
 * check yields a null pointer, so callers must test the result.
 */
#include "sources/network/smb/KNSMBURL.h"

#include "model/KNURLParts.h"

namespace {

// Strips white space and slashes from the two ends only: " //nas/media/ " becomes "nas/media", and
// the inner slash is left for initWithHost() to split on.
QString trimmedHostField(const QString& host)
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

// Only the characters 0 to 9 count and empty text is refused, so the later toUInt() can fail only
// on overflow.
bool isDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The string to store and its parse when `string` is an smb address with a
// host; the user information is cut away.
bool accept(const QString& string, QString* stored, QUrl* url)
{
    if (!KNURLParts::parse(string, u"smb"))
        return false;
    const QString withoutCredentials = KNURLParts::withoutUserInfo(string);
    const QUrl parsed(withoutCredentials, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    *stored = withoutCredentials;
    *url = parsed;
    return true;
}

} // namespace

KNSMBURL::KNSMBURL(const QString& string, const QUrl& url)
    : m_string(string), m_url(url)
{
}

std::shared_ptr<KNSMBURL> KNSMBURL::initWithString(const QString& string)
{
    QString stored;
    QUrl url;
    if (!accept(string, &stored, &url))
        return nullptr;
    return std::shared_ptr<KNSMBURL>(new KNSMBURL(stored, url));
}

std::shared_ptr<KNSMBURL> KNSMBURL::initWithHost(const QString& host, const QString& user,
                                                 const QString& password, const QString& folder,
                                                 const QString& file)
{
    // Credentials never become part of the stored address.
    Q_UNUSED(user);
    Q_UNUSED(password);

    QString hostName = trimmedHostField(host);
    QString folderPath = folder;
    // A share typed into the host field goes ahead of the folder: host "nas/media" with folder
    // "films" gives host "nas" and path "/media/films".
    const qsizetype slash = hostName.indexOf(u'/');
    if (slash >= 0) {
        const QString prefix = hostName.mid(slash);
        hostName = hostName.left(slash);
        if (folder.isEmpty())
            folderPath = prefix;
        else
            folderPath = prefix + (folder.startsWith(u'/') ? QString() : QStringLiteral("/")) + folder;
    }

    int port = -1;
    // A port is split off only when nothing but digits follows the last colon: "nas:8445" gives
    // host "nas" and port 8445, and "nas:70000" is refused. Other text after the colon stays in
    // the host name for setHost() to judge.
    const qsizetype colon = hostName.lastIndexOf(u':');
    if (colon >= 0) {
        const QString portText = hostName.mid(colon + 1);
        if (isDecimal(portText)) {
            bool ok = false;
            const uint value = portText.toUInt(&ok);
            if (!ok || value > 65535)
                return nullptr;
            port = int(value);
            hostName = hostName.left(colon);
        }
    }

    QString path;
    if (!folderPath.isEmpty()) {
        path = folderPath;
        if (!file.isEmpty())
            path += QLatin1Char('/') + file;
        // After a host, a path has to begin with a slash, or QUrl treats the address as invalid.
        if (!path.startsWith(u'/'))
            path.prepend(QLatin1Char('/'));
    } else if (!file.isEmpty()) {
        path = file.startsWith(u'/') ? file : QLatin1Char('/') + file;
    } else {
        path = QStringLiteral("/");
    }

    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(hostName);
    if (url.host().isEmpty())
        return nullptr;
    if (port >= 0)
        url.setPort(port);
    // DecodedMode takes the name as it reads: "50%.mkv" becomes "50%25.mkv" when encoded below, so
    // a "%" or "#" in a file name does not change the meaning of the address.
    url.setPath(path, QUrl::DecodedMode);
    if (!url.isValid())
        return nullptr;
    return initWithString(url.toString(QUrl::FullyEncoded));
}

std::shared_ptr<KNSMBURL> KNSMBURL::initWithUrl(const QUrl& url, const QString& user,
                                                const QString& password)
{
    // Credentials never become part of the stored address.
    Q_UNUSED(user);
    Q_UNUSED(password);
    if (!url.isValid())
        return nullptr;
    QUrl bare = url;
    bare.setUserInfo(QString());
    return initWithString(bare.toString(QUrl::FullyEncoded));
}

void KNSMBURL::generateURLWithCompletion(URLCompletion completion)
{
    // The playable address, with the server's credentials, is produced by the
    // SMB source's own access code.
    if (completion)
        completion(QUrl(), QString());
}
