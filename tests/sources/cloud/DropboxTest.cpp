// Dropbox against the fake service over TLS: sign-in in the (scripted)
// browser with its authorization address, redirect and token exchange; the
// account's name and e-mail; folders page by page with subtitles, renewal of
// an expired token, a revoked sign-in and a repeating cursor; temporary links
// and thumbnails; unlinking, with the revocation of an expired sign-in and a
// late renewal that stores nothing; and that no token or verifier lands anywhere
// but the keychain's own store or in the log.
#include "access/cloud/dropbox/KDDropboxThumbnailURL.h"
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "browser/KDPlainLoader.h"
#include "library/KDDownloadAllCommand.h"
#include "model/KDMediaInfo.h"
#include "platform/cloud/Pkce.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/security/KeychainFileStore.h"
#include "sources/cloud/dropbox/KDAddDropboxServerSettingsCommand.h"
#include "sources/cloud/dropbox/KDBrowseDropboxLoader.h"
#include "sources/cloud/dropbox/KDDeleteDropboxServerSettingsCommand.h"

#include "servers/FakeDropbox.h"
#include "sources/cloud/CloudTestSupport.h"
#include "sources/cloud/DropboxTestSupport.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using cloudtest::Recorder;
using cloudtest::Rows;

// Runs the Dropbox account code against a local fake that records its requests, so a test can
// check what the program ends up with as well as what it sent. signIn() goes through a whole
// sign-in with the scripted browser, linkedAccount() adds the lookup of the linked server, and
// list() runs a folder loader to its end. Answers come in through the event loop, so they are
// waited for, while what must hold at once is checked without a wait. The fake's counters run on
// through a test, so repeated steps are compared with values taken before them.
class DropboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KNDropboxManager::resetShared();
        security::Keychain::resetShared();
        // The script of the browser is static: a setFollows(false) from one test would otherwise
        // carry over into the next.
        ScriptedBrowser::reset();
        // A fatal failure in SetUp keeps the test body from running, which without the fake would
        // have no service to talk to.
        ASSERT_TRUE(dropboxtest::startAndPointAt(fake));
    }
    void TearDown() override
    {
        KNDropboxManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
    }

    // Runs a sign-in through the add command's manager call; the result.
    static cloud::DropboxAuthResult signIn()
    {
        const auto result = dropboxtest::signIn();
        // Any outcome counts as a result, a refused sign-in included; an empty optional means that
        // none came. EXPECT_ does not leave the function, so a default result is returned in that
        // case.
        EXPECT_TRUE(result.has_value());
        return result.value_or(cloud::DropboxAuthResult{});
    }

    KDDropboxServerPtr linkedAccount()
    {
        const auto result = signIn();
        // Compared as ints so that a mismatch prints plain numbers, with the service's description
        // beside them.
        EXPECT_EQ(int(result.kind), int(cloud::DropboxAuthResult::Kind::Success)) << result.error.description.toStdString();
        return KNDropboxManager::shared().getServerWithTokenUid(result.tokenUid);
    }

    // Returns once the loader has left the loading state, be it done or in error, so the caller
    // checks which. The loader gets only the address of rows, which therefore has to outlive its
    // work. The account must have been linked before, as the token uid is fixed here.
    std::shared_ptr<KDBrowseDropboxLoader> list(Rows& rows, const QString& folder = QString())
    {
        auto loader = KDBrowseDropboxLoader::loaderWithTokenUid("dbid:AAH4f99", folder);
        loader->setDelegate(&rows);
        loader->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return loader->result() != KDLoaderResultLoading; }, 30000));
        return loader;
    }

    testsupport::TestHome home;
    FakeDropbox fake;
};

} // namespace

TEST_F(DropboxTest, SignInLinksTheAccountWithItsNameAndEmail)
{
    // Both recorders are made before the sign-in, since they miss whatever is posted before they
    // observe.
    Recorder added(KNDropboxManager::dropboxServerAddedNotification());
    Recorder info(KNDropboxManager::dropboxServerInfoUpdatedNotification());
    const KDDropboxServerPtr server = linkedAccount();
    ASSERT_TRUE(server);
    EXPECT_EQ(added.values.size(), 1);
    // The account is linked first, and its name and e-mail come with a later answer. This
    // notification tells that they are there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !info.values.isEmpty(); }, 10000));
    EXPECT_EQ(server->name(), "Ann Example");
    EXPECT_EQ(server->email(), "ann@example.org");
    EXPECT_FALSE(KNDropboxManager::shared().isAuthorizationPending());
    EXPECT_TRUE(ScriptedBrowser::lastPage().contains("return to Vantroc"));

    // The authorization address, item by item.
    ASSERT_EQ(ScriptedBrowser::openedUrls().size(), 1);
    const QUrl opened = ScriptedBrowser::openedUrls().first();
    EXPECT_EQ(opened.path(), "/oauth2/authorize");
    const QUrlQuery query(opened);
    QStringList keys;
    for (const auto& item : query.queryItems())
        keys.append(item.first);
    // Compared as a list, order included, so a parameter that is added, dropped or moved shows up
    // here.
    EXPECT_EQ(keys, QStringList({"client_id", "redirect_uri", "disable_signup", "locale", "scope",
                                 "include_granted_scopes", "code_challenge", "code_challenge_method",
                                 "token_access_type", "response_type", "state", "force_reauthentication"}));
    // FullyDecoded takes the percent-encoding off, so that the scope, for one, compares with its
    // plain text and blanks.
    auto value = [&](const char* key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
    struct Case {
        const char* key;
        QString expected;
    };
    for (const Case& c : QList<Case>{{"client_id", "app-key-15chars"},
                                     {"scope", "account_info.read files.metadata.read files.content.read"},
                                     {"include_granted_scopes", "user"},
                                     {"code_challenge_method", "S256"},
                                     {"token_access_type", "offline"},
                                     {"response_type", "code"}})
        EXPECT_EQ(value(c.key), c.expected) << c.key;
    // The answer comes back to a listener on this machine. Its port is not fixed by the test;
    // port() would give -1 if the address named none.
    const QUrl redirect(value("redirect_uri"));
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_GT(redirect.port(), 0);
    // The state is what tells the genuine answer from others, so it has to be too long to guess.
    EXPECT_GE(value("state").size(), 32);
    // The challenge is S256 of the verifier the token endpoint received.
    const QList<QByteArray> bodies = fake.bodies("/oauth2/token");
    ASSERT_FALSE(bodies.isEmpty());
    // The body is form-encoded, which QUrlQuery reads like the query of an address. This request
    // is where the verifier goes out in the clear; the authorization address carries only the
    // challenge.
    const QByteArray verifier =
        QUrlQuery(QString::fromUtf8(bodies.first())).queryItemValue("code_verifier", QUrl::FullyDecoded).toLatin1();
    // A match shows that both requests belong to the same sign-in: a verifier made anew for the
    // exchange would give another challenge.
    EXPECT_EQ(value("code_challenge").toLatin1(), cloud::Pkce::challengeFor(verifier));
    // The verifier is gone from the keychain once the sign-in ended.
    EXPECT_TRUE(security::Keychain::shared()
                    .password(cloud::DropboxSignIn::keychainService(), cloud::DropboxSignIn::pendingVerifierAccount())
                    .isEmpty());
}

TEST_F(DropboxTest, RefusedSignInsAndTheirAnswers)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        cloud::DropboxAuthResult::Kind kind;
        // Empty for the denial although the fake sends a text with it: a no from the user is
        // reported as Cancel, without the service's words.
        QString description;
        // Whether the stored state is still there after the sign-in ended: it stays after a denial
        // and is gone after a failed exchange.
        bool stateKept;
    };
    const QList<Case> cases = {
        {"access denied", [&] { fake.setAuthorizeError("access_denied", "The user said no."); },
         cloud::DropboxAuthResult::Kind::Cancel, QString(), true},
        {"token endpoint error",
         [&] { fake.failNext("/oauth2/token", 400, R"({"error":"invalid_grant","error_description":"Code expired."})"); },
         cloud::DropboxAuthResult::Kind::Error, "Code expired.", false},
    };
    for (const Case& c : cases) {
        fake.setAuthorizeStateOverride(std::nullopt);
        // Takes back what the case before arranged; otherwise "access_denied" would also answer
        // the second case, which has to get as far as the token endpoint.
        fake.setAuthorizeError(QString(), QString());
        c.arrange();
        const cloud::DropboxAuthResult result = signIn();
        EXPECT_EQ(int(result.kind), int(c.kind)) << c.name;
        EXPECT_EQ(result.error.description, c.description) << c.name;
        EXPECT_EQ(!foundation::UserDefaults::standardUserDefaults().stringForKey(cloud::DropboxSignIn::csrfStateKey()).isEmpty(),
                  c.stateKept)
            << c.name;
        EXPECT_TRUE(KNDropboxManager::shared().serversList().isEmpty()) << c.name;
        EXPECT_FALSE(KNDropboxManager::shared().isAuthorizationPending()) << c.name;
    }

    // A redirect with a foreign or no state is refused at the listener: the
    // page does not call it complete, and the sign-in and its stored state
    // stay for the genuine redirect.
    fake.setAuthorizeError(QString(), QString());
    // The optional keeps two things apart: nullopt, as set after the loop, leaves the fake to send
    // the genuine state back, while a null string inside it makes the redirect come without one.
    for (const std::optional<QString>& state : {std::optional<QString>(QStringLiteral("forged")), std::optional<QString>(QString())}) {
        fake.setAuthorizeStateOverride(state);
        ScriptedBrowser::reset();
        int calls = 0;
        // The sign-in of the first turn is still pending when the second turn starts its own,
        // which takes its place.
        KNDropboxManager::shared().authorize(nullptr, [&](const cloud::DropboxAuthResult&) { ++calls; });
        ASSERT_TRUE(QTest::qWaitFor([] { return !ScriptedBrowser::lastPage().isEmpty(); }, 10000)) << state->toStdString();
        EXPECT_FALSE(ScriptedBrowser::lastPage().contains("Sign-in is complete")) << state->toStdString();
        // Lets queued events run once, so that a callback set off by the refused answer would have
        // been counted by now.
        QTest::qWait(0);
        EXPECT_EQ(calls, 0) << state->toStdString();
        EXPECT_TRUE(KNDropboxManager::shared().isAuthorizationPending()) << state->toStdString();
        EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().stringForKey(cloud::DropboxSignIn::csrfStateKey()).isEmpty());
    }
    fake.setAuthorizeStateOverride(std::nullopt);
}

TEST_F(DropboxTest, AForgedAnswerHandedOverIsRefusedAndTheGenuineOneStillLinks)
{
    // Answers that reach the running program as addresses (a second start
    // hands them over) go through the same state check as the listener.
    ScriptedBrowser::setFollows(false);
    // Stays empty until the sign-in ends, so it tells an answer that was refused from one that was
    // taken.
    std::optional<cloud::DropboxAuthResult> result;
    KNDropboxManager::shared().authorize(nullptr, [&](const cloud::DropboxAuthResult& r) { result = r; });
    const cloud::DropboxSignIn* pending = KNDropboxManager::shared().pendingSignIn();
    ASSERT_TRUE(pending);
    ASSERT_EQ(ScriptedBrowser::openedUrls().size(), 1);
    // Read once before the loop: after each refused answer the stored state has to be this same
    // one, not a new one.
    const QString state = foundation::UserDefaults::standardUserDefaults().stringForKey(cloud::DropboxSignIn::csrfStateKey());
    ASSERT_FALSE(state.isEmpty());

    // A code and an error, each with a wrong state and with none. An error must not end the
    // sign-in either unless it brings the right state.
    for (const QString& forged : {QStringLiteral("code=attacker-code&state=forged"), QStringLiteral("code=attacker-code"),
                                  QStringLiteral("error=server_error&error_description=Call%20555-0100&state=forged"),
                                  QStringLiteral("error=access_denied")}) {
        // Starts from the genuine redirect address, so that the query alone can be the reason for
        // the refusal.
        QUrl url = pending->redirectUri();
        url.setQuery(forged);
        EXPECT_FALSE(KNDropboxManager::shared().processAuthorizationWithUrl(url)) << forged.toStdString();
        QTest::qWait(0);
        EXPECT_FALSE(result.has_value()) << forged.toStdString();
        EXPECT_TRUE(KNDropboxManager::shared().isAuthorizationPending()) << forged.toStdString();
        EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().stringForKey(cloud::DropboxSignIn::csrfStateKey()), state)
            << forged.toStdString();
    }
    // None of the refused codes got as far as an exchange.
    EXPECT_EQ(fake.requestCount("/oauth2/token"), 0);

    // The service's own answer, handed over the same way, links the account.
    QNetworkAccessManager http;
    // The redirect must not be followed: its target is the program's own listener, which would
    // take the answer before the test can hand it over. The address is read from the Location
    // header of the 302 instead.
    http.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = http.get(QNetworkRequest(ScriptedBrowser::openedUrls().first()));
    ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    // deleteLater() only queues the deletion. The reply lives until the event loop runs again, so
    // its status and header can still be read below.
    reply->deleteLater();
    ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    const QUrl genuine = QUrl::fromEncoded(reply->rawHeader("Location"));
    EXPECT_EQ(QUrlQuery(genuine).queryItemValue("state", QUrl::FullyDecoded), state);
    EXPECT_TRUE(KNDropboxManager::shared().processAuthorizationWithUrl(genuine));
    // The state is checked at once, which gives the true above; the exchange of the code for
    // tokens takes a request and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(int(result->kind), int(cloud::DropboxAuthResult::Kind::Success)) << result->error.description.toStdString();
    EXPECT_EQ(result->tokenUid, dropboxtest::kAccountId);
    EXPECT_TRUE(KNDropboxManager::shared().getServerWithTokenUid(dropboxtest::kAccountId));
    EXPECT_FALSE(KNDropboxManager::shared().isAuthorizationPending());
}

TEST_F(DropboxTest, ASignInWithoutAnAppKeyStopsAtOnceAndASecondDropsTheFirst)
{
    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral(""), KNDropboxManager::appKeySetting());
    std::optional<cloud::DropboxAuthResult> result;
    KNDropboxManager::shared().authorize(nullptr, [&](const cloud::DropboxAuthResult& r) { result = r; });
    // Checked without a wait: with no app key the callback has to run inside authorize() itself.
    // The error names the missing setting, and no browser is opened.
    ASSERT_TRUE(result);
    EXPECT_EQ(int(result->kind), int(cloud::DropboxAuthResult::Kind::Error));
    EXPECT_TRUE(result->error.description.contains("KNDropboxAppKey"));
    EXPECT_TRUE(ScriptedBrowser::openedUrls().isEmpty());

    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral("app-key-15chars"),
                                                               KNDropboxManager::appKeySetting());
    // With a browser that does not follow the address, the first sign-in stays open until the
    // second begins.
    ScriptedBrowser::setFollows(false);
    int firstCalls = 0;
    KNDropboxManager::shared().authorize(nullptr, [&](const cloud::DropboxAuthResult&) { ++firstCalls; });
    // Read now, because the next sign-in becomes the pending one and the port of this listener
    // could no longer be asked for.
    const QUrl firstRedirect = KNDropboxManager::shared().pendingSignIn()->redirectUri();
    ScriptedBrowser::setFollows(true);
    const cloud::DropboxAuthResult second = signIn();
    EXPECT_EQ(int(second.kind), int(cloud::DropboxAuthResult::Kind::Success));
    // The first sign-in ends in silence: its callback is not called, not even with Cancel.
    EXPECT_EQ(firstCalls, 0);
    // The first sign-in's listener is closed.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(firstRedirect.port()));
    // A closed port refuses the connection and gives false; a listener still open would accept it
    // well within the limit.
    EXPECT_FALSE(socket.waitForConnected(2000));
}

TEST_F(DropboxTest, TelevisionModeTakesOnlyItsOwnRedirect)
{
    ScriptedBrowser::setFollows(false);
    // One entry for each call of the handler, with the address at 0, the nonce at 1, the state at
    // 2, the verifier at 3 and the session state at 4. The checks at the end go by these indexes.
    QList<QStringList> handed;
    KNDropboxManager::shared().authorizeForTV(nullptr, [&](const QUrl& url, const QString& nonce, const QString& csrf,
                                                            const QString& verifier, const QString& sessionState) {
        handed.append({url.toString(), nonce, csrf, verifier, sessionState});
    });
    const cloud::DropboxSignIn* pending = KNDropboxManager::shared().pendingSignIn();
    ASSERT_TRUE(pending);
    const QString state = foundation::UserDefaults::standardUserDefaults().stringForKey(cloud::DropboxSignIn::csrfStateKey());
    const QUrl base = pending->redirectUri();
    auto withQuery = [&](const QString& q) {
        QUrl url(base);
        url.setQuery(q);
        return url;
    };
    // The address of a file is no redirect at all. False tells the caller that it was not taken,
    // and the sign-in stays pending.
    EXPECT_FALSE(KNDropboxManager::shared().processAuthorizationWithUrl(QUrl("file:///home/film.mkv")));
    EXPECT_FALSE(KNDropboxManager::shared().processAuthorizationWithUrl(withQuery("code=c&state=forged")));
    EXPECT_TRUE(handed.isEmpty());
    // Requests of other processes to the listener itself are refused, and it
    // stays for the genuine redirect, which it hands over.
    QNetworkAccessManager http;
    // Gives the HTTP status of the listener's answer. The listener runs in this same process, so
    // the wait has to keep the event loop going or the request would never be answered.
    auto get = [&](const QString& query) {
        QNetworkReply* reply = http.get(QNetworkRequest(withQuery(query)));
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000));
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    for (const QString& forged : {QStringLiteral("code=c&state=forged"), QStringLiteral("code=c"),
                                  QStringLiteral("error=server_error&error_description=x")})
        EXPECT_EQ(get(forged), 400) << forged.toStdString();
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_TRUE(KNDropboxManager::shared().isAuthorizationPending());
    // The same listener that gave 400 three times takes the first request with the right state.
    EXPECT_EQ(get("code=c&state=" + state), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handed.isEmpty(); }, 5000));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(handed[0][1].isNull());
    EXPECT_EQ(handed[0][2], state);
    // 43 characters is the shortest verifier that PKCE allows.
    EXPECT_GE(handed[0][3].size(), 43);
    EXPECT_TRUE(handed[0][4].startsWith("oauth2code:"));
    // In this mode the program stops at the handover: it neither exchanges the code nor links an
    // account.
    EXPECT_TRUE(KNDropboxManager::shared().serversList().isEmpty());
    EXPECT_EQ(fake.requestCount("/oauth2/token"), 0);
}

TEST_F(DropboxTest, FoldersListPageByPageWithSubtitlesAndTheirCommands)
{
    fake.addEntry("", {"Movies", true, QString()});
    fake.addEntry("", {"root.mp4", false, QString(), 100});
    fake.addEntry("/Movies", {"Kids", true, QString()});
    fake.addEntry("/Movies/Kids", {"Film.mkv", false, QString(), 2000});
    fake.addEntry("/Movies/Kids", {"Song.mp3", false, QString(), 30});
    fake.addEntry("/Movies/Kids", {"Photo.jpg", false, QString(), 40});
    fake.addEntry("/Movies/Kids", {"notes.txt", false, QString(), 1});
    fake.addEntry("/Movies/Kids", {"Film.srt", false, QString(), 1});
    fake.addEntry("/Movies/Kids", {"Clips.avi", true, QString()});
    // Six entries at two a page make three pages: Film.mkv is on the first and Film.srt on the
    // third, so the subtitle has to reach a row that was made two pages earlier.
    fake.setPageSize(2);
    ASSERT_TRUE(linkedAccount());

    Rows rows;
    // Asked for in lower case though it was added as Movies/Kids, as Dropbox paths do not depend
    // on case. The rows keep the names as written, while their addresses have the lower-case path.
    auto loader = list(rows, "/movies/kids");
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
    ASSERT_EQ(rows.batches.size(), 3);
    EXPECT_EQ(rows.all().size(), 6);
    const auto film = rows.named("Film.mkv");
    ASSERT_TRUE(film && film->mediaInfo());
    EXPECT_EQ(film->mediaInfo()->location(), KDMediaLocationDropbox);
    // The colon of the account id is encoded where the host stands: "dbid:AAH4f99" becomes
    // "dbid%3AAAH4f99", in which the first A belongs to %3A.
    EXPECT_EQ(film->mediaInfo()->url()->string(), "dropbox://dbid%3AAAH4f99/movies/kids/film.mkv");
    ASSERT_EQ(film->mediaInfo()->subtitles().size(), 1); // the srt came on the third page
    EXPECT_EQ(film->mediaInfo()->subtitles()[0]->string(), "dropbox://dbid%3AAAH4f99/movies/kids/film.srt");
    EXPECT_TRUE(film->coverArt());
    EXPECT_EQ(film->extraCommands().size(), 4);
    // The command to download the whole folder is expected in the last place; a command added
    // after it would make this cast give null.
    auto downloadAll = std::dynamic_pointer_cast<KDDownloadAllCommand>(film->extraCommands().last());
    ASSERT_TRUE(downloadAll);
    EXPECT_EQ(downloadAll->folderName(), "Kids");
    EXPECT_EQ(rows.named("Song.mp3")->extraCommands().size(), 6);
    EXPECT_EQ(rows.named("Photo.jpg")->mediaInfo()->type(), KDMediaTypeImage);
    // Text and subtitle files are listed as rows but carry no media info, so there is nothing in
    // them to play.
    EXPECT_FALSE(rows.named("notes.txt")->mediaInfo());
    EXPECT_FALSE(rows.named("Film.srt")->mediaInfo());
    // A folder whose name ends like a film's is still a folder: the entry's kind decides, not the
    // extension.
    EXPECT_EQ(rows.named("Clips.avi")->mediaInfo()->type(), KDMediaTypeFolder);

    Rows root;
    list(root);
    // At the root there is no folder name to take, so the command goes by the name of the service.
    auto rootDownload = std::dynamic_pointer_cast<KDDownloadAllCommand>(root.named("root.mp4")->extraCommands().last());
    EXPECT_EQ(rootDownload->folderName(), "Dropbox");
}

TEST_F(DropboxTest, ExpiredTokensRenewOnceAndARevokedSignInEndsInTheErrorState)
{
    for (int i = 0; i < 5; ++i)
        fake.addEntry("", {QStringLiteral("f%1.mp4").arg(i), false, QString(), 10});
    // Five files at two a page give pages of 2, 2 and 1, so there are continue requests, the first
    // of which can be made to fail.
    fake.setPageSize(2);
    ASSERT_TRUE(linkedAccount());

    // The token expires between two pages: renewed once, the listing goes on.
    fake.failNext("/2/files/list_folder/continue", 401, R"({"error_summary":"expired_access_token/"})");
    Rows rows;
    EXPECT_EQ(list(rows)->result(), KDLoaderResultDone);
    EXPECT_EQ(rows.all().size(), 5);
    EXPECT_EQ(fake.requestCount("/oauth2/token"), 2); // the exchange and one renewal

    // Renewal refused: error state, and no playable address.
    fake.expireAccessTokens();
    // Both steps are needed: with the refresh token still good, the expired access token would
    // simply be renewed as above.
    fake.revokeRefreshTokens();
    Rows refused;
    auto loader = list(refused);
    EXPECT_EQ(loader->result(), KDLoaderResultError);
    std::optional<QUrl> link;
    KNDropboxURL::initWithDropboxTokenUid("dbid:AAH4f99", "/f0.mp4")->generateURLWithCompletion(
        [&](const QUrl& url, const QString&) { link = url; });
    // The completion is called even when there is no link, with an empty address, so a caller
    // waiting for it does not hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.has_value(); }, 10000));
    EXPECT_TRUE(link->isEmpty());

    // A retry hands the list to a fresh loader instead of listing twice.
    loader->errorAction();
    // The new loader comes in through loaderReinitWithLoader(), which Rows keeps in fresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused.fresh != nullptr; }, 5000));
}

// Pages far longer than the loader makes rows at a time: each still reaches
// the list whole, in the service's order, after the page before it.
TEST_F(DropboxTest, LongPagesArriveWholeAndInOrder)
{
    // The number is padded to four digits, so 7 gives f0007.mp4 and the order by name is also the
    // order by number.
    for (int i = 0; i < 1000; ++i)
        fake.addEntry("", {QStringLiteral("f%1.mp4").arg(i, 4, 10, QLatin1Char('0')), false, QString(), 10});
    fake.setPageSize(450);
    ASSERT_TRUE(linkedAccount());
    Rows rows;
    EXPECT_EQ(list(rows)->result(), KDLoaderResultDone);
    QList<qsizetype> sizes;
    for (const auto& batch : rows.batches)
        sizes.append(batch.size());
    // 1000 files at 450 a page give 450, 450 and 100. One batch for each page, however many turns
    // the loader took to make its rows.
    EXPECT_EQ(sizes, QList<qsizetype>({450, 450, 100}));
    const auto all = rows.all();
    ASSERT_EQ(all.size(), 1000);
    for (int i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i]->name(), QStringLiteral("f%1.mp4").arg(i, 4, 10, QLatin1Char('0')));
    // The rows of a folder share their extra commands.
    EXPECT_EQ(all.first()->extraCommands().last(), all[449]->extraCommands().last());
}

TEST_F(DropboxTest, APageThatFailsEndsTheListingAfterTheRowsBeforeIt)
{
    // Long pages whose rows take a while to make; the second page fails
    // while those of the first may still be in the making.
    for (int i = 0; i < 3000; ++i)
        fake.addEntry("", {QStringLiteral("f%1.mp4").arg(i, 4, 10, QLatin1Char('0')), false, QString(), 10});
    fake.setPageSize(900);
    ASSERT_TRUE(linkedAccount());
    // The first page comes from list_folder itself, so the first continue request, the one that
    // fails, is for the second page.
    fake.failNext("/2/files/list_folder/continue", 500, R"({"error_summary":"internal/"})", 1);
    Rows rows;
    // The error must not overtake the rows: were the state set while the first page is still in
    // the making, list() would return early and fewer than 900 rows would be there.
    EXPECT_EQ(list(rows)->result(), KDLoaderResultError);
    const auto all = rows.all();
    ASSERT_EQ(all.size(), 900);
    for (int i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i]->name(), QStringLiteral("f%1.mp4").arg(i, 4, 10, QLatin1Char('0')));
}

TEST_F(DropboxTest, APageThatRepeatsItsCursorEndsInTheErrorState)
{
    for (int i = 0; i < 4; ++i)
        fake.addEntry("", {QStringLiteral("f%1.mp4").arg(i), false, QString(), 10});
    fake.setPageSize(1);
    fake.setRepeatCursor(true);
    ASSERT_TRUE(linkedAccount());
    Rows rows;
    EXPECT_EQ(list(rows)->result(), KDLoaderResultError);
    // Four files at one a page would go round without end on a cursor that repeats. At most two
    // requests show that the loader noticed it and did not circle until the wait ran out.
    EXPECT_LE(fake.requestCount("/2/files/list_folder/continue"), 2);
}

TEST_F(DropboxTest, LinksThumbnailsAndUnlinking)
{
    const QString clip = QDir(home.path()).filePath("clip.bin");
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing writes out what is still buffered, so the fake finds the whole file.
    file.close();
    fake.addEntry("", {"My Film.mp4", false, clip});
    ASSERT_TRUE(linkedAccount());

    // A new link every time, the path sent decoded.
    auto url = KNDropboxURL::initWithDropboxTokenUid("dbid:AAH4f99", "/my film.mp4");
    EXPECT_EQ(url->string(), "dropbox://dbid%3AAAH4f99/my%20film.mp4");
    // i is also the number of links the fake should have handed out by then: a link kept from the
    // first turn would leave the count at 1 in the second.
    for (int i = 1; i <= 2; ++i) {
        std::optional<QUrl> link;
        url->generateURLWithCompletion([&](const QUrl& address, const QString& token) {
            // A temporary link works by itself, so no token comes with it.
            EXPECT_TRUE(token.isNull());
            link = address;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return link.has_value(); }, 10000));
        EXPECT_EQ(link->scheme(), "http");
        EXPECT_EQ(fake.linksHandedOut(), i);
    }
    EXPECT_TRUE(fake.bodies("/2/files/get_temporary_link").last().contains("\"/my film.mp4\""));

    std::optional<QUrl> thumbnail;
    KDDropboxThumbnailURL::initWithDropboxTokenUid("dbid:AAH4f99", "/my film.mp4")
        ->getThumbnailWithCompletion([&](const QUrl& fileURL, const QImage&) { thumbnail = fileURL; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail.has_value(); }, 10000));
    // The completion gives the address of a local file. Loading it shows that an image was really
    // written there.
    EXPECT_FALSE(QImage(thumbnail->toLocalFile()).isNull());
    // This endpoint takes its arguments as JSON in a header, not in the body, so the header is
    // where the size and mode are checked.
    const QByteArray argument = fake.headerValues("/2/files/get_thumbnail_v2", "Dropbox-API-Arg").last();
    EXPECT_TRUE(argument.contains("\"size\":\"w256h256\"") && argument.contains("\"mode\":\"bestfit\""));

    // An unlinked account's address completes at once with nothing.
    bool atOnce = false;
    KNDropboxURL::initWithDropboxTokenUid("dbid:other", "/a.mp4")->generateURLWithCompletion(
        [&](const QUrl& address, const QString&) { atOnce = address.isEmpty(); });
    // True only if the completion ran before the call returned, as nothing here waits for it, and
    // only if its address was empty.
    EXPECT_TRUE(atOnce);

    Recorder removed(KNDropboxManager::dropboxServerRemovedNotification());
    KDDeleteDropboxServerSettingsCommand("dbid:AAH4f99").execute(nullptr);
    EXPECT_TRUE(KNDropboxManager::shared().serversList().isEmpty());
    EXPECT_FALSE(KNDropboxTokenStore::tokens("dbid:AAH4f99"));
    // The account is gone here before the service has answered, so its revocation is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake.revokedCount() == 1; }, 10000));
    KNDropboxManager::shared().unlinkServerWithTokenUid("dbid:unknown");
    // The notification is posted for an unknown account too, so an observer cannot take it as
    // proof that there was one.
    EXPECT_EQ(removed.values, QVariantList({"dbid:AAH4f99", "dbid:unknown"}));
}

// Unlinking revokes the sign-in at the service without being waited for: a
// live access token is revoked as it is, with no renewal; an expired one (by
// its stated end, or refused as expired by the service) is first renewed with
// the refresh token and the renewed one is revoked, which ends the refresh
// token too. The tokens are gone here at once and stay gone once the service
// has answered: nothing of that renewal is stored.
TEST_F(DropboxTest, UnlinkingRevokesTheSignInRenewingAnExpiredTokenFirst)
{
    const QString uid = QString::fromLatin1(dropboxtest::kAccountId);
    const QString token = QStringLiteral("/oauth2/token");
    const QString revoke = QStringLiteral("/2/auth/token/revoke");
    struct Case {
        const char* name;
        bool expiredAtService;
        bool expiredHere; // the stored expiry has passed too
        QStringList calls; // renewals and revocations after the unlink, in order
    };
    // In the third case the program learns only from the refused revocation that the token has
    // expired. It then renews and tries again, which is why the revocation appears twice.
    const QList<Case> cases{
        {"live", false, false, {revoke}},
        {"expired by its stated end", true, true, {token, revoke}},
        {"refused as expired by the service", true, false, {revoke, token, revoke}},
    };
    for (const Case& c : cases) {
        KNDropboxManager::resetShared();
        const KDDropboxServerPtr server = linkedAccount();
        ASSERT_TRUE(server) << c.name;
        // The sign-in stored its first tokens.
        auto tokens = KNDropboxTokenStore::tokens(uid);
        ASSERT_TRUE(tokens && !tokens->refreshToken.isEmpty()) << c.name;
        // Lets the lookup of the name finish. Still under way when the token expires, it could
        // cause a renewal of its own and spoil the list of calls.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server->name().isNull(); }, 10000)) << c.name;
        if (c.expiredAtService)
            fake.expireAccessTokens();
        if (c.expiredHere) {
            // An hour in the past, so the program can tell before any request that it has to renew
            // first.
            tokens->expiresAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
            ASSERT_TRUE(KNDropboxTokenStore::setTokens(uid, *tokens)) << c.name;
        }
        // The fake runs on through all cases, so its totals are noted just before the unlink and
        // only what comes after them is looked at.
        const qsizetype seenBefore = fake.requestPaths().size();
        // Also the index of the next token to be issued: with two issued so far these are 0 and 1,
        // and the renewed one will be 2.
        const qsizetype issuedBefore = fake.accessTokensIssued().size();
        const int revokedBefore = fake.revokedCount();

        KNDropboxManager::shared().unlinkServerWithTokenUid(uid);
        // Gone here at once, before any answer of the service.
        EXPECT_FALSE(KNDropboxTokenStore::tokens(uid)) << c.name;
        EXPECT_TRUE(KNDropboxManager::shared().serversList().isEmpty()) << c.name;

        // Waits for the revocation that the service accepts. It is the last call in each case, so
        // the path list is complete by then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake.revokedCount() == revokedBefore + 1; }, 10000)) << c.name;
        QStringList calls;
        for (const QString& path : fake.requestPaths().mid(seenBefore)) {
            if (path == token || path == revoke)
                calls.append(path);
        }
        EXPECT_EQ(calls, c.calls) << c.name;
        const QByteArray revoked = fake.headerValues(revoke, "Authorization").last();
        // An expired sign-in must end with the renewed token revoked, a live one with its own.
        // value() gives an empty array if no token was issued, which the next check catches;
        // without it an empty token could match an empty header value.
        const QByteArray expected = c.expiredAtService ? fake.accessTokensIssued().value(issuedBefore)
                                                       : tokens->accessToken.toLatin1();
        EXPECT_FALSE(expected.isEmpty()) << c.name;
        EXPECT_EQ(revoked, "Bearer " + expected) << c.name;

        // The refresh token renews nothing more.
        std::optional<bool> renewed;
        // Uses the refresh token from the local copy, as the store no longer has it, and goes past
        // the manager straight to the token endpoint.
        cloud::refreshAccessToken(KNDropboxManager::clientConfiguration().oauthClient(), tokens->refreshToken,
                                  [&](const std::optional<cloud::OAuthTokens>& fresh, const cloud::OAuthError&) {
                                      renewed = fresh.has_value();
                                  });
        ASSERT_TRUE(QTest::qWaitFor([&] { return renewed.has_value(); }, 10000)) << c.name;
        EXPECT_FALSE(*renewed) << c.name;
        EXPECT_FALSE(KNDropboxTokenStore::tokens(uid)) << c.name;
    }
}

// A renewal by the account's own client (a listing that found its token
// expired) that answers after the unlink finds no account to store into:
// the account stays unlinked, also for a fresh start. Signing in again still
// stores the account's first tokens.
TEST_F(DropboxTest, ARenewalAnsweringAfterTheUnlinkStoresNothing)
{
    const QString uid = QString::fromLatin1(dropboxtest::kAccountId);
    fake.addEntry("", {QStringLiteral("a.mp4"), false, QString(), 10});
    const KDDropboxServerPtr server = linkedAccount();
    ASSERT_TRUE(server);
    // The first lookup has to be over before the token expires, or its own renewal could add to
    // the count of token requests below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->name().isNull(); }, 10000));
    auto tokens = KNDropboxTokenStore::tokens(uid);
    ASSERT_TRUE(tokens);
    fake.expireAccessTokens();
    tokens->expiresAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    ASSERT_TRUE(KNDropboxTokenStore::setTokens(uid, *tokens));
    // The account's client is made afresh and reads the expired tokens.
    KNDropboxManager::resetShared();

    Rows rows;
    // Started by hand and not through list(), which would wait for its end: the unlink has to come
    // while the renewal is still open.
    auto loader = KDBrowseDropboxLoader::loaderWithTokenUid(uid, QString());
    loader->setDelegate(&rows);
    loader->start(); // renews first: the request is on its way
    // No events run between start() and this call, so the answer to the renewal cannot have been
    // handled yet.
    KNDropboxManager::shared().unlinkServerWithTokenUid(uid);
    EXPECT_FALSE(KNDropboxTokenStore::tokens(uid));

    // Both have to be over, the loader with whatever result and the revocation; looking at the
    // store sooner could miss a late write.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return loader->result() != KDLoaderResultLoading && fake.revokedCount() == 1; }, 20000));
    // The sign-in's exchange, the listing's renewal and the unlink's.
    EXPECT_EQ(fake.requestCount("/oauth2/token"), 3);
    EXPECT_FALSE(KNDropboxTokenStore::tokens(uid));
    KNDropboxManager::resetShared();
    // The new manager has only the store to go by, so an account written by the late renewal would
    // turn up here, whatever the old manager listed.
    EXPECT_TRUE(KNDropboxManager::shared().serversList().isEmpty());

    ASSERT_TRUE(linkedAccount());
    EXPECT_TRUE(KNDropboxTokenStore::tokens(uid));
    EXPECT_EQ(KNDropboxManager::shared().allTokenUIDs(), QSet<QString>({uid}));
}

TEST_F(DropboxTest, NoSecretOfTheSignInIsWrittenOutsideTheKeychainOrLogged)
{
    // The list of lines is static and outlasts each capture, so what an earlier one left is
    // cleared first.
    cloudtest::LogCapture::lines().clear();
    {
        // The block ends the capture before the search: the destructor puts the earlier message
        // handler back, and the lines can still be read.
        cloudtest::LogCapture capture;
        fake.addEntry("", {"a.mp4", false, QString(), 1});
        ASSERT_TRUE(linkedAccount());
        Rows rows;
        list(rows);
        // Has the defaults written out, so that the search covers what they leave on disk.
        foundation::UserDefaults::standardUserDefaults().synchronize();
    }
    const QList<QByteArray> secrets = fake.secrets();
    // With no secrets to look for, the search would pass without having checked anything.
    ASSERT_GE(secrets.size(), 3);
    cloudtest::expectNoSecretOutsideKeychain(home.path(), secrets, cloudtest::LogCapture::lines().join('\n'));
}
