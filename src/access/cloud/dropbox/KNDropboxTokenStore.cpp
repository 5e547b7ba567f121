/*
 * Keeps the tokens of all accounts as one JSON text in a single keychain item. Accounts cannot be
 * written one by one, so a change reads the whole map, alters one entry and writes everything
 * back; it stops when the keychain cannot be read, as writing then would lose the other accounts.
 * A small adapter offers the same store to the cloud layer and keeps adding an account apart from
 * renewing its tokens.
 */
#include "access/cloud/dropbox/KNDropboxTokenStore.h"

#include "platform/security/Keychain.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class Storage : public cloud::TokenStorage {
public:
    std::optional<cloud::OAuthTokens> tokensForAccount(const QString& account) override
    {
        return KNDropboxTokenStore::tokens(account);
    }
    bool setTokensForAccount(const QString& account, const cloud::OAuthTokens& tokens) override
    {
        // Replaces only, despite the general name: a renewal that finishes after the account was
        // unlinked must not bring it back.
        return KNDropboxTokenStore::replaceTokens(account, tokens);
    }
    bool addTokensForAccount(const QString& account, const cloud::OAuthTokens& tokens) override
    {
        return KNDropboxTokenStore::setTokens(account, tokens);
    }
};

} // namespace

QString KNDropboxTokenStore::keychainService()
{
    return QStringLiteral("Vantroc Dropbox");
}

QString KNDropboxTokenStore::keychainAccount()
{
    return QStringLiteral("tokens");
}

QMap<QString, cloud::OAuthTokens> KNDropboxTokenStore::authorizedTokens(bool* failed)
{
    QMap<QString, cloud::OAuthTokens> tokens;
    bool readFailed = false;
    // An empty text alone does not tell "nothing stored" from "not readable"; readFailed does, and
    // it is passed on before the early return.
    const QString stored = security::Keychain::shared().password(keychainService(), keychainAccount(), &readFailed);
    if (failed)
        *failed = readFailed;
    if (stored.isEmpty())
        return tokens;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isObject()) {
        qWarning() << "[KNDropboxManager] the stored tokens cannot be read";
        return tokens;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key().isEmpty())
            continue;
        cloud::OAuthTokens entry;
        if (it.value().isString()) {
            entry.accessToken = it.value().toString();
        } else {
            // A value that is neither text nor an object turns into an empty object here, which
            // leaves the fields empty for isValid() to judge.
            const QJsonObject item = it.value().toObject();
            entry.accessToken = item.value(QStringLiteral("access_token")).toString();
            entry.refreshToken = item.value(QStringLiteral("refresh_token")).toString();
            // A missing expiry gives an invalid date, which write() in turn leaves out.
            entry.expiresAt = QDateTime::fromString(item.value(QStringLiteral("expires_at")).toString(), Qt::ISODate);
        }
        // The account id is not part of the stored entry; it is restored from the key, also for
        // tokens saved through setToken(), which sets none.
        entry.accountId = it.key();
        if (entry.isValid())
            tokens.insert(it.key(), entry);
    }
    return tokens;
}

std::optional<cloud::OAuthTokens> KNDropboxTokenStore::tokens(const QString& tokenUid)
{
    // The failure flag is not asked for, so an unreadable keychain looks the same as an unknown
    // account to callers of this method.
    const auto all = authorizedTokens();
    const auto it = all.constFind(tokenUid);
    if (it == all.constEnd())
        return std::nullopt;
    return *it;
}

bool KNDropboxTokenStore::setTokens(const QString& tokenUid, const cloud::OAuthTokens& entry)
{
    return store(tokenUid, entry, false);
}

bool KNDropboxTokenStore::replaceTokens(const QString& tokenUid, const cloud::OAuthTokens& entry)
{
    return store(tokenUid, entry, true);
}

bool KNDropboxTokenStore::store(const QString& tokenUid, const cloud::OAuthTokens& entry, bool onlyIfHeld)
{
    // An entry with an empty uid would be lost anyway, as authorizedTokens() skips empty keys.
    if (tokenUid.isEmpty() || !entry.isValid())
        return false;
    bool failed = false;
    QMap<QString, cloud::OAuthTokens> all = authorizedTokens(&failed);
    if (failed) {
        qWarning() << (onlyIfHeld ? "[KNDropboxManager] the keychain cannot be read; a renewed token is not stored"
                                  : "[KNDropboxManager] the keychain cannot be read; a token is not stored");
        return false;
    }
    if (onlyIfHeld && !all.contains(tokenUid)) {
        qDebug() << "[KNDropboxManager] a renewed token of an account no longer linked is not stored";
        return false;
    }
    all.insert(tokenUid, entry);
    return write(all);
}

bool KNDropboxTokenStore::setToken(const QString& tokenUid, const QString& accessToken)
{
    cloud::OAuthTokens entry;
    entry.accessToken = accessToken;
    return setTokens(tokenUid, entry);
}

bool KNDropboxTokenStore::removeToken(const QString& tokenUid)
{
    bool failed = false;
    QMap<QString, cloud::OAuthTokens> all = authorizedTokens(&failed);
    if (failed)
        return false;
    // Nothing was removed, so the item is already as wanted and is not written again.
    if (!all.remove(tokenUid))
        return true;
    return write(all);
}

std::shared_ptr<cloud::TokenStorage> KNDropboxTokenStore::storage()
{
    // The adapter holds no state, so one instance serves every sign-in and client.
    static const auto shared = std::make_shared<Storage>();
    return shared;
}

bool KNDropboxTokenStore::write(const QMap<QString, cloud::OAuthTokens>& all)
{
    security::Keychain& keychain = security::Keychain::shared();
    // When the last account goes, the item is deleted instead of being left as an empty object.
    if (all.isEmpty())
        return keychain.deletePassword(keychainService(), keychainAccount());
    QJsonObject object;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        QJsonObject item{{QStringLiteral("access_token"), it->accessToken}};
        if (!it->refreshToken.isEmpty())
            item.insert(QStringLiteral("refresh_token"), it->refreshToken);
        // Written in UTC so that the text names the same instant in any time zone: 14:30 two hours
        // ahead of UTC is stored as 12:30 with a Z. Fractions of a second are dropped.
        if (it->expiresAt.isValid())
            item.insert(QStringLiteral("expires_at"), it->expiresAt.toUTC().toString(Qt::ISODate));
        object.insert(it.key(), item);
    }
    return keychain.setPassword(keychainService(), keychainAccount(),
                                QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
