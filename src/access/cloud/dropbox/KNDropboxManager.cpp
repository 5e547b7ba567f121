/*
 * Keeps the linked accounts in step with the tokens in the keychain and runs the sign-ins that add
 * to them. Stored records are loaded at construction; the first question about the accounts
 * rebuilds the list from the tokens and gives each record its client. The list and the map from
 * token uid to record are replaced together. Phone and television sign-ins share startSignIn(),
 * and their redirect returns through processAuthorizationWithUrl(), where m_mode decides whether
 * the sign-in object handles it or it is passed on unexchanged.
 */
#include "access/cloud/dropbox/KNDropboxManager.h"

#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "model/KNAlertUtils.h"
#include "platform/cloud/SystemBrowser.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>

namespace {

// Returns the pointer by reference, so that shared() can fill it and resetShared() can clear it.
KNDropboxManager*& sharedInstance()
{
    static KNDropboxManager* instance = nullptr;
    return instance;
}

foundation::UserDefaults& cloudDefaults()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Registered on every call, so a setting the user never changed has its default whichever
    // caller comes first.
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-Cloud"));
    return defaults;
}

} // namespace

KNDropboxManager& KNDropboxManager::shared()
{
    KNDropboxManager*& instance = sharedInstance();
    if (!instance)
        instance = new KNDropboxManager;
    return *instance;
}

void KNDropboxManager::resetShared()
{
    KNDropboxManager*& instance = sharedInstance();
    // References obtained from shared() dangle from here on, and a pending sign-in goes without
    // its completion being called.
    delete instance;
    instance = nullptr;
}

QString KNDropboxManager::dropboxServerAddedNotification()
{
    return QStringLiteral("dropboxServerAddedNotification");
}

QString KNDropboxManager::dropboxServerRemovedNotification()
{
    return QStringLiteral("dropboxServerRemovedNotification");
}

QString KNDropboxManager::dropboxServerInfoUpdatedNotification()
{
    return QStringLiteral("dropboxServerInfoUpdatedNotification");
}

QString KNDropboxManager::userDefaultsKey()
{
    return QStringLiteral("KDDropboxManagerServersKey");
}

QString KNDropboxManager::appKeySetting()
{
    return QStringLiteral("KNDropboxAppKey");
}

QString KNDropboxManager::redirectPortSetting()
{
    return QStringLiteral("KNDropboxRedirectPort");
}

QString KNDropboxManager::webURLSetting()
{
    return QStringLiteral("KNDropboxWebURL");
}

QString KNDropboxManager::apiURLSetting()
{
    return QStringLiteral("KNDropboxAPIURL");
}

QString KNDropboxManager::contentURLSetting()
{
    return QStringLiteral("KNDropboxContentURL");
}

cloud::DropboxConfig KNDropboxManager::clientConfiguration()
{
    foundation::UserDefaults& defaults = cloudDefaults();
    cloud::DropboxConfig config;
    // A key of blanks only becomes empty here, which startSignIn() then refuses.
    config.appKey = defaults.stringForKey(appKeySetting()).trimmed();
    config.webBase = QUrl(defaults.stringForKey(webURLSetting()));
    config.apiBase = QUrl(defaults.stringForKey(apiURLSetting()));
    config.contentBase = QUrl(defaults.stringForKey(contentURLSetting()));
    const qint64 port = defaults.integerForKey(redirectPortSetting());
    // The range is checked before narrowing: 70000 would otherwise wrap to port 4464, while here
    // it becomes 0.
    config.redirectPort = port >= 0 && port <= 65535 ? quint16(port) : 0;
    return config;
}

QStringList KNDropboxManager::scopes()
{
    return {QStringLiteral("account_info.read"), QStringLiteral("files.metadata.read"),
            QStringLiteral("files.content.read")};
}

KNDropboxManager::KNDropboxManager()
{
    loadServers();
}

void KNDropboxManager::readAccounts() const
{
    // The const getters fill the list on first use, hence the cast; the manager itself is made
    // non-const in shared().
    if (!m_accountsRead)
        const_cast<KNDropboxManager*>(this)->reloadServers();
}

QList<KDDropboxServerPtr> KNDropboxManager::serversList() const
{
    readAccounts();
    return m_servers;
}

bool KNDropboxManager::isAccountListComplete() const
{
    readAccounts();
    return m_accountListComplete;
}

KNDropboxManager::~KNDropboxManager() = default;

void KNDropboxManager::loadServers()
{
    const QVariant stored = foundation::UserDefaults::standardUserDefaults().objectForKey(userDefaultsKey());
    // Nothing stored, or a value of another type, leaves the list empty without a warning.
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    // The class has to be registered before the unarchiver meets its objects.
    KDDropboxServer::registerArchiveClass();
    const QVariant root = foundation::KeyedUnarchiver::unarchiveObjectWithData(stored.toByteArray());
    QList<KDDropboxServerPtr> servers;
    if (root.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : root.toList()) {
            KDDropboxServerPtr server = foundation::archivedObjectCast<KDDropboxServer>(item);
            if (!server) {
                // One damaged element costs only its own record.
                qWarning() << "[KNDropboxManager] a stored entry is not an account; it is left out";
                continue;
            }
            servers.append(server);
        }
    } else {
        qWarning() << "[KNDropboxManager] the stored accounts cannot be read";
    }
    m_servers = servers;
    m_serversMap.clear();
    // If two stored records share a token uid, the later one wins in the map, and that is the one
    // reloadServers() carries over.
    for (const KDDropboxServerPtr& server : m_servers)
        m_serversMap.insert(server->tokenUid(), server);
}

std::shared_ptr<cloud::DropboxUserClient> KNDropboxManager::clientFor(const QString& tokenUid)
{
    // Clients are cached by token uid. The settings are read only when a client is made, so a
    // cached one goes on being returned after a setting changes.
    auto client = m_clients.value(tokenUid);
    if (!client) {
        const cloud::DropboxConfig config = clientConfiguration();
        auto tokens = std::make_shared<cloud::StoredTokenProvider>(tokenUid, KNDropboxTokenStore::storage(),
                                                                   config.oauthClient());
        client = std::make_shared<cloud::DropboxUserClient>(tokenUid, config, tokens);
        m_clients.insert(tokenUid, client);
    }
    return client;
}

void KNDropboxManager::reloadServers()
{
    // Set before the keychain is read, so a failed read counts as well: the getters do not try
    // again, and only a direct call of this method does.
    m_accountsRead = true;
    bool failed = false;
    const QMap<QString, cloud::OAuthTokens> tokens = KNDropboxTokenStore::authorizedTokens(&failed);
    m_accountListComplete = !failed;
    if (failed) {
        // Unknown is not "none": keep the records rather than drop them.
        qWarning() << "[KNDropboxManager] the keychain cannot be read; the account list is kept as it was";
        return;
    }
    QList<KDDropboxServerPtr> servers;
    // The tokens decide who is listed, and the map of old records only supplies objects to reuse.
    // With records A and B and tokens for B and C, the list becomes B with its old record and C
    // with a new one; A is dropped. The order is that of the token uids.
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
        KDDropboxServerPtr server = m_serversMap.value(it.key());
        if (!server)
            server = std::make_shared<KDDropboxServer>(it.key());
        servers.append(server);
    }
    // Clients of accounts that are gone go with them (a later sign-in of the
    // same account starts from its new tokens).
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (!tokens.contains(it.key()))
            it = m_clients.erase(it);
        else
            ++it;
    }
    // Replaced only now, because the loop above still looks up the old records in m_serversMap.
    m_servers = servers;
    m_serversMap.clear();
    for (const KDDropboxServerPtr& server : m_servers)
        m_serversMap.insert(server->tokenUid(), server);
    // The clients left in m_clients all belong to accounts that stay, so clientFor() returns the
    // one a kept account had and makes one for a newcomer.
    for (const KDDropboxServerPtr& server : m_servers)
        server->setClient(clientFor(server->tokenUid()));
}

QSet<QString> KNDropboxManager::allTokenUIDs() const
{
    readAccounts();
    QSet<QString> uids;
    for (auto it = m_serversMap.constBegin(); it != m_serversMap.constEnd(); ++it)
        uids.insert(it.key());
    return uids;
}

KDDropboxServerPtr KNDropboxManager::getServerWithTokenUid(const QString& tokenUid) const
{
    // Tested before readAccounts(), so a null uid never causes a keychain read. An empty but
    // non-null uid is searched for like any other.
    if (tokenUid.isNull())
        return nullptr;
    readAccounts();
    for (const KDDropboxServerPtr& server : m_servers) {
        if (server->tokenUid() == tokenUid)
            return server;
    }
    return nullptr;
}

void KNDropboxManager::unlinkServerWithTokenUid(const QString& tokenUid)
{
    // The service forgets the sign-in too, when it can be reached (an expired
    // access token is renewed for that first; the renewal is stored nowhere).
    // The local token goes at once, whatever the answer, and a renewal of the
    // account's client still on its way finds no account to store into.
    if (const auto tokens = KNDropboxTokenStore::tokens(tokenUid)) {
        // Started before removeToken(), while the tokens can still be read from the store.
        cloud::DropboxUserClient::revokeTokens(clientConfiguration(), *tokens,
                                               [](bool ok, const cloud::DropboxError& error) {
                                                   if (!ok)
                                                       qDebug() << "[KNDropboxManager] the token was not revoked at the service:"
                                                                << error.status;
                                               });
    }
    if (!KNDropboxTokenStore::removeToken(tokenUid))
        qWarning() << "[KNDropboxManager] the token of the unlinked account could not be removed";
    reloadServers();
    saveServers();
    // The rebuilt map tells whether the account is gone. When the keychain cannot be read,
    // reloadServers() keeps the records, so a listed account is still found here and no removal is
    // announced.
    if (!m_serversMap.contains(tokenUid))
        foundation::NotificationCenter::defaultCenter().postNotificationWithValue(dropboxServerRemovedNotification(),
                                                                                   tokenUid);
}

void KNDropboxManager::saveServers()
{
    // Without this, a save before anyone asked for the accounts would write back stored records
    // whose tokens may be gone.
    readAccounts();
    QVariantList list;
    // Each record goes in as a general coding pointer; loadServers() casts it back to an account.
    for (const KDDropboxServerPtr& server : m_servers)
        list.append(QVariant::fromValue<foundation::CodingPtr>(server));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list)), userDefaultsKey());
    defaults.synchronize();
}

QString KNDropboxManager::startSignIn(cloud::DropboxSignIn::Completion done)
{
    // A sign-in still pending is dropped without being called.
    m_mode = Mode::None;
    m_phoneCompletion = nullptr;
    m_tvCompletion = nullptr;
    // The old sign-in goes before the new one starts, since both would use the configured redirect
    // port.
    m_signIn.reset();

    const cloud::DropboxConfig config = clientConfiguration();
    if (config.appKey.isEmpty())
        return QStringLiteral("No Dropbox application key is set. Fill in the setting \"%1\" with the key of "
                              "the application registered with Dropbox.")
            .arg(appKeySetting());
    m_signIn = std::make_unique<cloud::DropboxSignIn>(config, KNDropboxTokenStore::storage());
    // Set before start(), so that no redirect can arrive without a receiver. When no hand-over is
    // installed, the address goes straight to the manager.
    m_signIn->onRedirect = [](const QUrl& redirect) {
        const cloud::SystemBrowser::HandOver handOver = cloud::SystemBrowser::redirectHandOver();
        if (handOver)
            handOver(redirect);
        else
            KNDropboxManager::shared().processAuthorizationWithUrl(redirect);
    };
    if (!m_signIn->start(scopes(), std::move(done))) {
        m_signIn.reset();
        return QStringLiteral("The Dropbox sign-in could not be started: the redirect port %1 (setting \"%2\") "
                              "is in use, or no web browser could be opened.")
            .arg(config.redirectPort)
            .arg(redirectPortSetting());
    }
    // A null string means the sign-in has started; the callers test with isNull(), and the failure
    // texts above are never null.
    return QString();
}

void KNDropboxManager::authorize(ui::ViewController* /*controller*/, AuthorizeCompletion completion)
{
    // The caller's completion is not captured here but kept in m_phoneCompletion, where a later
    // sign-in can drop it uncalled.
    const QString failure = startSignIn([](const cloud::DropboxAuthResult& result) {
        KNDropboxManager::shared().finishPhoneSignIn(result);
    });
    if (!failure.isNull()) {
        qWarning() << "[KNDropboxManager] sign-in not started:" << failure;
        // Called before authorize() returns, so the caller must be ready for an answer during its
        // own call.
        if (completion)
            completion({cloud::DropboxAuthResult::Kind::Error, QString(), {QStringLiteral("not_started"), failure}});
        return;
    }
    // Set only after startSignIn() has succeeded, because that method first clears the mode and
    // both completions.
    m_mode = Mode::Phone;
    m_phoneCompletion = std::move(completion);
}

void KNDropboxManager::authorizeForTV(ui::ViewController* /*controller*/, TVCompletion completion)
{
    // The relay takes the redirect as it is; the sign-in's own reading of it
    // never runs on this device.
    const QString failure = startSignIn([](const cloud::DropboxAuthResult& result) {
        // Only the listener's time limit ends a television sign-in this way.
        if (result.kind == cloud::DropboxAuthResult::Kind::Cancel) {
            KNDropboxManager& manager = KNDropboxManager::shared();
            // m_signIn itself stays: this runs as its callback, and destroying it here would
            // remove the object while it is still at work. With the mode at None, pendingSignIn()
            // no longer shows it.
            manager.m_mode = Mode::None;
            manager.m_tvCompletion = nullptr;
        }
    });
    if (!failure.isNull()) {
        KNAlertUtils::showError(failure);
        return;
    }
    m_mode = Mode::TV;
    m_tvCompletion = std::move(completion);
}

void KNDropboxManager::finishPhoneSignIn(const cloud::DropboxAuthResult& result)
{
    // A result that arrives while no phone sign-in is pending must not reload the list or call
    // anyone.
    if (m_mode != Mode::Phone)
        return;
    if (result.kind == cloud::DropboxAuthResult::Kind::Success) {
        // The new account is not passed along: its tokens are expected in the store by now, and
        // the rebuild finds them there. Saving comes before the notification, so observers meet a
        // list that is already up to date.
        reloadServers();
        saveServers();
        foundation::NotificationCenter::defaultCenter().postNotification(dropboxServerAddedNotification());
    }
    // The completion is taken out and the mode cleared before the call, so the completion may
    // start another sign-in. Clearing afterwards would wipe out the state of that new one.
    AuthorizeCompletion completion = std::exchange(m_phoneCompletion, nullptr);
    m_mode = Mode::None;
    if (completion)
        completion(result);
}

bool KNDropboxManager::processAuthorizationWithUrl(const QUrl& url)
{
    // m_signIn can outlive its sign-in, so the object alone does not prove that one is pending;
    // the mode has to be checked too.
    if (m_mode == Mode::None || !m_signIn)
        return false;
    if (m_mode == Mode::TV) {
        // Only this sign-in's redirect, carrying the state it sent.
        if (!m_signIn->isRedirect(url))
            return false;
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
        const QString csrf = defaults.stringForKey(cloud::DropboxSignIn::csrfStateKey());
        const cloud::AuthorizationAnswer answer = cloud::parseAuthorizationAnswer(url);
        // An empty stored state is refused by itself, since an address without a state would
        // otherwise compare equal to it. Returning false leaves the sign-in pending for the right
        // redirect.
        if (csrf.isEmpty() || answer.state != csrf)
            return false;
        // The verifier and the session state are read before end() closes the sign-in they belong
        // to.
        const QString verifier = QString::fromLatin1(m_signIn->pendingVerifier());
        const QString sessionState = defaults.stringForKey(cloud::DropboxSignIn::sessionStateKey());
        TVCompletion completion = std::exchange(m_tvCompletion, nullptr);
        m_mode = Mode::None;
        m_signIn->end();
        if (completion)
            completion(url, QString(), csrf, verifier, sessionState);
        return true;
    }
    // The mode stays Phone here; finishPhoneSignIn() resets it once the result arrives.
    return m_signIn->handleRedirect(url);
}
