/*
 * Runs one browser sign-in from the authorization page to checked tokens. start() opens the
 * listener, builds the page's address and opens the browser; the redirect then reaches
 * handleRedirect(), directly or through onRedirect, which exchanges the code and checks the ID
 * token. Every outcome goes through deliver(), which clears the state with end() before it calls
 * the completion. m_done marks a sign-in as pending, and m_alive ties a running exchange to the
 * sign-in that began it.
 */
#include "platform/cloud/BrowserCodeFlow.h"

#include "platform/cloud/Pkce.h"
#include "platform/cloud/SystemBrowser.h"

#include <QDebug>
#include <QUrlQuery>

namespace cloud {

BrowserCodeFlow::BrowserCodeFlow(CodeFlowRequest request) : m_request(std::move(request))
{
}

BrowserCodeFlow::~BrowserCodeFlow()
{
    end();
}

bool BrowserCodeFlow::start(Completion done)
{
    // An earlier sign-in still pending is dropped without a result before the listener is opened
    // again.
    end();
    if (!m_listener.listen(0, m_request.redirectPath))
        return false;
    // Only an answer with this sign-in's state ends the listener; any other
    // (a foreign or missing state) is refused there and the sign-in goes on.
    m_listener.acceptsRedirect = [this](const QUrl& redirect) { return isRedirect(redirect); };
    m_listener.onRedirect = [this](const QUrl& redirect) {
        if (onRedirect)
            onRedirect(redirect);
        else
            handleRedirect(redirect);
    };
    m_listener.onTimeout = [this] { deliver({CodeFlowResult::Kind::Cancel, {}, {}, {}}); };
    // Port 0 asks for a free port, so the redirect address is known only once listen() has
    // succeeded.
    m_redirectUri = m_listener.redirectUri();

    const Pkce pkce = Pkce::generate();
    m_verifier = pkce.verifier;
    m_state = randomState();
    m_nonce = randomState();

    QUrl url = m_request.authorizationEndpoint;
    QUrlQuery query(url);
    // Values are percent-encoded by hand because QUrlQuery leaves characters such as a plus sign
    // as they are, which a server may read as a space.
    auto add = [&query](const QString& key, const QString& value) {
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("client_id"), m_request.client.clientId);
    add(QStringLiteral("redirect_uri"), m_redirectUri.toString(QUrl::FullyEncoded));
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("scope"), m_request.scopes.join(u' '));
    add(QStringLiteral("state"), m_state);
    add(QStringLiteral("nonce"), m_nonce);
    add(QStringLiteral("code_challenge"), QString::fromLatin1(pkce.challenge));
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    for (const auto& item : std::as_const(m_request.extraParameters))
        add(item.first, item.second);
    url.setQuery(query);
    m_authorizationUrl = url;

    // Set before the browser opens, since isRedirect() refuses every answer while m_done is empty.
    m_done = std::move(done);
    if (!SystemBrowser::openUrl(url)) {
        qWarning() << "[KNCloud] the browser could not be opened for the sign-in";
        m_done = nullptr;
        end();
        return false;
    }
    return true;
}

bool BrowserCodeFlow::isRedirect(const QUrl& url) const
{
    if (!m_done || !m_redirectUri.isValid())
        return false;
    // Only an answer that carries the state this sign-in sent is its own.
    return url.scheme() == m_redirectUri.scheme() && url.host() == m_redirectUri.host()
        && url.port() == m_redirectUri.port() && url.path() == m_redirectUri.path()
        && parseAuthorizationAnswer(url).state == m_state;
}

bool BrowserCodeFlow::handleRedirect(const QUrl& url)
{
    if (!isRedirect(url) || m_exchanging)
        return false;
    const AuthorizationAnswer answer = parseAuthorizationAnswer(url);
    // An error that is present but empty still counts as an error here; only a null one lets the
    // code be read.
    if (!answer.error.isNull()) {
        if (answer.error == u"access_denied")
            deliver({CodeFlowResult::Kind::Cancel, {}, {}, {}});
        else
            deliver({CodeFlowResult::Kind::Error, {}, {}, {answer.error, answer.errorDescription}});
        return true;
    }
    if (answer.code.isEmpty()) {
        deliver({CodeFlowResult::Kind::Error, {}, {}, {QStringLiteral("invalid_response"), QStringLiteral("Invalid response.")}});
        return true;
    }
    // While the exchange runs, a repeated redirect is refused, so the code is sent once.
    m_exchanging = true;
    std::weak_ptr<int> alive = m_alive;
    exchangeAuthorizationCode(
        m_request.client, answer.code, m_verifier, m_redirectUri,
        [this, alive](const std::optional<OAuthTokens>& tokens, const OAuthError& error) {
            // end() and the destructor both let the old token expire, so a late answer returns
            // before it touches this object.
            if (alive.expired())
                return;
            m_exchanging = false;
            if (!tokens) {
                deliver({CodeFlowResult::Kind::Error, {}, {}, error});
                return;
            }
            const auto claims = parseIdToken(tokens->idToken);
            QString why = QStringLiteral("missing");
            // Without readable claims the check stops at once and the logged reason stays
            // "missing".
            if (!claims
                || !idTokenMatches(*claims, m_request.issuers ? m_request.issuers(*claims) : QStringList(),
                                   m_request.client.clientId, m_nonce, QDateTime::currentDateTimeUtc(), &why)) {
                qWarning().noquote() << "[KNCloud] the sign-in's ID token was refused:" << why;
                deliver({CodeFlowResult::Kind::Error, {}, {},
                         {QStringLiteral("invalid_id_token"), QStringLiteral("The service's answer could not be verified.")}});
                return;
            }
            deliver({CodeFlowResult::Kind::Success, *tokens, *claims, {}});
        });
    return true;
}

void BrowserCodeFlow::deliver(const CodeFlowResult& result)
{
    // The completion is taken out first because end() clears m_done. It is called last, so it may
    // start a new sign-in.
    Completion done = std::exchange(m_done, nullptr);
    end();
    if (done)
        done(result);
}

void BrowserCodeFlow::end()
{
    m_listener.close();
    m_listener.acceptsRedirect = nullptr;
    m_listener.onRedirect = nullptr;
    m_listener.onTimeout = nullptr;
    m_exchanging = false;
    // Replacing the pointer, rather than changing its value, is what expires the weak pointer held
    // by a running exchange.
    m_alive = std::make_shared<int>(0);
    m_verifier.clear();
    m_done = nullptr;
}

} // namespace cloud
