/*
 * Holds the linked Google Drive accounts, stores their list in the user defaults and runs the
 * browser sign-in that adds to it. authorize() starts a code flow,
 * resumeAuthorizationFlowWithUrl() feeds it the redirect, and finishSignIn() adds an account or
 * hands the tokens out as an archived session, depending on the mode. The constructor loads the
 * list and installs a renewal hook for the media reader, which finds the account of a refused
 * token through m_tokensHandedOut. Accounts whose keychain item could not be read wait in a second
 * list, saved with the others but not found by lookups.
 */
#include "access/cloud/gdrive/KNGoogleDriveManager.h"

#include "access/cloud/CloudSettingsStack.h"
#include "model/KNAlertUtils.h"
#include "platform/cloud/AuthorizationSession.h"
#include "platform/cloud/BrowserCodeFlow.h"
#include "platform/cloud/SystemBrowser.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Quitting.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/ui/ViewController.h"
#include "platform/vlc/HttpMediaReader.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSemaphore>
#include <QUuid>

namespace {

// Gives access to the instance pointer without creating the manager. Late callbacks use it instead
// of shared(), so that one arriving after resetShared() finds null and stops rather than bringing
// a new manager to life.
KNGoogleDriveManager*& sharedInstance()
{
    static KNGoogleDriveManager* instance = nullptr;
    return instance;
}

foundation::UserDefaults& cloudDefaults()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Registered before the settings are handed out, so that a key the user never set reads as its
    // value from the resource.
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-Cloud"));
    return defaults;
}


// How long the engine's reader waits for a renewed token.
constexpr int kRenewalWaitMs = 30000;

} // namespace

KNGoogleDriveManager& KNGoogleDriveManager::shared()
{
    KNGoogleDriveManager*& instance = sharedInstance();
    // The pointer is set only after the constructor returns, so nothing that loadServers() reaches
    // may call shared(): it would find null and construct again.
    if (!instance)
        instance = new KNGoogleDriveManager;
    return *instance;
}

void KNGoogleDriveManager::resetShared()
{
    KNGoogleDriveManager*& instance = sharedInstance();
    // The destructor also withdraws the reader's renewal hook. The next shared() builds a new
    // manager from what was last saved.
    delete instance;
    instance = nullptr;
}

QString KNGoogleDriveManager::googleDriveServerAddedNotification()
{
    return QStringLiteral("googleDriveServerAddedNotification");
}

QString KNGoogleDriveManager::googleDriveServerRemovedNotification()
{
    return QStringLiteral("googleDriveServerRemovedNotification");
}

QString KNGoogleDriveManager::googleDriveServerInfoUpdatedNotification()
{
    return QStringLiteral("googleDriveServerInfoUpdatedNotification");
}

QString KNGoogleDriveManager::userDefaultsKey()
{
    return QStringLiteral("KDGoogleDriveManagerServersKey");
}

QString KNGoogleDriveManager::clientIdSetting()
{
    return QStringLiteral("KNGoogleDriveClientID");
}

QString KNGoogleDriveManager::clientSecretSetting()
{
    return QStringLiteral("KNGoogleDriveClientSecret");
}

QString KNGoogleDriveManager::authURLSetting()
{
    return QStringLiteral("KNGoogleDriveAuthURL");
}

QString KNGoogleDriveManager::tokenURLSetting()
{
    return QStringLiteral("KNGoogleDriveTokenURL");
}

QString KNGoogleDriveManager::apiURLSetting()
{
    return QStringLiteral("KNGoogleDriveAPIURL");
}

QString KNGoogleDriveManager::issuerSetting()
{
    return QStringLiteral("KNGoogleDriveIssuer");
}

cloud::OAuthClient KNGoogleDriveManager::oauthClient()
{
    foundation::UserDefaults& defaults = cloudDefaults();
    cloud::OAuthClient client;
    client.tokenUrl = QUrl(defaults.stringForKey(tokenURLSetting()));
    // Trimmed so that a setting of blanks only counts as empty in authorize(), and a pasted line
    // end does not become part of the value.
    client.clientId = defaults.stringForKey(clientIdSetting()).trimmed();
    client.clientSecret = defaults.stringForKey(clientSecretSetting()).trimmed();
    return client;
}

QUrl KNGoogleDriveManager::apiBase()
{
    return QUrl(cloudDefaults().stringForKey(apiURLSetting()));
}

QStringList KNGoogleDriveManager::scopes()
{
    // The first three make the sign-in return identity claims; finishSignIn() takes the account's
    // e-mail from them. The last one grants access to the files.
    return {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email"),
            QStringLiteral("https://www.googleapis.com/auth/drive")};
}

KNGoogleDriveManager::KNGoogleDriveManager()
{
    loadServers();
    // A Drive token that expires while a file plays is renewed here; the
    // reader runs on the engine's thread and waits for the main thread.
    vlc::HttpMediaReader::setTokenRenewal([](const QUrl& url, const QString& refused) -> QString {
        // Shared, not on the stack: the wait below can time out and return while the task on the
        // main thread is still to run, and that task writes to both. The hook must not be called
        // on the main thread, which would then block the very task it waits for.
        auto fresh = std::make_shared<QString>();
        auto done = std::make_shared<QSemaphore>();
        foundation::Dispatch::mainAsync([url, refused, fresh, done] {
            // Only Drive's own addresses, with a token handed out for one of its accounts.
            const QUrl base = KNGoogleDriveManager::apiBase();
            // An address without an explicit port has port -1, so it matches only a base that has
            // none either. Each early exit releases the semaphore; otherwise the reader would sit
            // out the full wait for an answer already known to be empty.
            if (url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port()) {
                done->release();
                return;
            }
            KNGoogleDriveManager* manager = sharedInstance();
            // An unknown token yields an empty id, which matches no account: new ones get a UUID,
            // and a stored one without an id does not decode.
            const QString serverId = manager ? manager->m_tokensHandedOut.value(refused) : QString();
            const KDGoogleDriveServerPtr server = manager ? manager->serverWithId(serverId) : nullptr;
            if (!server) {
                done->release();
                return;
            }
            const auto tokens = server->tokenProvider();
            // Holds the provider strongly, so it survives the removal of the account during a
            // renewal. The token is written before the release, which is what lets the waiting
            // thread read it afterwards.
            auto finish = [fresh, done, tokens, serverId](bool ok) {
                if (ok) {
                    *fresh = tokens->accessToken();
                    // The new token is recorded under the same account, so that it can be renewed
                    // in turn when it is refused later during a long playback.
                    if (KNGoogleDriveManager* current = sharedInstance())
                        current->noteTokenHandedOut(*fresh, serverId);
                }
                done->release();
            };
            // Another request may have renewed it already.
            if (tokens->accessToken() != refused && !tokens->accessTokenExpired())
                finish(true);
            else
                tokens->refreshAccessToken(finish);
        });
        // The main thread answers no more once the application quits.
        const foundation::Quitting::Watch quit([done] { done->release(); });
        // The quit watch releases the same semaphore, so acquiring it does not prove that a token
        // is there; the second test sorts that case out. An empty result means no new token.
        if (!done->tryAcquire(1, kRenewalWaitMs) || foundation::Quitting::isQuitting())
            return QString();
        return *fresh;
    });
}

KNGoogleDriveManager::~KNGoogleDriveManager()
{
    // Stops later refusals from reaching this class. A renewal already queued for the main thread
    // looks the manager up again when it runs.
    vlc::HttpMediaReader::setTokenRenewal({});
}

void KNGoogleDriveManager::loadServers()
{
    const QVariant stored = foundation::UserDefaults::standardUserDefaults().objectForKey(userDefaultsKey());
    // Nothing stored yet, or a value of another type: both lists stay empty.
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    // Must come before unarchiving, which can build accounts only from a registered class.
    KDGoogleDriveServer::registerArchiveClass();
    // An account without a stored authorization does not decode and is left
    // out of the list, as is an element that is not an account; the others
    // load. An account whose authorization could not be read is kept aside.
    const QVariant root = foundation::KeyedUnarchiver::unarchiveObjectWithData(stored.toByteArray());
    QList<KDGoogleDriveServerPtr> servers;
    QList<KDGoogleDriveServerPtr> unavailable;
    if (root.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : root.toList()) {
            KDGoogleDriveServerPtr server = foundation::archivedObjectCast<KDGoogleDriveServer>(item);
            if (!server) {
                qWarning() << "[KNGoogleDriveManager] a stored entry is not an account; it is left out";
                continue;
            }
            if (server->isAuthorizationUnavailable())
                unavailable.append(server);
            else
                servers.append(server);
        }
    } else {
        qWarning() << "[KNGoogleDriveManager] the stored accounts cannot be read";
    }
    m_servers = servers;
    // Kept apart so that serverWithId() and allServersIDs() do not offer an account without
    // tokens, while saveServers() still writes it back.
    m_unavailableServers = unavailable;
}

KDGoogleDriveServerPtr KNGoogleDriveManager::serverWithId(const QString& serverId) const
{
    for (const KDGoogleDriveServerPtr& server : m_servers) {
        if (server->serverId() == serverId)
            return server;
    }
    return nullptr;
}

// Accounts set aside for an unreadable keychain are not included, so an id missing here may still
// belong to a stored account.
QSet<QString> KNGoogleDriveManager::allServersIDs() const
{
    QSet<QString> ids;
    for (const KDGoogleDriveServerPtr& server : m_servers)
        ids.insert(server->serverId());
    return ids;
}

void KNGoogleDriveManager::removeWithServer(const KDGoogleDriveServerPtr& record)
{
    const KDGoogleDriveServerPtr server = record; // the caller's reference may go with the list entry
    // Compares pointers, not ids: only the very object held in the list is removed, and a null or
    // foreign record does nothing.
    const qsizetype index = server ? m_servers.indexOf(server) : -1;
    if (index < 0)
        return;
    // The entry has to leave the list before its keychain item is deleted, because saving encodes
    // each listed account and so writes its item again.
    m_servers.removeAt(index);
    saveServers();
    // No record refers to the authorization any more: do not leave the
    // account's tokens behind.
    security::Keychain::shared().deletePassword(KDGoogleDriveServer::keychainService(),
                                                KDGoogleDriveServer::keychainAccount(server->serverId()));
    // One account can have several entries, one for each token noted for it, so the whole map is
    // walked. erase() returns the next position, hence no increment in that branch.
    for (auto it = m_tokensHandedOut.begin(); it != m_tokensHandedOut.end();) {
        if (it.value() == server->serverId())
            it = m_tokensHandedOut.erase(it);
        else
            ++it;
    }
    // Posted last, so that observers find the account already gone from the list and the store.
    // They get the id because the record can no longer be looked up.
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(googleDriveServerRemovedNotification(),
                                                                               server->serverId());
}

void KNGoogleDriveManager::saveServers()
{
    // Listed accounts come first and those set aside follow, so the stored order can change: with
    // A, B, C stored and B unreadable, the next save writes A, C, B.
    QVariantList list;
    for (const KDGoogleDriveServerPtr& server : m_servers)
        list.append(QVariant::fromValue<foundation::CodingPtr>(server));
    // Accounts whose authorization could not be read stay stored; encoding
    // them leaves their keychain item as it is.
    for (const KDGoogleDriveServerPtr& server : m_unavailableServers)
        list.append(QVariant::fromValue<foundation::CodingPtr>(server));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list)), userDefaultsKey());
    defaults.synchronize();
}

void KNGoogleDriveManager::authorize(ui::ViewController* controller, Mode mode,
                                     std::function<void(const QByteArray&)> completion)
{
    const cloud::OAuthClient client = oauthClient();
    // Null means that nothing is missing. The id is tested first, so with both settings empty the
    // message names the id, and the secret only on the next try. The completion is not called when
    // the sign-in stops here.
    const QString missing = client.clientId.isEmpty() ? clientIdSetting()
                            : client.clientSecret.isEmpty() ? clientSecretSetting()
                                                            : QString();
    if (!missing.isNull()) {
        const QString message = QStringLiteral("No Google Drive client is set. Fill in the setting \"%1\" with the "
                                               "value of the application registered with Google.")
                                    .arg(missing);
        qWarning().noquote() << "[KNGoogleDriveManager] sign-in not started:" << message;
        KNAlertUtils::showError(message);
        return;
    }
    foundation::UserDefaults& defaults = cloudDefaults();
    cloud::CodeFlowRequest request;
    request.authorizationEndpoint = QUrl(defaults.stringForKey(authURLSetting()));
    request.client = client;
    request.scopes = scopes();
    request.redirectPath = QStringLiteral("/google-auth");
    const QString issuer = defaults.stringForKey(issuerSetting());
    request.issuers = [issuer](const cloud::IdTokenClaims&) {
        // Google writes its issuer with or without the scheme.
        QStringList issuers{issuer};
        if (issuer.startsWith(QLatin1String("https://")))
            issuers.append(issuer.mid(8));
        return issuers;
    };
    auto flow = std::make_unique<cloud::BrowserCodeFlow>(request);
    // Set before start(), so that no redirect can arrive without a receiver. The hand-over, if
    // there is one, gets the address first; when it is absent or declines, the manager resumes the
    // flow itself.
    flow->onRedirect = [](const QUrl& redirect) {
        const cloud::SystemBrowser::HandOver handOver = cloud::SystemBrowser::redirectHandOver();
        if (!handOver || !handOver(redirect))
            KNGoogleDriveManager::shared().resumeAuthorizationFlowWithUrl(redirect);
    };
    // The user may close the controller while the browser is open. The QPointer then turns null,
    // where a plain pointer would dangle until the callback used it.
    QPointer<ui::ViewController> presenting(controller);
    const bool started = flow->start([mode, presenting, completion](const cloud::CodeFlowResult& result) {
        KNGoogleDriveManager::shared().finishSignIn(mode, result, presenting, completion);
    });
    // The new flow has not entered a slot yet and is destroyed on return, so an earlier pending
    // sign-in is still there after a failed start.
    if (!started) {
        KNAlertUtils::showError(QStringLiteral("The Google Drive sign-in could not be started: no loopback port "
                                               "could be opened, or no web browser could be opened."));
        return;
    }
    // One pending flow at a time: the other mode's flow is dropped.
    if (mode == Mode::Phone) {
        m_tvOSFlow.reset();
        m_iOSFlow = std::move(flow);
    } else {
        m_iOSFlow.reset();
        m_tvOSFlow = std::move(flow);
    }
}

bool KNGoogleDriveManager::resumeAuthorizationFlowWithUrl(const QUrl& url)
{
    for (std::unique_ptr<cloud::BrowserCodeFlow>* slot : {&m_iOSFlow, &m_tvOSFlow}) {
        // Each flow decides whether the address is its own; when none claims it, the function
        // returns false and changes nothing.
        if (!*slot || !(*slot)->isRedirect(url))
            continue;
        // The flow leaves its slot but lives on until its exchange ends.
        std::shared_ptr<cloud::BrowserCodeFlow> flow(slot->release());
        // Stored before the redirect is handled, since the exchange goes on after this function
        // returns and needs an owner. With the slot now empty, the same address arriving a second
        // time finds no flow and is not exchanged twice.
        m_finishing.append(flow);
        flow->handleRedirect(url);
        return true;
    }
    return false;
}

void KNGoogleDriveManager::finishSignIn(Mode mode, const cloud::CodeFlowResult& result,
                                        ui::ViewController* controller,
                                        const std::function<void(const QByteArray&)>& completion)
{
    // The finished flow is released once its call has returned.
    foundation::Dispatch::mainAsync([] {
        if (KNGoogleDriveManager* manager = sharedInstance()) {
            // Removes only flows that have ended; one whose exchange is still running stays owned.
            // This waits for a later turn of the main thread because finishSignIn() is called from
            // within the flow, and erasing it here would destroy the object whose code is still
            // running.
            manager->m_finishing.erase(std::remove_if(manager->m_finishing.begin(), manager->m_finishing.end(),
                                                      [](const auto& flow) { return !flow->isPending(); }),
                                       manager->m_finishing.end());
        }
    });
    // Without success the completion is not called. An error is logged; any other outcome ends
    // silently.
    if (result.kind != cloud::CodeFlowResult::Kind::Success) {
        if (result.kind == cloud::CodeFlowResult::Kind::Error)
            qWarning() << "[KNGoogleDriveManager] sign-in failed:" << result.error.code;
        return;
    }
    // This mode adds no account here: the tokens leave as a serialized session, together with the
    // endpoint, client id and scopes they were issued for. Without a completion the result is
    // dropped.
    if (mode == Mode::Television) {
        if (completion) {
            cloud::AuthorizationSession session;
            session.authorizationEndpoint = QUrl(cloudDefaults().stringForKey(authURLSetting()));
            session.tokenEndpoint = oauthClient().tokenUrl;
            session.clientId = oauthClient().clientId;
            session.scope = scopes().join(u' ');
            session.setTokens(result.tokens);
            session.accountName = result.claims.email;
            completion(session.archive());
        }
        return;
    }
    // In this mode the completion is not used; the outcome shows as a new account in the list or
    // as an error message.
    const QString authorization = KDGoogleDriveServer::authorizationWith(result.tokens, result.claims.email);
    if (!addServer(authorization)) {
        qWarning() << "[KNGoogleDriveManager] the new account was not added";
        KNAlertUtils::showError(QStringLiteral("The Google Drive account could not be stored in the keychain, so it "
                                               "was not added."));
        return;
    }
    dismissSettingsStackOf(controller);
}

bool KNGoogleDriveManager::addServer(const QString& authorization)
{
    // serverWithId() compares ids exactly, so the upper-case form without braces made here is the
    // one that must be kept wherever the id is stored.
    auto server = std::make_shared<KDGoogleDriveServer>(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                        authorization);
    const QString email = server->email();
    // A provisional name: fetchUserInfo() replaces it with the display name once Drive answers. If
    // it does not, the e-mail or the default name stays.
    server->setName(email.isEmpty() ? KDGoogleDriveServer::defaultName() : email);
    // Done before the account enters the list, so that a refusal leaves no trace: no entry, no
    // saved list and no notification.
    if (!server->storeAuthorization()) {
        qWarning() << "[KNGoogleDriveManager] the keychain refused the authorization of a new account";
        return false;
    }
    m_servers.append(server);
    saveServers();
    foundation::NotificationCenter::defaultCenter().postNotification(googleDriveServerAddedNotification());
    std::weak_ptr<KDGoogleDriveServer> weak = server;
    // The reply comes after the list was saved with the provisional name, so it is saved again and
    // the change announced. The account is held weakly, since it may be removed before the answer.
    server->fetchUserInfo([weak](bool success) {
        KNGoogleDriveManager* manager = sharedInstance();
        if (!success || !manager || !weak.lock())
            return;
        manager->saveServers();
        foundation::NotificationCenter::defaultCenter().postNotification(googleDriveServerInfoUpdatedNotification());
    });
    return true;
}

void KNGoogleDriveManager::noteTokenHandedOut(const QString& token, const QString& serverId)
{
    // An empty key would let an empty refused token match an account. Older tokens stay noted
    // until the account is removed: a reader still holding T1 after T2 was issued finds its
    // account and gets T2 without another renewal, as long as T2 has not expired.
    if (!token.isEmpty())
        m_tokensHandedOut.insert(token, serverId);
}
