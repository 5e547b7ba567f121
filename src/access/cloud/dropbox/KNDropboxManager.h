#pragma once

#include "access/cloud/dropbox/KDDropboxServer.h"
#include "platform/cloud/DropboxSignIn.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

// The linked Dropbox accounts. The accounts are those the Dropbox client holds
// tokens for (KNDropboxTokenStore); the user defaults keep one record per
// account under "KDDropboxManagerServersKey" (a keyed archive of the list) with
// its name, e-mail and the user's description. Changes are announced on the
// default notification centre.
//
// Sign-in runs in the system browser (cloud::DropboxSignIn) and comes back on
// a loopback redirect, which goes through the application's address hand-over
// to processAuthorizationWithUrl(). One sign-in is pending at a time; a new
// one drops the previous without calling it.
//
// The client's settings are user defaults with defaults from
// "DefaultSettings-Cloud": the application key "KNDropboxAppKey" (shipped
// empty: a sign-in without one stops at once with an error naming the
// setting), the loopback redirect's port "KNDropboxRedirectPort" and the
// service's base addresses "KNDropboxWebURL", "KNDropboxAPIURL" and
// "KNDropboxContentURL". Main thread only.
class KNDropboxManager {
public:
    // Created on first use: reads the stored records; the list is rebuilt
    // from the client's accounts when it is first asked for.
    static KNDropboxManager& shared();
    static void resetShared(); // tests: the next shared() loads again

    static QString dropboxServerAddedNotification();       // "dropboxServerAddedNotification"
    static QString dropboxServerRemovedNotification();     // "dropboxServerRemovedNotification", value: the token uid
    static QString dropboxServerInfoUpdatedNotification(); // "dropboxServerInfoUpdatedNotification"
    static QString userDefaultsKey();                      // "KDDropboxManagerServersKey"

    static QString appKeySetting();       // "KNDropboxAppKey"
    static QString redirectPortSetting(); // "KNDropboxRedirectPort"
    static QString webURLSetting();       // "KNDropboxWebURL"
    static QString apiURLSetting();       // "KNDropboxAPIURL"
    static QString contentURLSetting();   // "KNDropboxContentURL"
    // The client's settings as they are now.
    static cloud::DropboxConfig clientConfiguration();
    // The scopes every sign-in asks for, in this order.
    static QStringList scopes();

    QList<KDDropboxServerPtr> serversList() const;
    QSet<QString> allTokenUIDs() const;
    // False when the keychain could not be read at the last rebuild: the list
    // then holds the stored records as they were, and must not be taken as
    // the set of existing accounts.
    bool isAccountListComplete() const;
    // The first record with exactly this token uid; nullptr for none or a null uid.
    KDDropboxServerPtr getServerWithTokenUid(const QString& tokenUid) const;

    // Revokes the account's sign-in at the service (best effort, not waited
    // for; an expired access token is renewed for it first), forgets the
    // tokens here at once, rebuilds and saves the list, and posts the removal
    // notification when the account is gone.
    void unlinkServerWithTokenUid(const QString& tokenUid);

    // Writes the list under userDefaultsKey() and synchronises the user defaults.
    void saveServers();
    // Rebuilds the list from the client's accounts, keeping the record of an
    // account that stays; neither saves nor posts. When the client's accounts
    // cannot be read the list stays as it is.
    void reloadServers();

    using AuthorizeCompletion = std::function<void(const cloud::DropboxAuthResult& result)>;
    // Receives the redirect address, the nonce (always null: there is no
    // app-to-app sign-in on the desktop), the CSRF state, the code verifier
    // and the session's state text.
    using TVCompletion = std::function<void(const QUrl& redirect, const QString& nonce, const QString& csrfState,
                                            const QString& codeVerifier, const QString& sessionState)>;

    // Starts a sign-in that links the account here. Failing to start (no
    // application key, no redirect port, no browser) completes at once with
    // an error whose description says why.
    void authorize(ui::ViewController* controller, AuthorizeCompletion completion);
    // Starts a sign-in whose redirect is handed, unexchanged, to `completion`
    // (the television's relay); nothing is linked here. Failing to start
    // shows the error alert and leaves nothing pending.
    void authorizeForTV(ui::ViewController* controller, TVCompletion completion);
    bool isAuthorizationPending() const { return m_mode != Mode::None; }
    // The sign-in in progress; nullptr when none is.
    const cloud::DropboxSignIn* pendingSignIn() const { return m_mode != Mode::None ? m_signIn.get() : nullptr; }

    // Offers an address handed to the application to the sign-in in progress:
    // true when it was that sign-in's redirect, carrying the state the
    // sign-in sent, and was consumed; any other address gives false and the
    // sign-in goes on. Without a sign-in in progress every address gives
    // false.
    bool processAuthorizationWithUrl(const QUrl& url);

    KNDropboxManager(const KNDropboxManager&) = delete;
    KNDropboxManager& operator=(const KNDropboxManager&) = delete;

private:
    enum class Mode { None, Phone, TV };

    KNDropboxManager();
    ~KNDropboxManager();
    void loadServers();
    // The keychain is read when the accounts are first asked for, not when
    // the manager is made at launch: the first window needs none of them.
    void readAccounts() const;
    // Opens a new sign-in; an error text when it cannot start.
    QString startSignIn(cloud::DropboxSignIn::Completion done);
    std::shared_ptr<cloud::DropboxUserClient> clientFor(const QString& tokenUid);
    void finishPhoneSignIn(const cloud::DropboxAuthResult& result);

    QList<KDDropboxServerPtr> m_servers;
    QHash<QString, KDDropboxServerPtr> m_serversMap;
    QHash<QString, std::shared_ptr<cloud::DropboxUserClient>> m_clients;
    bool m_accountListComplete = true;
    bool m_accountsRead = false;

    Mode m_mode = Mode::None;
    std::unique_ptr<cloud::DropboxSignIn> m_signIn;
    AuthorizeCompletion m_phoneCompletion;
    TVCompletion m_tvCompletion;
};
