/*
 * Turns strings, host fields and QUrls into smb addresses that carry no user information. The
 * three factories meet in initWithString(), where accept() checks the address and strips it, and
 * give a null pointer for what it refuses. A login travels beside the address and is handed over
 * by generateURLWithCompletion().
 */
#include "access/smb/KNSMBURL.h"

#include "model/KNURLParts.h"

namespace {

// The string to store and its parse when `string` is an smb address with a
// host; the user information is cut away.
bool accept(const QString& string, QString* stored, QUrl* url)
{
    if (!KNURLParts::parse(string, u"smb"))
        return false;
    const QString withoutCredentials = KNURLParts::withoutUserInfo(string);
    // Strict mode makes a malformed string invalid, where QUrl's tolerant default would try to
    // repair it.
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
    // The constructor is protected, so std::make_shared could not reach it.
    return std::shared_ptr<KNSMBURL>(new KNSMBURL(stored, url));
}

std::shared_ptr<KNSMBURL> KNSMBURL::initWithHost(const QString& host, const QString& user,
                                                 const QString& password, const QString& folder,
                                                 const QString& file)
{
    // The host-field rule of every network source: "[v6]:port", "name:port".
    const auto server = KNURLParts::splitHostField(host, folder);
    if (!server)
        return nullptr;

    QString path;
    // The path gets a leading slash whichever parts are given: folder "Media" with file "a.mkv"
    // gives "/Media/a.mkv", no folder gives "/a.mkv", and neither gives "/".
    if (!server->folder.isEmpty()) {
        path = server->folder;
        if (!file.isEmpty())
            path += QLatin1Char('/') + file;
        if (!path.startsWith(u'/'))
            path.prepend(QLatin1Char('/'));
    } else if (!file.isEmpty()) {
        path = file.startsWith(u'/') ? file : QLatin1Char('/') + file;
    } else {
        path = QStringLiteral("/");
    }

    const QString address = KNURLParts::serverAddress(QStringLiteral("smb"), *server, path);
    if (address.isNull())
        return nullptr;
    auto result = initWithString(address);
    if (result)
        result->setLogin(user, password);
    return result;
}

std::shared_ptr<KNSMBURL> KNSMBURL::initWithUrl(const QUrl& url, const QString& user,
                                                const QString& password)
{
    if (!url.isValid())
        return nullptr;
    QUrl bare = url;
    bare.setUserInfo(QString());
    // Fully encoded, so that a space stays "%20" and the strict parse in accept() can take the
    // string.
    auto result = initWithString(bare.toString(QUrl::FullyEncoded));
    if (result)
        result->setLogin(user, password);
    return result;
}

void KNSMBURL::setLogin(const QString& user, const QString& password)
{
    m_hasLogin = true;
    // An empty user drops the password too, yet m_hasLogin stays true: empty credentials are then
    // noted for the server, whereas an address straight from initWithString() notes nothing.
    m_login = user.isEmpty() ? KNSMBCredentials{} : KNSMBCredentials{user, password};
}

void KNSMBURL::generateURLWithCompletion(URLCompletion completion)
{
    // Noted before the completion runs, since m_url has no login in it and the completion may
    // start a load at once.
    if (m_hasLogin)
        KNSMBCredentials::noteForAddress(m_url, m_login);
    if (completion)
        completion(m_url, QString());
}
