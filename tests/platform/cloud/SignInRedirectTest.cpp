// The loopback redirect of a sign-in against requests of other local
// processes and web pages: a request to the sign-in's port without the state
// it sent is refused (400), as is such an answer handed to the application as
// an address, and the sign-in goes on, for the Dropbox sign-in
// and the OpenID flow that Google Drive and OneDrive share; only the genuine
// redirect ends it, and only its own error text reaches the result; the page
// never says a failed sign-in is complete; the listener gives up after a bound
// of refused requests. Requests are real HTTP requests to the real listener.
#include "platform/cloud/BrowserCodeFlow.h"
#include "platform/cloud/DropboxSignIn.h"
#include "platform/cloud/LoopbackRedirectListener.h"
#include "platform/foundation/UserDefaults.h"

#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <optional>

using namespace cloud;

namespace {

struct Page {
    int status = 0;
    QByteArray body;
};

// One GET of `pathAndQuery` on the listener's port, as a browser or any
// local process would send it.
Page get(const QUrl& redirectUri, const QString& pathAndQuery)
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager(qApp);
    QNetworkReply* reply =
        manager->get(QNetworkRequest(QUrl(redirectUri.toString(QUrl::RemovePath) + pathAndQuery)));
    EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000));
    reply->deleteLater();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

bool listening(const QUrl& redirectUri)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(redirectUri.port()));
    return socket.waitForConnected(2000);
}

QString sentState(const QUrl& authorizationUrl)
{
    return QUrlQuery(authorizationUrl).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

// Answers another process could send: an error with a text of its own, a
// code, each with a foreign state or none.
const QStringList kForged = {
    "?error=server_error&error_description=Call%20support%20at%20555-0100&state=forged",
    "?error=server_error&error_description=Call%20support%20at%20555-0100",
    "?code=attacker-code&state=forged",
    "?code=attacker-code",
};

class SignInRedirectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedBrowser::reset();
        ScriptedBrowser::setFollows(false);
    }
    void TearDown() override { ScriptedBrowser::reset(); }

    testsupport::TestHome home;
};

} // namespace

TEST_F(SignInRedirectTest, DropboxTakesOnlyTheAnswerWithItsStateAndShowsOnlyItsText)
{
    DropboxConfig config;
    config.appKey = QStringLiteral("app-key");
    config.webBase = QUrl(QStringLiteral("https://127.0.0.1:1"));
    config.apiBase = config.webBase;
    DropboxSignIn signIn(config, nullptr);
    std::optional<DropboxAuthResult> result;
    // As the application's address hand-over does.
    signIn.onRedirect = [&](const QUrl& redirect) { signIn.handleRedirect(redirect); };
    ASSERT_TRUE(signIn.start({QStringLiteral("account_info.read")}, [&](const DropboxAuthResult& r) { result = r; }));
    const QUrl uri = signIn.redirectUri();
    const QString state = sentState(signIn.authorizationUrl());
    ASSERT_FALSE(state.isEmpty());

    for (const QString& forged : kForged) {
        const Page page = get(uri, DropboxSignIn::redirectPath() + forged);
        EXPECT_EQ(page.status, 400) << forged.toStdString();
        EXPECT_FALSE(page.body.contains("Sign-in is complete")) << forged.toStdString();
        QTest::qWait(0);
        EXPECT_FALSE(result.has_value()) << forged.toStdString();
        EXPECT_TRUE(listening(uri)) << forged.toStdString();
    }

    // The genuine answer, here a refusal by the service: its own text, and a
    // page that does not call it complete.
    const Page page =
        get(uri, DropboxSignIn::redirectPath() + "?error=server_error&error_description=Try%20later&state=" + state);
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.body.contains("Sign-in is complete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(int(result->kind), int(DropboxAuthResult::Kind::Error));
    EXPECT_EQ(result->error.description, "Try later");
    EXPECT_FALSE(listening(uri));
}

TEST_F(SignInRedirectTest, DropboxHandOverOfAForeignAnswerIsRefusedAndTheSignInGoesOn)
{
    // Addresses handed to the application by another process (a second
    // start): each forged answer is refused as at the listener, nothing is
    // delivered, its text goes nowhere, and the sign-in, its listener and its
    // stored state stay for the genuine answer, which still ends it.
    DropboxConfig config;
    config.appKey = QStringLiteral("app-key");
    config.webBase = QUrl(QStringLiteral("https://127.0.0.1:1"));
    config.apiBase = config.webBase;
    DropboxSignIn signIn(config, nullptr);
    std::optional<DropboxAuthResult> result;
    ASSERT_TRUE(signIn.start({QStringLiteral("account_info.read")}, [&](const DropboxAuthResult& r) { result = r; }));
    const QUrl uri = signIn.redirectUri();
    const QString state = sentState(signIn.authorizationUrl());
    ASSERT_FALSE(state.isEmpty());
    for (const QString& forged : kForged + QStringList{"?code=attacker-code&state=", "?code=attacker-code&state=" + state + "x"}) {
        QUrl url = uri;
        url.setQuery(forged.mid(1));
        EXPECT_FALSE(signIn.handleRedirect(url)) << forged.toStdString();
        QTest::qWait(0);
        EXPECT_FALSE(result.has_value()) << forged.toStdString();
        EXPECT_TRUE(listening(uri)) << forged.toStdString();
        EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().stringForKey(DropboxSignIn::csrfStateKey()), state)
            << forged.toStdString();
    }

    QUrl genuine = uri;
    genuine.setQuery(QStringLiteral("error=server_error&error_description=Try%20later&state=") + state);
    EXPECT_TRUE(signIn.handleRedirect(genuine));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(int(result->kind), int(DropboxAuthResult::Kind::Error));
    EXPECT_EQ(result->error.description, "Try later");
    EXPECT_FALSE(listening(uri));

    // This sign-in's own state, whose stored copy went away meanwhile: the
    // answer is its own, and it ends as "inconsistent_state".
    result.reset();
    ASSERT_TRUE(signIn.start({QStringLiteral("account_info.read")}, [&](const DropboxAuthResult& r) { result = r; }));
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(DropboxSignIn::csrfStateKey());
    QUrl unstored = signIn.redirectUri();
    unstored.setQuery(QStringLiteral("code=some-code&state=") + sentState(signIn.authorizationUrl()));
    EXPECT_TRUE(signIn.handleRedirect(unstored));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error.code, "inconsistent_state");
}

TEST_F(SignInRedirectTest, OpenIdFlowTakesOnlyItsOwnAnswerAndGivesUpAfterABound)
{
    CodeFlowRequest request;
    request.authorizationEndpoint = QUrl(QStringLiteral("https://127.0.0.1:1/authorize"));
    request.client.tokenUrl = QUrl(QStringLiteral("https://127.0.0.1:1/token"));
    request.client.clientId = QStringLiteral("client");
    request.scopes = {QStringLiteral("openid")};
    request.redirectPath = QStringLiteral("/google-auth");

    // Foreign answers are refused and the sign-in goes on; the genuine
    // refusal by the user ends it as a cancel, on a page that is not "complete".
    {
        BrowserCodeFlow flow(request);
        std::optional<CodeFlowResult> result;
        ASSERT_TRUE(flow.start([&](const CodeFlowResult& r) { result = r; }));
        const QUrl uri = flow.redirectUri();
        for (const QString& forged : kForged) {
            const Page page = get(uri, request.redirectPath + forged);
            EXPECT_EQ(page.status, 400) << forged.toStdString();
            EXPECT_FALSE(page.body.contains("Sign-in is complete")) << forged.toStdString();
            QTest::qWait(0);
            EXPECT_FALSE(result.has_value()) << forged.toStdString();
            EXPECT_TRUE(flow.isPending());
            // The same answer handed over as an address is refused as well.
            QUrl handedOver = uri;
            handedOver.setQuery(forged.mid(1));
            EXPECT_FALSE(flow.handleRedirect(handedOver)) << forged.toStdString();
            EXPECT_FALSE(result.has_value()) << forged.toStdString();
            EXPECT_TRUE(flow.isPending());
        }
        const Page page = get(uri, request.redirectPath + "?error=access_denied&state="
                                       + sentState(flow.authorizationUrl()));
        EXPECT_EQ(page.status, 200);
        EXPECT_FALSE(page.body.contains("Sign-in is complete"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(int(result->kind), int(CodeFlowResult::Kind::Cancel));
    }

    // A flood of foreign answers does not keep the port open for ever: after
    // the bound the listener closes and the sign-in ends as a cancel.
    {
        BrowserCodeFlow flow(request);
        std::optional<CodeFlowResult> result;
        ASSERT_TRUE(flow.start([&](const CodeFlowResult& r) { result = r; }));
        const QUrl uri = flow.redirectUri();
        for (int i = 0; i < LoopbackRedirectListener::kMaxRefusedRequests; ++i)
            EXPECT_EQ(get(uri, request.redirectPath + kForged[i % kForged.size()]).status, 400) << i;
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(int(result->kind), int(CodeFlowResult::Kind::Cancel));
        EXPECT_FALSE(listening(uri));
    }
}
