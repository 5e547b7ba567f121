/*
 * Runs a OneDrive sign-in in the system browser and hands the result over as an archive. signIn
 * builds a request from the user settings and starts a flow; the redirect returns through
 * resumeAuthorizationFlowWithUrl, which moves the flow from the pending slot to the finishing
 * slot. A generation number ties late callbacks to the sign-in they belong to, so a replaced one
 * neither reports nor releases its successor. Callbacks look the manager up again instead of
 * capturing it, because resetShared may have deleted it.
 */
#include "sources/cloud/tvrelay/KTVOneDriveManager.h"

#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "model/KNAlertUtils.h"
#include "platform/cloud/AuthorizationSession.h"
#include "platform/cloud/BrowserCodeFlow.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>

namespace {

// Gives access to the pointer without creating the manager, as shared() would; callbacks use it to
// see whether one still exists.
KTVOneDriveManager*& sharedInstance()
{
    static KTVOneDriveManager* instance = nullptr;
    return instance;
}

QStringList signInScopes()
{
    return {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("offline_access"),
            QStringLiteral("User.Read"), QStringLiteral("Files.Read")};
}

// The login service's origin, from the authority setting (its tenant is not used).
QUrl loginEndpoint(const QString& path)
{
    const QUrl authority(foundation::UserDefaults::standardUserDefaults().stringForKey(
        KDOneDriveAuthenticationManager::authoritySetting()));
    QUrl url;
    url.setScheme(authority.scheme());
    url.setHost(authority.host());
    // An authority without an explicit port yields -1, which setPort takes as no port.
    url.setPort(authority.port());
    url.setPath(path);
    return url;
}

} // namespace

KTVOneDriveManager& KTVOneDriveManager::shared()
{
    KTVOneDriveManager*& instance = sharedInstance();
    if (!instance)
        instance = new KTVOneDriveManager;
    return *instance;
}

void KTVOneDriveManager::resetShared()
{
    KTVOneDriveManager*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

KTVOneDriveManager::KTVOneDriveManager() = default;
KTVOneDriveManager::~KTVOneDriveManager() = default;

QString KTVOneDriveManager::redirectAddress()
{
    return QStringLiteral("msauth.com.vantroc://auth/");
}

QUrl KTVOneDriveManager::authorizationEndpoint()
{
    return loginEndpoint(QStringLiteral("/common/oauth2/v2.0/authorize"));
}

QUrl KTVOneDriveManager::tokenEndpoint()
{
    return loginEndpoint(QStringLiteral("/common/oauth2/v2.0/token"));
}

void KTVOneDriveManager::signIn(ui::ViewController* /*presenting*/, Completion completion)
{
    const QString clientId = foundation::UserDefaults::standardUserDefaults()
                                 .stringForKey(KDOneDriveAuthenticationManager::clientIdSetting())
                                 .trimmed();
    // Checked before any member changes, so a sign-in already pending goes on when the id is
    // missing.
    if (clientId.isEmpty()) {
        const QString message = QStringLiteral("No OneDrive client is set. Fill in the setting \"%1\" with the "
                                               "application (client) id registered with Microsoft.")
                                    .arg(KDOneDriveAuthenticationManager::clientIdSetting());
        qWarning().noquote() << "[KTVOneDriveManager] sign-in not started:" << message;
        KNAlertUtils::showError(message);
        return;
    }
    cloud::CodeFlowRequest request;
    request.authorizationEndpoint = authorizationEndpoint();
    request.client.tokenUrl = tokenEndpoint();
    request.client.clientId = clientId;
    request.scopes = signInScopes();
    request.redirectPath = QStringLiteral("/msauth-auth");
    // A user's tokens name the user's tenant in their issuer.
    const QUrl login = loginEndpoint(QString());
    // The tenant is not known in advance, so the accepted issuer is built from the token's own
    // claim: tenant id "abc" gives the path "/abc/v2.0" on the login origin. The origin is
    // captured by value because this can run after signIn has returned.
    request.issuers = [login](const cloud::IdTokenClaims& claims) {
        QUrl issuer(login);
        issuer.setPath(QStringLiteral("/%1/v2.0").arg(claims.tenantId));
        return QStringList{issuer.toString()};
    };

    auto flow = std::make_shared<cloud::BrowserCodeFlow>(request);
    // The redirect reaches this sign-in directly.
    flow->onRedirect = [](const QUrl& redirect) {
        if (KTVOneDriveManager* manager = sharedInstance())
            manager->resumeAuthorizationFlowWithUrl(redirect);
    };
    // Counted once it started: one that cannot start replaces nothing.
    const quint64 generation = m_generation + 1;
    // The callback captures copies, and neither the flow nor the manager: a flow held by its own
    // callback would be a reference cycle and never be freed.
    const bool started = flow->start([generation, completion, request](const cloud::CodeFlowResult& result) {
        // The finished flow is released once its call has returned.
        foundation::Dispatch::mainAsync([generation] {
            // If sign-in 1 has ended but the redirect of sign-in 2 arrives before this runs,
            // m_finishingGeneration is already 2, and the call for 1 leaves the flow of 2 alone.
            KTVOneDriveManager* manager = sharedInstance();
            if (manager && manager->m_finishingGeneration == generation)
                manager->m_finishing.reset();
        });
        // Every outcome but success ends here without calling the completion; only an error leaves
        // a log line.
        if (result.kind != cloud::CodeFlowResult::Kind::Success) {
            if (result.kind == cloud::CodeFlowResult::Kind::Error)
                qWarning() << "[KTVOneDriveManager] sign-in failed:" << result.error.code;
            return;
        }
        // A sign-in that a later one replaced is not reported.
        KTVOneDriveManager* manager = sharedInstance();
        // When sign-in 2 has started before the result of 1 arrives, m_generation is 2 and the
        // result of 1 is dropped. Had 2 failed to start, the number would still be 1 and the
        // result would be reported.
        if (!manager || manager->m_generation != generation)
            return;
        cloud::AuthorizationSession session;
        session.authorizationEndpoint = request.authorizationEndpoint;
        session.tokenEndpoint = request.client.tokenUrl;
        session.clientId = request.client.clientId;
        session.scope = request.scopes.join(u' ');
        session.setTokens(result.tokens);
        session.accountName = result.claims.preferredUsername;
        if (completion)
            completion(session.archive());
    });
    // The members are untouched so far: the new flow is released on return and an earlier sign-in
    // stays in force.
    if (!started) {
        KNAlertUtils::showError(QStringLiteral("The OneDrive sign-in could not be started: no loopback port could be "
                                               "opened, or no web browser could be opened."));
        return;
    }
    // The number is raised before the older flows are let go, so a callback they might make on the
    // way out already counts as outdated.
    m_generation = generation;
    m_finishing.reset();
    m_authorizationFlow = std::move(flow);
}

bool KTVOneDriveManager::resumeAuthorizationFlowWithUrl(const QUrl& url)
{
    // An address that is not the redirect leaves the flow pending, so the real redirect can still
    // come.
    if (!m_authorizationFlow || !m_authorizationFlow->isRedirect(url))
        return false;
    // The flow is forgotten here but lives on until its token exchange ends.
    m_finishing = std::move(m_authorizationFlow);
    // m_generation still belongs to this flow, as it changes only when a new flow takes the
    // pending slot. It is recorded before handleRedirect, so the release scheduled by the result
    // finds the matching number.
    m_finishingGeneration = m_generation;
    m_finishing->handleRedirect(url);
    return true;
}
