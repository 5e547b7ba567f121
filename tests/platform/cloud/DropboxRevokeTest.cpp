// Revoking a Dropbox sign-in against the fake service over TLS: the service
// takes the revocation only with a live access token, so an expired one (by
// its stated end, or refused as expired by the service) is renewed first,
// and after the revocation the refresh token renews nothing more. The
// renewal is stored nowhere.
#include "platform/cloud/DropboxClient.h"
#include "platform/cloud/DropboxSignIn.h"

#include "servers/FakeDropbox.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QMap>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace cloud;

namespace {

// Keeps tokens by account in a map that is public, so that the test can take a copy and later see
// whether anything was written. An unknown account gives nullopt, not blank tokens.
class MemoryTokens : public TokenStorage {
public:
    QMap<QString, OAuthTokens> tokens;
    std::optional<OAuthTokens> tokensForAccount(const QString& account) override
    {
        return tokens.contains(account) ? std::optional<OAuthTokens>(tokens.value(account)) : std::nullopt;
    }
    bool setTokensForAccount(const QString& account, const OAuthTokens& value) override
    {
        tokens.insert(account, value);
        return true;
    }
};

} // namespace

TEST(DropboxRevokeTest, AnExpiredSignInIsRenewedThenRevokedAndItsRefreshTokenEnds)
{
    testsupport::TestHome home;
    ScriptedBrowser::reset();
    FakeDropbox fake;
    ASSERT_TRUE(fake.start());
    fake.setAppKey(QStringLiteral("app-key"));
    fake.setAccount(QStringLiteral("dbid:A"), QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    DropboxConfig config;
    config.appKey = QStringLiteral("app-key");
    // Sign-in pages, API calls and content all go to the one fake, so no request needs another
    // host.
    config.webBase = config.apiBase = config.contentBase = fake.baseUrl();

    struct Case {
        const char* name;
        bool expiredHere; // the stated end has passed too, not only at the service
    };
    for (const Case& c : {Case{"expired by its stated end", true}, Case{"refused as expired by the service", false}}) {
        auto storage = std::make_shared<MemoryTokens>();
        DropboxSignIn signIn(config, storage);
        // Passes the redirect that reaches the listener straight back into the sign-in, which
        // needs it to finish and store the tokens.
        signIn.onRedirect = [&](const QUrl& redirect) { signIn.handleRedirect(redirect); };
        std::optional<DropboxAuthResult> result;
        ASSERT_TRUE(signIn.start({QStringLiteral("account_info.read")}, [&](const DropboxAuthResult& r) { result = r; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << c.name;
        ASSERT_EQ(int(result->kind), int(DropboxAuthResult::Kind::Success)) << result->error.description.toStdString();
        // A copy: moving its stated end below leaves the stored tokens as they were.
        OAuthTokens tokens = storage->tokens.value(QStringLiteral("dbid:A"));
        ASSERT_FALSE(tokens.refreshToken.isEmpty());
        // The service now refuses the access token in both cases. Only the first case also sets
        // the stated end an hour back, so in the second the client can learn of the expiry only
        // from the refusal.
        fake.expireAccessTokens();
        if (c.expiredHere)
            tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // Taken after the sign-in and before the revocation, so that any difference found later
        // comes from the renewal.
        const auto stored = storage->tokens;
        // The fake lives through both cases and its count runs on, so each case checks for a rise
        // of one and not for a fixed number.
        const int revokedBefore = fake.revokedCount();

        std::optional<bool> revoked;
        DropboxUserClient::revokeTokens(config, tokens, [&](bool ok, const DropboxError&) { revoked = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return revoked.has_value(); }, 20000)) << c.name;
        EXPECT_TRUE(*revoked) << c.name;
        EXPECT_EQ(fake.revokedCount(), revokedBefore + 1) << c.name;

        std::optional<bool> renewed;
        // Tries the refresh token from the sign-in directly, past the client. The call must
        // complete without tokens; an answer that never comes fails at the wait instead.
        refreshAccessToken(config.oauthClient(), tokens.refreshToken,
                           [&](const std::optional<OAuthTokens>& fresh, const OAuthError&) { renewed = fresh.has_value(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return renewed.has_value(); }, 20000)) << c.name;
        EXPECT_FALSE(*renewed) << "the refresh token still renews: " << c.name;
        // The renewal made for the revocation must leave no trace: the same number of accounts and
        // the same old access token.
        EXPECT_EQ(storage->tokens.size(), stored.size()) << c.name;
        EXPECT_EQ(storage->tokens.value(QStringLiteral("dbid:A")).accessToken,
                  stored.value(QStringLiteral("dbid:A")).accessToken)
            << c.name;
    }
    // The scripted browser is shared state, so it is reset here as well as at the start, to leave
    // nothing for the next test.
    ScriptedBrowser::reset();
}
