#pragma once

#include "access/cloud/gdrive/KDGoogleDriveServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace cloud {
class BrowserCodeFlow;
struct CodeFlowResult;
struct OAuthClient;
}
namespace ui {
class ViewController;
}

// The linked Google Drive accounts, in the order they were added, kept as a
// keyed archive of the list under the user-defaults key
// "KDGoogleDriveManagerServersKey"; each account's authorization is in the
// keychain (KDGoogleDriveServer). Changes are announced on the default
// notification centre.
//
// Sign-in is the OpenID Connect code flow with PKCE and nonce in the system
// browser (cloud::BrowserCodeFlow), the redirect coming back to a loopback
// listener on a free port. The e-mail comes from the ID token of the token
// answer. The client's settings are user defaults with defaults from
// "DefaultSettings-Cloud": "KNGoogleDriveClientID" and
// "KNGoogleDriveClientSecret" (Google's non-confidential secret of installed
// applications; both shipped empty: a sign-in without them stops with an
// alert naming the setting), the authorization page "KNGoogleDriveAuthURL",
// the token endpoint "KNGoogleDriveTokenURL", the API base
// "KNGoogleDriveAPIURL" and the ID token's issuer "KNGoogleDriveIssuer".
//
// A television-mode sign-in hands the keyed archive of its authorization
// session (cloud::AuthorizationSession) to its completion and adds nothing here; which mode a callback belongs to is
// the mode its sign-in was started in.
//
// The manager also renews, for the engine's bearer-token reader, a Drive
// token that expired during playback (vlc::HttpMediaReader::setTokenRenewal).
// Main thread only, except for that renewal, which waits on the main thread.
class KNGoogleDriveManager {
public:
    static KNGoogleDriveManager& shared(); // reads the stored list on first use
    static void resetShared();             // tests: the next shared() loads again

    static QString googleDriveServerAddedNotification();       // "googleDriveServerAddedNotification"
    static QString googleDriveServerRemovedNotification();     // "googleDriveServerRemovedNotification", value: the serverId
    static QString googleDriveServerInfoUpdatedNotification(); // "googleDriveServerInfoUpdatedNotification"
    static QString userDefaultsKey();                          // "KDGoogleDriveManagerServersKey"

    static QString clientIdSetting();     // "KNGoogleDriveClientID"
    static QString clientSecretSetting(); // "KNGoogleDriveClientSecret"
    static QString authURLSetting();      // "KNGoogleDriveAuthURL"
    static QString tokenURLSetting();     // "KNGoogleDriveTokenURL"
    static QString apiURLSetting();       // "KNGoogleDriveAPIURL"
    static QString issuerSetting();       // "KNGoogleDriveIssuer"
    static cloud::OAuthClient oauthClient();
    static QUrl apiBase();
    // "openid", "profile", "email", the full Drive scope, in this order.
    static QStringList scopes();

    QList<KDGoogleDriveServerPtr> servers() const { return m_servers; }
    void setServers(const QList<KDGoogleDriveServerPtr>& servers) { m_servers = servers; }
    // The first record with exactly this serverId; nullptr when none.
    KDGoogleDriveServerPtr serverWithId(const QString& serverId) const;
    QSet<QString> allServersIDs() const;
    // False when the keychain could not be read at load: some stored accounts
    // are then missing from servers() (they stay stored), so the list must
    // not be taken as the set of existing accounts.
    bool isAccountListComplete() const { return m_unavailableServers.isEmpty(); }

    // Removes that very record: saves the list, forgets its authorization and
    // posts the removal notification. A record not in the list changes nothing.
    void removeWithServer(const KDGoogleDriveServerPtr& server);

    // Writes the list (and with it every authorization to the keychain) and
    // synchronises the user defaults.
    void saveServers();

    enum class Mode { Phone, Television };
    // Starts a sign-in. Phone mode adds the account (then closes the
    // presenting screen's navigation stack); television mode calls
    // `completion` with the keyed archive of the authorization. A sign-in
    // that cannot start (no client id or secret, no port, no browser) shows
    // an error alert that says why. A cancelled or failed sign-in shows
    // nothing; one whose authorization the keychain refuses shows an error
    // and adds nothing.
    void authorize(ui::ViewController* controller, Mode mode, std::function<void(const QByteArray&)> completion = {});
    // The pending flows; nullptr when none.
    const cloud::BrowserCodeFlow* iOSAuthorizationFlow() const { return m_iOSFlow.get(); }
    const cloud::BrowserCodeFlow* tvOSAuthorizationFlow() const { return m_tvOSFlow.get(); }
    // Offers an address handed to the application to the pending flows
    // (phone first): true when a flow took it, which then leaves its slot.
    bool resumeAuthorizationFlowWithUrl(const QUrl& url);

    // Adds an account for `authorization`: false (nothing added) when the
    // keychain refuses it.
    bool addServer(const QString& authorization);

    // Playback: a token handed out with a file's address, remembered so that
    // the engine's reader can have it renewed for the same account.
    void noteTokenHandedOut(const QString& token, const QString& serverId);

    KNGoogleDriveManager(const KNGoogleDriveManager&) = delete;
    KNGoogleDriveManager& operator=(const KNGoogleDriveManager&) = delete;

private:
    KNGoogleDriveManager();
    ~KNGoogleDriveManager();
    void loadServers();
    void finishSignIn(Mode mode, const cloud::CodeFlowResult& result, ui::ViewController* controller,
                      const std::function<void(const QByteArray&)>& completion);

    QList<KDGoogleDriveServerPtr> m_servers;
    // Stored accounts whose authorization could not be read at load: not
    // listed, but written back by saveServers() so that they are not lost.
    QList<KDGoogleDriveServerPtr> m_unavailableServers;
    std::unique_ptr<cloud::BrowserCodeFlow> m_iOSFlow;
    std::unique_ptr<cloud::BrowserCodeFlow> m_tvOSFlow;
    // Flows that left their slot and finish their token exchange.
    QList<std::shared_ptr<cloud::BrowserCodeFlow>> m_finishing;
    QHash<QString, QString> m_tokensHandedOut; // access token -> serverId
};
