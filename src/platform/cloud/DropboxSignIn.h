#pragma once

#include "platform/cloud/DropboxClient.h"
#include "platform/cloud/LoopbackRedirectListener.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace cloud {

// The result of a Dropbox sign-in, as the account list receives it.
struct DropboxAuthResult {
    enum class Kind { Success, Error, Cancel };
    Kind kind = Kind::Cancel;
    QString tokenUid;    // Success: the linked account
    OAuthError error;    // Error: the service's or our code and description
};

// One Dropbox sign-in at a time in the system browser: the OAuth 2 code flow
// with PKCE (S256) and offline (refreshable) tokens, the redirect coming back
// to a loopback listener on the registered port. Only the answer carrying
// the state this sign-in sent is taken, whether it reaches the listener or is
// handed over as an address; any other is refused and the sign-in goes on.
//
// What a pending sign-in keeps: the CSRF state and the session's state text
// in the user defaults (csrfStateKey(), sessionStateKey()), and the code
// verifier only in the keychain (service "Vantroc Dropbox", account
// "pending-sign-in") until the sign-in ends, when it is deleted. The
// verifier never goes to the user defaults or the log.
//
// Main thread only.
class DropboxSignIn {
public:
    static QString csrfStateKey();    // "dropboxCSRFState"
    static QString sessionStateKey(); // "dropboxFakeState"
    static QString redirectPath();    // "/dropbox-auth"
    static QString keychainService(); // "Vantroc Dropbox"
    static QString pendingVerifierAccount(); // "pending-sign-in"

    DropboxSignIn(DropboxConfig config, std::shared_ptr<TokenStorage> storage);
    ~DropboxSignIn(); // ends a pending sign-in without a result

    using Completion = std::function<void(const DropboxAuthResult& result)>;

    // Starts: opens the listener, stores the values above and opens the
    // authorization page with `scopes` (in this order). False, with nothing
    // started, when the listener's port cannot be had or the browser cannot
    // be opened.
    bool start(const QStringList& scopes, Completion done);
    // Called with every redirect the listener receives.
    std::function<void(const QUrl& redirect)> onRedirect;

    // Whether `url` is this sign-in's redirect address (query aside).
    bool isRedirect(const QUrl& url) const;
    // Reads a redirect (the web answer of the authorization page) and
    // delivers exactly one result; false, with nothing delivered and the
    // sign-in going on, when `url` is not this sign-in's redirect or does not
    // carry the state it sent (checked first, whatever else the answer says).
    // An answer with this sign-in's state whose stored copy is gone or
    // differs is "inconsistent_state".
    bool handleRedirect(const QUrl& url);

    // The address of the authorization page as start() opened it.
    QUrl authorizationUrl() const { return m_authorizationUrl; }
    QUrl redirectUri() const { return m_redirectUri; }
    // The verifier held for the pending sign-in (the keychain's copy).
    QByteArray pendingVerifier() const;

    // Ends the sign-in: closes the listener and deletes the verifier.
    void end();

private:
    // This sign-in's redirect address, carrying the state it sent.
    bool isOwnAnswer(const QUrl& url) const;
    void deliver(const DropboxAuthResult& result);

    DropboxConfig m_config;
    std::shared_ptr<TokenStorage> m_storage;
    LoopbackRedirectListener m_listener;
    QUrl m_redirectUri;
    QUrl m_authorizationUrl;
    QByteArray m_verifier;
    QString m_sessionState;
    QString m_state; // the CSRF state sent with the authorization page
    Completion m_done;
    bool m_exchanging = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace cloud
