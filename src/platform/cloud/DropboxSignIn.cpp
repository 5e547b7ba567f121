/*
 * Signs a Dropbox account in through the browser and stores its tokens. start() opens the listener
 * on the configured port, keeps the state in the user defaults and the verifier in the keychain,
 * and opens the authorization page. The redirect is reported through onRedirect and has to be
 * handed to handleRedirect(), which checks the state, exchanges the code and stores the tokens
 * under the account id. Results go through deliver(), which cleans up with end() before calling
 * the completion.
 */
#include "platform/cloud/DropboxSignIn.h"

#include "platform/cloud/Pkce.h"
#include "platform/cloud/SystemBrowser.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

#include <QDebug>
#include <QLocale>
#include <QUrlQuery>

namespace cloud {

QString DropboxSignIn::csrfStateKey()
{
    return QStringLiteral("dropboxCSRFState");
}

QString DropboxSignIn::sessionStateKey()
{
    return QStringLiteral("dropboxFakeState");
}

QString DropboxSignIn::redirectPath()
{
    return QStringLiteral("/dropbox-auth");
}

QString DropboxSignIn::keychainService()
{
    return QStringLiteral("Vantroc Dropbox");
}

QString DropboxSignIn::pendingVerifierAccount()
{
    return QStringLiteral("pending-sign-in");
}

DropboxSignIn::DropboxSignIn(DropboxConfig config, std::shared_ptr<TokenStorage> storage)
    : m_config(std::move(config)), m_storage(std::move(storage))
{
}

DropboxSignIn::~DropboxSignIn()
{
    // Drops a pending sign-in without calling its completion, and removes the stored verifier.
    end();
}

bool DropboxSignIn::start(const QStringList& scopes, Completion done)
{
    // Clears an earlier attempt first, including its listener, so that the same fixed port can be
    // opened again.
    end();
    if (!m_listener.listen(m_config.redirectPort, redirectPath()))
        return false;
    // Only the answer carrying this sign-in's state ends the listener; any
    // other is refused there and the sign-in goes on.
    m_listener.acceptsRedirect = [this](const QUrl& redirect) { return isOwnAnswer(redirect); };
    // The redirect is only passed on; the sign-in goes no further until handleRedirect() is called
    // with it.
    m_listener.onRedirect = [this](const QUrl& redirect) {
        if (onRedirect)
            onRedirect(redirect);
    };
    m_listener.onTimeout = [this] {
        qDebug() << "[KNDropboxManager] the sign-in was not finished in time";
        deliver({DropboxAuthResult::Kind::Cancel, QString(), {}});
    };
    m_redirectUri = m_listener.redirectUri();

    const Pkce pkce = Pkce::generate();
    m_verifier = pkce.verifier;
    const QString scopeText = scopes.join(u' ');
    // Records the challenge and scopes of this attempt: challenge "abc" and scopes "x y" give
    // "oauth2code:abc:S256:x y". The page is sent the random state below, not this text.
    m_sessionState = QStringLiteral("oauth2code:%1:S256:%2").arg(QString::fromLatin1(pkce.challenge), scopeText);
    const QString state = randomState();
    m_state = state;

    QUrl url = m_config.endpoint(m_config.webBase, QStringLiteral("/oauth2/authorize"));
    QUrlQuery query;
    // Encoded by hand because QUrlQuery leaves a plus sign as it is; the space between two scopes
    // becomes %20.
    auto add = [&query](const QString& key, const QString& value) {
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("client_id"), m_config.appKey);
    add(QStringLiteral("redirect_uri"), m_redirectUri.toString(QUrl::FullyEncoded));
    add(QStringLiteral("disable_signup"), QStringLiteral("false"));
    add(QStringLiteral("locale"), QLocale().name());
    add(QStringLiteral("scope"), scopeText);
    add(QStringLiteral("include_granted_scopes"), QStringLiteral("user"));
    add(QStringLiteral("code_challenge"), QString::fromLatin1(pkce.challenge));
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    add(QStringLiteral("token_access_type"), QStringLiteral("offline"));
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("state"), state);
    add(QStringLiteral("force_reauthentication"), QStringLiteral("false"));
    url.setQuery(query);
    m_authorizationUrl = url;

    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Written before the browser opens, since handleRedirect() refuses an answer when no stored
    // state matches it.
    defaults.setObject(state, csrfStateKey());
    defaults.setObject(m_sessionState, sessionStateKey());
    defaults.synchronize();
    // A failure here is only logged, because pendingVerifier() prefers the copy in memory.
    if (!security::Keychain::shared().setPassword(keychainService(), pendingVerifierAccount(),
                                                  QString::fromLatin1(m_verifier)))
        qWarning() << "[KNDropboxManager] the sign-in's verifier could not be kept in the keychain";

    m_done = std::move(done);
    if (!SystemBrowser::openUrl(url)) {
        qWarning() << "[KNDropboxManager] the browser could not be opened for the sign-in";
        // The completion is dropped, so a failed start is told by the return value alone.
        m_done = nullptr;
        end();
        return false;
    }
    return true;
}

// Compares the address only, not the state; isOwnAnswer() adds that check.
bool DropboxSignIn::isRedirect(const QUrl& url) const
{
    if (!m_redirectUri.isValid())
        return false;
    return url.scheme() == m_redirectUri.scheme() && url.host() == m_redirectUri.host()
        && url.port() == m_redirectUri.port() && url.path() == m_redirectUri.path();
}

QByteArray DropboxSignIn::pendingVerifier() const
{
    // The keychain copy is used only when none is in memory. A PKCE verifier is plain ASCII, so
    // the Latin-1 conversions lose nothing.
    if (!m_verifier.isEmpty())
        return m_verifier;
    return security::Keychain::shared().password(keychainService(), pendingVerifierAccount()).toLatin1();
}

bool DropboxSignIn::isOwnAnswer(const QUrl& url) const
{
    // The empty check keeps an answer without a state from matching a sign-in that has none.
    return isRedirect(url) && !m_state.isEmpty() && parseAuthorizationAnswer(url).state == m_state;
}

bool DropboxSignIn::handleRedirect(const QUrl& url)
{
    // The state is checked before anything else of the answer is read, as the
    // listener does: an answer without this sign-in's state, error or not, is
    // not the service's (another process may hand any address over). It is
    // refused, its text goes nowhere, and the sign-in goes on.
    if (!isOwnAnswer(url) || m_exchanging)
        return false;
    const AuthorizationAnswer answer = parseAuthorizationAnswer(url);
    // The stored copy of the state must still be there and the same.
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    const QString stored = defaults.stringForKey(csrfStateKey());
    // The answer matched the state in memory, so it is this sign-in's own and ends it with an
    // error. True is returned because the redirect was taken, not because it succeeded.
    if (stored.isEmpty() || answer.state != stored) {
        // The stored state stays.
        deliver({DropboxAuthResult::Kind::Error, QString(),
                 {QStringLiteral("inconsistent_state"), QStringLiteral("Auth flow failed because of inconsistent state.")}});
        return true;
    }
    if (!answer.error.isNull()) {
        // The user's refusal on the page counts as a cancel, not as an error.
        if (answer.error == u"access_denied")
            deliver({DropboxAuthResult::Kind::Cancel, QString(), {}});
        else
            deliver({DropboxAuthResult::Kind::Error, QString(), {answer.error, answer.errorDescription}});
        return true;
    }
    // The state is used once: if the same redirect is handed over again after the exchange, the
    // stored copy is gone and no second exchange starts. Answers that carry an error return before
    // this and leave it in place.
    defaults.removeObjectForKey(csrfStateKey());
    defaults.synchronize();
    if (answer.code.isEmpty()) {
        deliver({DropboxAuthResult::Kind::Error, QString(), {QStringLiteral("unknown"), QStringLiteral("Invalid response.")}});
        return true;
    }
    const QByteArray verifier = pendingVerifier();
    // A redirect repeated during the exchange is refused, so the code is not sent twice.
    m_exchanging = true;
    std::weak_ptr<int> alive = m_alive;
    exchangeAuthorizationCode(
        m_config.oauthClient(), answer.code, verifier, m_redirectUri,
        [this, alive](const std::optional<OAuthTokens>& tokens, const OAuthError& error) {
            // Checked before any member is used: the sign-in may have ended, or the object gone,
            // while the request was under way.
            if (alive.expired())
                return;
            m_exchanging = false;
            if (!tokens) {
                deliver({DropboxAuthResult::Kind::Error, QString(), error});
                return;
            }
            // The tokens are stored under the account id, so an answer without one cannot be kept.
            if (tokens->accountId.isEmpty()) {
                deliver({DropboxAuthResult::Kind::Error, QString(),
                         {QStringLiteral("unknown"), QStringLiteral("Invalid response.")}});
                return;
            }
            // Success is reported only once the tokens are stored; a missing storage counts as a
            // failure. The result carries the account id and not the tokens.
            if (!m_storage || !m_storage->addTokensForAccount(tokens->accountId, *tokens)) {
                deliver({DropboxAuthResult::Kind::Error, QString(),
                         {QStringLiteral("keychain"), QStringLiteral("The account's sign-in could not be stored.")}});
                return;
            }
            deliver({DropboxAuthResult::Kind::Success, tokens->accountId, {}});
        });
    return true;
}

void DropboxSignIn::deliver(const DropboxAuthResult& result)
{
    // Taking the completion out first means it can run once at most. It is called after the
    // cleanup, so it may start another sign-in.
    Completion done = std::exchange(m_done, nullptr);
    end();
    if (done)
        done(result);
}

void DropboxSignIn::end()
{
    m_listener.close();
    m_listener.acceptsRedirect = nullptr;
    m_listener.onRedirect = nullptr;
    m_listener.onTimeout = nullptr;
    m_exchanging = false;
    // Expires the weak pointer of a running exchange, whose late answer is then ignored.
    m_alive = std::make_shared<int>(0);
    // The keychain is also looked at when memory holds no verifier, so one left by an earlier run
    // is removed too. The state in the user defaults is not touched here; the next start()
    // overwrites it.
    if (!m_verifier.isEmpty()
        || !security::Keychain::shared().password(keychainService(), pendingVerifierAccount()).isEmpty())
        security::Keychain::shared().deletePassword(keychainService(), pendingVerifierAccount());
    m_verifier.clear();
}

} // namespace cloud
