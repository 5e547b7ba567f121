#pragma once

#include "platform/cloud/IdToken.h"
#include "platform/cloud/LoopbackRedirectListener.h"
#include "platform/cloud/OAuthCodeFlow.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace cloud {

// What an OpenID Connect sign-in asks for.
struct CodeFlowRequest {
    QUrl authorizationEndpoint;
    OAuthClient client;            // token endpoint, client id, optional secret
    QStringList scopes;            // in this order
    QList<QPair<QString, QString>> extraParameters; // added to the authorization page's query
    QString redirectPath;          // the loopback listener's path, such as "/google-auth"
    // The issuers accepted for the ID token of this sign-in (may depend on
    // the token, as a tenant's issuer does).
    std::function<QStringList(const IdTokenClaims& claims)> issuers;
};

struct CodeFlowResult {
    enum class Kind { Success, Error, Cancel };
    Kind kind = Kind::Cancel;
    OAuthTokens tokens;    // Success: secrets, never logged
    IdTokenClaims claims;  // Success: the checked ID token
    OAuthError error;      // Error
};

// One OAuth 2 authorization-code sign-in with PKCE (S256), state and nonce in
// the system browser, the redirect coming back to a loopback listener on
// 127.0.0.1 and a free port (RFC 8252). The code is exchanged at the token
// endpoint, and the ID token that comes with the tokens must carry the
// sign-in's nonce, the client as audience and an accepted issuer; otherwise
// the sign-in fails. The listener takes only the answer that carries this
// sign-in's state; a request without it is refused there and the sign-in
// goes on (the listener gives up after a bound of such requests, which ends
// the sign-in as a cancel). The verifier, state and nonce live in memory only.
// Exactly one result is delivered per started sign-in, unless end() or the
// destructor ends it first. Main thread only.
class BrowserCodeFlow {
public:
    explicit BrowserCodeFlow(CodeFlowRequest request);
    ~BrowserCodeFlow();

    using Completion = std::function<void(const CodeFlowResult& result)>;

    // Opens the listener and the authorization page. False, with nothing
    // pending, when no port could be had or no browser opened.
    bool start(Completion done);
    // Called with every redirect the listener receives (the application's
    // address hand-over passes it back to handleRedirect()).
    std::function<void(const QUrl& redirect)> onRedirect;

    bool isPending() const { return static_cast<bool>(m_done); }
    // Whether `url` is this sign-in's redirect: its address and the state it sent.
    bool isRedirect(const QUrl& url) const;
    // Takes this sign-in's redirect (true) and finishes the sign-in with it;
    // false for any other address.
    bool handleRedirect(const QUrl& url);

    QUrl authorizationUrl() const { return m_authorizationUrl; }
    QUrl redirectUri() const { return m_redirectUri; }

    // Ends the sign-in without a result.
    void end();

private:
    void deliver(const CodeFlowResult& result);

    CodeFlowRequest m_request;
    LoopbackRedirectListener m_listener;
    QUrl m_redirectUri;
    QUrl m_authorizationUrl;
    QByteArray m_verifier;
    QString m_state;
    QString m_nonce;
    Completion m_done;
    bool m_exchanging = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace cloud
