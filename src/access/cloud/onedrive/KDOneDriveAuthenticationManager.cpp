/*
 * Signs OneDrive accounts in through the browser and hands out their access tokens, with all
 * accounts kept as one JSON array in a single keychain item. signIn starts a flow,
 * handleAuthorizationResponse feeds it the redirect, and storeTokens saves the result; later
 * tokens come from one provider per account, which uses the same item through CacheStorage. Each
 * change reads the whole array, edits it and writes it back, so a failed keychain read must stop
 * the write. Entries and providers share the account identifier as their key.
 */
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"

#include "model/KNAlertUtils.h"
#include "platform/cloud/BrowserCodeFlow.h"
#include "platform/cloud/SystemBrowser.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

const QString kIdentifierKey = QStringLiteral("identifier");
const QString kUsernameKey = QStringLiteral("username");
const QString kAccessKey = QStringLiteral("access_token");
const QString kRefreshKey = QStringLiteral("refresh_token");
const QString kExpiresKey = QStringLiteral("expires_at");

// Returns the pointer itself by reference, so that shared() can fill it and resetShared() can
// clear it. The sign-in callbacks read it directly, because shared() would create a new manager
// after a reset.
KDOneDriveAuthenticationManager*& sharedInstance()
{
    static KDOneDriveAuthenticationManager* instance = nullptr;
    return instance;
}

foundation::UserDefaults& cloudDefaults()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Registered ahead of every read, so the settings have their shipped values whichever method
    // asks first.
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-Cloud"));
    return defaults;
}

// The cached entries; nullopt when the item exists but cannot be parsed, or
// when the keychain cannot be read (then `*keychainFailed` is true).
std::optional<QJsonArray> readEntries(bool* keychainFailed)
{
    const QString stored = security::Keychain::shared().password(KDOneDriveAuthenticationManager::keychainService(),
                                                                 KDOneDriveAuthenticationManager::keychainAccount(),
                                                                 keychainFailed);
    // The pointer must not be null, as it is read here. It tells the two nullopt cases apart, and
    // storeTokens depends on that: it stops on an unreadable keychain but replaces a value that is
    // not an array.
    if (*keychainFailed) {
        qWarning() << "[KDOneDriveAuthenticationManager] the keychain cannot be read";
        return std::nullopt;
    }
    // Nothing stored is an empty list and not an error, so the first sign-in has something to
    // append to.
    if (stored.isEmpty())
        return QJsonArray();
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isArray()) {
        qWarning() << "[KDOneDriveAuthenticationManager] the stored accounts cannot be read";
        return std::nullopt;
    }
    return document.array();
}

bool writeEntries(const QJsonArray& entries)
{
    security::Keychain& keychain = security::Keychain::shared();
    // The last account's removal deletes the item, so no "[]" is left behind in the keychain.
    if (entries.isEmpty())
        return keychain.deletePassword(KDOneDriveAuthenticationManager::keychainService(),
                                       KDOneDriveAuthenticationManager::keychainAccount());
    return keychain.setPassword(KDOneDriveAuthenticationManager::keychainService(),
                                KDOneDriveAuthenticationManager::keychainAccount(),
                                QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
}

// Merges new tokens into a copy of an entry; fields it does not set, such as identifier and
// username, carry over from base.
QJsonObject entryWith(const QJsonObject& base, const cloud::OAuthTokens& tokens)
{
    QJsonObject entry = base;
    entry.insert(kAccessKey, tokens.accessToken);
    // A token answer may come without a refresh token, and the previous one then stays in use.
    // Overwriting it with an empty string would make the next renewal impossible.
    if (!tokens.refreshToken.isEmpty())
        entry.insert(kRefreshKey, tokens.refreshToken);
    // Written as UTC text in whole seconds. Without a valid time the key is removed, or the old
    // token's expiry would be applied to the new token.
    if (tokens.expiresAt.isValid())
        entry.insert(kExpiresKey, tokens.expiresAt.toUTC().toString(Qt::ISODate));
    else
        entry.remove(kExpiresKey);
    return entry;
}

// Replaces the tokens of an account that is in the cache; with `add`, an
// account not there yet is appended. False when nothing could be stored.
bool storeTokens(const QString& identifier, const QString& username, const cloud::OAuthTokens& tokens, bool add)
{
    // A sign-in whose claims lack the object or tenant id arrives here with an empty identifier
    // and is refused at this point.
    if (identifier.isEmpty() || !tokens.isValid())
        return false;
    bool keychainFailed = false;
    std::optional<QJsonArray> entries = readEntries(&keychainFailed);
    if (keychainFailed)
        return false; // writing now would drop the accounts that could not be read
    if (!entries)
        entries = QJsonArray(); // a stored value that is not an account list is replaced as a whole
    // A known account is replaced where it stands, so signing in again neither duplicates it nor
    // changes the sign-in order. With entries A, B, C, new tokens for B leave A, B, C.
    for (qsizetype i = 0; i < entries->size(); ++i) {
        QJsonObject entry = entries->at(i).toObject();
        if (entry.value(kIdentifierKey).toString() != identifier)
            continue;
        // Only a sign-in brings a username. A renewal passes an empty one, which would wipe the
        // stored name.
        if (add)
            entry.insert(kUsernameKey, username);
        entries->replace(i, entryWith(entry, tokens));
        return writeEntries(*entries);
    }
    if (!add)
        return false; // signed out meanwhile: not brought back
    entries->append(entryWith({{kIdentifierKey, identifier}, {kUsernameKey, username}}, tokens));
    return writeEntries(*entries);
}

// The cache as the cloud layer's token storage of one account.
class CacheStorage : public cloud::TokenStorage {
public:
    std::optional<cloud::OAuthTokens> tokensForAccount(const QString& identifier) override
    {
        bool failed = false;
        const auto entries = readEntries(&failed);
        // An unreadable keychain, an unparsable item and an unknown account all look the same to
        // the caller: nullopt.
        if (!entries)
            return std::nullopt;
        for (const QJsonValue& value : *entries) {
            const QJsonObject entry = value.toObject();
            if (entry.value(kIdentifierKey).toString() != identifier)
                continue;
            cloud::OAuthTokens tokens;
            tokens.accessToken = entry.value(kAccessKey).toString();
            tokens.refreshToken = entry.value(kRefreshKey).toString();
            // A missing or malformed time gives an invalid QDateTime, which entryWith in turn
            // leaves out when it stores the tokens.
            tokens.expiresAt = QDateTime::fromString(entry.value(kExpiresKey).toString(), Qt::ISODate);
            tokens.accountId = identifier;
            return tokens;
        }
        return std::nullopt;
    }
    bool setTokensForAccount(const QString& identifier, const cloud::OAuthTokens& tokens) override
    {
        // Passing false for add limits this to accounts already in the cache; for others it
        // returns false and writes nothing.
        return storeTokens(identifier, QString(), tokens, false);
    }
};

} // namespace

QString KDOneDriveErrorText(KDOneDriveError error)
{
    switch (error) {
    case KDOneDriveError::serverNotFound:
        return QStringLiteral("serverNotFound");
    case KDOneDriveError::signInFailed:
        return QStringLiteral("signInFailed");
    }
    return QString();
}

KDOneDriveAuthenticationManager& KDOneDriveAuthenticationManager::shared()
{
    KDOneDriveAuthenticationManager*& instance = sharedInstance();
    if (!instance)
        instance = new KDOneDriveAuthenticationManager;
    return *instance;
}

// References obtained from shared() before this call dangle afterwards. Callbacks of a sign-in
// still running find a null instance and skip their work on the manager.
void KDOneDriveAuthenticationManager::resetShared()
{
    KDOneDriveAuthenticationManager*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

KDOneDriveAuthenticationManager::KDOneDriveAuthenticationManager() = default;
KDOneDriveAuthenticationManager::~KDOneDriveAuthenticationManager() = default;

QString KDOneDriveAuthenticationManager::keychainService()
{
    return QStringLiteral("Vantroc OneDrive");
}

QString KDOneDriveAuthenticationManager::keychainAccount()
{
    return QStringLiteral("accounts");
}

QString KDOneDriveAuthenticationManager::clientIdSetting()
{
    return QStringLiteral("KDOneDriveClientID");
}

QString KDOneDriveAuthenticationManager::authoritySetting()
{
    return QStringLiteral("KDOneDriveAuthorityURL");
}

QStringList KDOneDriveAuthenticationManager::graphScopes()
{
    return {QStringLiteral("User.Read"), QStringLiteral("Files.Read")};
}

bool KDOneDriveAuthenticationManager::hasClient() const
{
    // A client id made up of blanks counts as unset; oauthClient() trims in the same way, so both
    // agree on whether there is a client.
    return !cloudDefaults().stringForKey(clientIdSetting()).trimmed().isEmpty();
}

// Appends path to the authority's own path without doubling the slash: "/common/" and
// "/oauth2/v2.0/token" give "/common/oauth2/v2.0/token". An empty path returns the authority less
// its trailing slash.
QUrl KDOneDriveAuthenticationManager::authorityEndpoint(const QString& path) const
{
    QUrl url(cloudDefaults().stringForKey(authoritySetting()));
    QString basePath = url.path();
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

cloud::OAuthClient KDOneDriveAuthenticationManager::oauthClient() const
{
    cloud::OAuthClient client;
    client.tokenUrl = authorityEndpoint(QStringLiteral("/oauth2/v2.0/token"));
    client.clientId = cloudDefaults().stringForKey(clientIdSetting()).trimmed();
    // offline_access is the scope under which the identity platform issues refresh tokens. openid
    // and profile are asked for only at sign-in, where the ID token is read.
    client.scope = (graphScopes() << QStringLiteral("offline_access")).join(u' ');
    return client;
}

QList<KDOneDriveAccount> KDOneDriveAuthenticationManager::allAccounts(bool* failed) const
{
    QList<KDOneDriveAccount> accounts;
    if (failed)
        *failed = false;
    // Without a client the keychain is not touched and `*failed` stays false: the accounts count
    // as none, not as unknown.
    if (!hasClient())
        return accounts;
    bool keychainFailed = false;
    const std::optional<QJsonArray> entries = readEntries(&keychainFailed);
    if (failed)
        *failed = keychainFailed;
    // An item that cannot be parsed also ends here, but with `*failed` false, since the keychain
    // itself could be read.
    if (!entries)
        return accounts;
    for (const QJsonValue& value : *entries) {
        const QJsonObject entry = value.toObject();
        accounts.append({entry.value(kIdentifierKey).toString(), entry.value(kUsernameKey).toString()});
    }
    return accounts;
}

void KDOneDriveAuthenticationManager::signIn(ui::ViewController* /*presenting*/, TokenCompletion completion)
{
    const cloud::OAuthClient client = oauthClient();
    if (client.clientId.isEmpty()) {
        const QString message = QStringLiteral("No OneDrive client is set. Fill in the setting \"%1\" with the "
                                               "application (client) id registered with Microsoft.")
                                    .arg(clientIdSetting());
        qWarning().noquote() << "[KDOneDriveAuthenticationManager] sign-in not started:" << message;
        KNAlertUtils::showError(message);
        return;
    }
    cloud::CodeFlowRequest request;
    request.authorizationEndpoint = authorityEndpoint(QStringLiteral("/oauth2/v2.0/authorize"));
    request.client = client;
    request.scopes = graphScopes() << QStringLiteral("openid") << QStringLiteral("profile")
                                   << QStringLiteral("offline_access");
    // Makes the service ask for credentials even if the browser already has a session, so a second
    // account can be signed in beside the first.
    request.extraParameters = {{QStringLiteral("prompt"), QStringLiteral("login")}};
    request.redirectPath = QStringLiteral("/onedrive-auth");
    // A tenant's tokens name the tenant in their issuer.
    const QUrl authority = authorityEndpoint(QString());
    // The tenant is known only from the claims, so the expected issuer is built when they arrive.
    // It replaces the authority's whole path: for tenant "t1", "/common" becomes "/t1/v2.0".
    request.issuers = [authority](const cloud::IdTokenClaims& claims) {
        QUrl issuer(authority);
        issuer.setPath(QStringLiteral("/%1/v2.0").arg(claims.tenantId));
        return QStringList{issuer.toString()};
    };
    auto flow = std::make_shared<cloud::BrowserCodeFlow>(request);
    // A hand-over function, when one is set, gets the redirect first; if there is none or it
    // declines, the redirect goes straight to the manager.
    flow->onRedirect = [](const QUrl& redirect) {
        const cloud::SystemBrowser::HandOver handOver = cloud::SystemBrowser::redirectHandOver();
        if (!handOver || !handOver(redirect))
            KDOneDriveAuthenticationManager::shared().handleAuthorizationResponse(redirect);
    };
    // Weak, because the callback belongs to the flow: a strong pointer in it would make the flow
    // keep itself alive.
    std::weak_ptr<cloud::BrowserCodeFlow> weakFlow = flow;
    const bool started = flow->start([completion, weakFlow](const cloud::CodeFlowResult& result) {
        // The flow is released once its call has returned.
        foundation::Dispatch::mainAsync([weakFlow] {
            KDOneDriveAuthenticationManager* manager = sharedInstance();
            // By now a newer sign-in may have taken m_flow. The comparison keeps the end of an
            // older flow from clearing it.
            if (manager && manager->m_flow && manager->m_flow == weakFlow.lock())
                manager->m_flow.reset();
        });
        if (result.kind != cloud::CodeFlowResult::Kind::Success) {
            if (result.kind == cloud::CodeFlowResult::Kind::Error)
                qWarning() << "[KDOneDriveAuthenticationManager] sign-in failed:" << result.error.code;
            completion(QString(), result.kind == cloud::CodeFlowResult::Kind::Cancel ? QStringLiteral("cancelled")
                                                                                      : result.error.code);
            return;
        }
        // Object id "o1" in tenant "t1" gives "o1.t1". Both parts are required; with either
        // missing the identifier stays empty, storeTokens refuses it and the sign-in ends as
        // signInFailed.
        const QString identifier = result.claims.objectId.isEmpty() || result.claims.tenantId.isEmpty()
                                       ? QString()
                                       : result.claims.objectId + u'.' + result.claims.tenantId;
        // Stored before the completion runs, so the caller can already find the account through
        // allAccounts() or acquireToken().
        if (!storeTokens(identifier, result.claims.preferredUsername, result.tokens, true)) {
            qWarning() << "[KDOneDriveAuthenticationManager] the signed-in account could not be stored";
            completion(QString(), KDOneDriveErrorText(KDOneDriveError::signInFailed));
            return;
        }
        // A provider from an earlier sign-in of this account may still work with the old tokens.
        // Once it is removed, tokenProvider() builds a new one for the next caller.
        if (KDOneDriveAuthenticationManager* manager = sharedInstance())
            manager->m_providers.remove(identifier);
        completion(result.tokens.accessToken, QString());
    });
    if (!started) {
        KNAlertUtils::showError(QStringLiteral("The OneDrive sign-in could not be started: no loopback port could be "
                                               "opened, or no web browser could be opened."));
        return;
    }
    // Takes the place of any earlier pending sign-in, so redirects are matched against the latest
    // flow only.
    m_flow = flow;
}

bool KDOneDriveAuthenticationManager::handleAuthorizationResponse(const QUrl& url)
{
    // A foreign address is turned down without disturbing the pending sign-in, and false lets the
    // caller offer it elsewhere.
    if (!m_flow || !m_flow->isRedirect(url))
        return false;
    const std::shared_ptr<cloud::BrowserCodeFlow> flow = m_flow; // lives on through its exchange
    return flow->handleRedirect(url);
}

std::shared_ptr<cloud::AccessTokenProvider> KDOneDriveAuthenticationManager::tokenProvider(const QString& identifier)
{
    // One storage serves all providers: it has no fields, and the identifier passed with each call
    // selects the account.
    static const auto storage = std::make_shared<CacheStorage>();
    // The lookup inserts an empty slot for a new identifier, which is filled at once. The client
    // settings are read only at that moment, so a changed client id is picked up when a provider
    // is next created, not by those already here.
    auto& provider = m_providers[identifier];
    if (!provider)
        provider = std::make_shared<cloud::StoredTokenProvider>(identifier, storage, oauthClient());
    return provider;
}

void KDOneDriveAuthenticationManager::acquireToken(const QString& identifier, TokenCompletion completion)
{
    bool known = false;
    // The stored list is checked first because tokenProvider() creates a provider for whatever
    // identifier it is given. An unreadable keychain gives an empty list and so also ends as
    // serverNotFound.
    for (const KDOneDriveAccount& account : allAccounts()) {
        if (account.identifier == identifier)
            known = true;
    }
    if (!known) {
        foundation::Dispatch::mainAsync(
            [completion] { completion(QString(), KDOneDriveErrorText(KDOneDriveError::serverNotFound)); });
        return;
    }
    const auto provider = tokenProvider(identifier);
    auto answer = [provider, completion](bool ok) {
        // Whatever made the renewal fail, the caller sees "invalid_grant"; a reported success that
        // leaves an empty token is treated the same way.
        const QString token = ok ? provider->accessToken() : QString();
        completion(token, token.isEmpty() ? QStringLiteral("invalid_grant") : QString());
    };
    // A token that is still good is answered through the main queue, so the completion does not
    // run before this method has returned.
    if (provider->accessTokenExpired() || provider->accessToken().isEmpty())
        provider->refreshAccessToken(answer);
    else
        foundation::Dispatch::mainAsync([answer] { answer(true); });
}

void KDOneDriveAuthenticationManager::signOut(const QString& identifier)
{
    if (!hasClient())
        return;
    bool keychainFailed = false;
    std::optional<QJsonArray> entries = readEntries(&keychainFailed);
    // Covers both the unreadable keychain and the unparsable item; either way nothing is written,
    // so what is stored stays as it is.
    if (!entries)
        return;
    for (qsizetype i = 0; i < entries->size(); ++i) {
        if (entries->at(i).toObject().value(kIdentifierKey).toString() == identifier) {
            entries->removeAt(i);
            // Dropped before the write, so even if that fails the next tokenProvider() call starts
            // with a new provider. A renewal still running in the old one cannot bring a removed
            // account back, since CacheStorage does not add entries.
            m_providers.remove(identifier);
            if (!writeEntries(*entries))
                qWarning() << "[KDOneDriveAuthenticationManager] the signed-out account could not be removed";
            return;
        }
    }
}
