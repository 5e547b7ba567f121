// Google Drive against the fake Google service over TLS: sign-in in the
// (scripted) browser with PKCE, nonce and the client's secret, the e-mail
// from the ID token and the name from "about"; refused sign-ins (missing
// settings, a foreign nonce, a keychain that refuses); television mode told
// by the mode it started in; the files.list query with escaped folder ids,
// rows page by page with subtitles across pages; a second page that fails;
// playable addresses with a fresh token, renewal during playback in the
// bearer reader, thumbnails; and no token outside the keychain or in the log.
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/gdrive/KNGoogleDriveThumbnailURL.h"
#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KNVideoID.h"
#include "platform/cloud/AuthorizationSession.h"
#include "platform/cloud/BrowserCodeFlow.h"
#include "platform/cloud/SystemBrowser.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/HttpMediaReader.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveLoader.h"
#include "sources/cloud/gdrive/KDGoogleDriveServerSettingsCommand.h"

#include "servers/FakeGoogle.h"
#include "sources/cloud/CloudTestSupport.h"
#include "support/FakeKeychainStore.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QImage>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <thread>

using cloudtest::Recorder;
using cloudtest::Rows;

namespace {

// Each test signs in through the settings command against a fake Google service, then checks what
// the manager, the loader, the address objects or the media reader hand back, and what the fake
// recorded of the requests. The manager and the keychain are shared by the whole process, so the
// fixture drops them around each test and writes the settings that point them at the fake. Answers
// come through callbacks and notifications on the event loop, so the helpers and tests run that
// loop with QTest::qWaitFor until the expected state is there. The seek test also reads on a
// second thread, which needs the main loop kept running.
const QString kFolderType = QStringLiteral("application/vnd.google-apps.folder");

class GoogleDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared objects outlive a test, so they are dropped before the settings are written;
        // the next shared() call then builds a manager that sees only this test's home and
        // addresses.
        KNGoogleDriveManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
        // A failed start ends SetUp here, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(fake.start());
        // The fake and the settings below must hold the same id and secret. The refused sign-ins
        // restore the same pair between cases, so a change here has to be made there too.
        fake.setClient("id-1.apps.example", "GOCSPX-0123456789abcdefgh");
        fake.setUser("ann@example.org", "Ann Example");
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setObject(QStringLiteral("id-1.apps.example"), KNGoogleDriveManager::clientIdSetting());
        defaults.setObject(QStringLiteral("GOCSPX-0123456789abcdefgh"), KNGoogleDriveManager::clientSecretSetting());
        // The sign-in page and the token exchange are given as full addresses, while the API
        // setting is the bare base to which the program adds paths such as /drive/v3/files. The
        // issuer is the bare base as well.
        const QString base = fake.baseUrl().toString();
        defaults.setObject(base + "/o/oauth2/v2/auth", KNGoogleDriveManager::authURLSetting());
        defaults.setObject(base + "/token", KNGoogleDriveManager::tokenURLSetting());
        defaults.setObject(base, KNGoogleDriveManager::apiURLSetting());
        defaults.setObject(base, KNGoogleDriveManager::issuerSetting());
    }
    void TearDown() override
    {
        // The same reset as before the test, so nothing is left for the next one. The certificate
        // file is static state set by the seek test, and clearing it here also covers a test that
        // an assertion ended early.
        KNGoogleDriveManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
        vlc::HttpMediaReader::setCaFileForTesting(QString());
    }

    // Signs in through the settings entry; the new account, or nullptr.
    KDGoogleDriveServerPtr signIn()
    {
        // Success is told by the list growing, not by its being non-empty, so the helper also
        // works for a second sign-in: with one account before, it waits for two and returns the
        // last. When nothing is added it waits the full 20 seconds and returns nullptr.
        const qsizetype before = KNGoogleDriveManager::shared().servers().size();
        KDGoogleDriveServerSettingsCommand().execute(nullptr);
        // The caller checks what came back: nothing when no account was added.
        (void)QTest::qWaitFor([&] { return KNGoogleDriveManager::shared().servers().size() > before; }, 20000);
        QTest::qWait(50); // the token exchange's late answers, if any
        const auto servers = KNGoogleDriveManager::shared().servers();
        return servers.size() > before ? servers.last() : nullptr;
    }

    // Runs one listing to its end and returns the loader, so that the caller can check its result
    // while the rows collect in `rows`. A null server is turned into the id "none", which no
    // account has, and an empty folder id means the root. `rows` is registered by address and must
    // live as long as the loader may report to it.
    std::shared_ptr<KDBrowseGoogleDriveLoader> list(Rows& rows, const KDGoogleDriveServerPtr& server,
                                                    const QString& folder = QString())
    {
        auto loader = KDBrowseGoogleDriveLoader::loaderWithServerId(server ? server->serverId() : "none", folder,
                                                                    "Films");
        // The delegate is set before the start, so the first batch cannot be missed.
        loader->setDelegate(&rows);
        loader->start();
        // Both the done and the error state end the wait. A timeout is only an EXPECT, because an
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return loader->result() != KDLoaderResultLoading; }, 30000));
        QTest::qWait(20);
        return loader;
    }

    // Asks for a playable address and waits for the answer. An account that cannot play still
    // answers, with an empty URL and a null token, so the optional tells that answer from none at
    // all; only the latter records a failure here.
    std::pair<QUrl, QString> address(const QString& serverId, const QString& fileId)
    {
        std::optional<std::pair<QUrl, QString>> result;
        KNGoogleDriveURL::initWithServerId(serverId, fileId)->generateURLWithCompletion(
            [&](const QUrl& url, const QString& token) { result = {url, token}; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(std::pair<QUrl, QString>{});
    }

    // Members are built in order and destroyed in reverse, so the home is there before the fake
    // starts and until after it is gone.
    testsupport::TestHome home;
    FakeGoogle fake;
};

} // namespace

TEST_F(GoogleDriveTest, SignInAddsTheAccountWithItsNameOverItsEmail)
{
    // The recorders must exist before the sign-in, or the notifications it sends would go by
    // unseen.
    Recorder added(KNGoogleDriveManager::googleDriveServerAddedNotification());
    Recorder info(KNGoogleDriveManager::googleDriveServerInfoUpdatedNotification());
    const KDGoogleDriveServerPtr server = signIn();
    ASSERT_TRUE(server);
    EXPECT_EQ(added.values.size(), 1);
    // The name comes from a request of its own after the account was added, so it is waited for,
    // while the added notification can be checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return info.values.size() == 1; }, 10000));
    EXPECT_EQ(server->name(), "Ann Example");
    EXPECT_EQ(server->details(), "ann@example.org");
    // fromString gives a null id for malformed text, so this line checks that the server id is a
    // UUID and the next that it is written in capitals.
    EXPECT_TRUE(QUuid::fromString(server->serverId()).isNull() == false);
    EXPECT_EQ(server->serverId(), server->serverId().toUpper());
    // The slot of the running sign-in is empty again once the account is there.
    EXPECT_FALSE(KNGoogleDriveManager::shared().iOSAuthorizationFlow());

    // The authorization page, item by item.
    ASSERT_EQ(ScriptedBrowser::openedUrls().size(), 1);
    const QUrlQuery query(ScriptedBrowser::openedUrls().first());
    // The values are percent-encoded in the address, so they are decoded fully before comparing;
    // the scope, for one, holds spaces, colons and slashes.
    auto value = [&](const char* key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
    EXPECT_EQ(value("client_id"), "id-1.apps.example");
    EXPECT_EQ(value("scope"), "openid profile email https://www.googleapis.com/auth/drive");
    EXPECT_EQ(value("response_type"), "code");
    EXPECT_EQ(value("code_challenge_method"), "S256");
    // The nonce and the state differ from one sign-in to the next, so only their length can be
    // checked.
    EXPECT_GE(value("nonce").size(), 32);
    EXPECT_GE(value("state").size(), 32);
    const QUrl redirect(value("redirect_uri"));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    // The port is not fixed. QUrl gives -1 when an address names none, so this also fails for a
    // redirect without a port.
    EXPECT_GT(redirect.port(), 0);

    // The authorization lives in the keychain item, not in the stored list;
    // the list comes back with it after a restart.
    const QString item = security::Keychain::shared().password(KDGoogleDriveServer::keychainService(),
                                                               KDGoogleDriveServer::keychainAccount(server->serverId()));
    EXPECT_TRUE(item.contains("refresh_token"));
    EXPECT_TRUE(item.contains("ann@example.org"));
    // Dropping the shared manager stands for the restart: the next shared() call has to read the
    // accounts back from storage.
    KNGoogleDriveManager::resetShared();
    ASSERT_EQ(KNGoogleDriveManager::shared().servers().size(), 1);
    EXPECT_EQ(KNGoogleDriveManager::shared().servers()[0]->name(), "Ann Example");

    // The same account again is a second record.
    const KDGoogleDriveServerPtr second = signIn();
    ASSERT_TRUE(second);
    // Accounts are told apart by the id given at sign-in, not by their e-mail.
    EXPECT_NE(second->serverId(), server->serverId());
}

// Each case breaks one thing in an otherwise working setup, runs the sign-in and checks that
// neither an account nor a notification came of it.
TEST_F(GoogleDriveTest, RefusedSignInsAddNothing)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged; // a text the log must hold, or null
    };
    // Declared before the table because the last case captures it by reference and fills it in
    // when it runs.
    std::shared_ptr<testsupport::FakeKeychainStore::State> keychain;
    const QList<Case> cases = {
        {"no client id", [] { foundation::UserDefaults::standardUserDefaults().setObject(QString(""), KNGoogleDriveManager::clientIdSetting()); },
         "KNGoogleDriveClientID"},
        {"no client secret", [] { foundation::UserDefaults::standardUserDefaults().setObject(QString(""), KNGoogleDriveManager::clientSecretSetting()); },
         "KNGoogleDriveClientSecret"},
        {"a foreign nonce", [this] { fake.setIdTokenNonceOverride("replayed"); }, "ID token was refused: nonce"},
        {"the user refuses", [this] { fake.setAuthorizeError("access_denied"); }, nullptr},
        {"a keychain that refuses", [&keychain] {
             keychain = testsupport::FakeKeychainStore::install();
             // The sign-in itself succeeds here and fails only when its authorization is to be
             // stored, which shows that an account is not listed without its keychain item.
             keychain->failWrites = true;
         }, "the new account was not added"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the working state, so the change made by the case before it
        // cannot be the cause of a refusal.
        KNGoogleDriveManager::resetShared();
        security::Keychain::resetShared();
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setObject(QStringLiteral("id-1.apps.example"), KNGoogleDriveManager::clientIdSetting());
        defaults.setObject(QStringLiteral("GOCSPX-0123456789abcdefgh"), KNGoogleDriveManager::clientSecretSetting());
        fake.setIdTokenNonceOverride(QString());
        fake.setAuthorizeError(QString());
        Recorder added(KNGoogleDriveManager::googleDriveServerAddedNotification());
        // This must follow the restoring lines above, which would otherwise put back the very
        // setting the case has just taken away.
        c.arrange();
        // The captured lines are shared by all captures, so a text logged by an earlier case could
        // satisfy this one if they were not cleared.
        cloudtest::LogCapture::lines().clear();
        {
            cloudtest::LogCapture capture;
            KDGoogleDriveServerSettingsCommand().execute(nullptr);
            // That nothing is added cannot be waited for as an event, so the sign-in gets a fixed
            // time to run to its end before the checks.
            QTest::qWait(1500);
        }
        EXPECT_TRUE(KNGoogleDriveManager::shared().servers().isEmpty());
        EXPECT_TRUE(added.values.isEmpty());
        if (c.logged) {
            EXPECT_TRUE(cloudtest::LogCapture::lines().join('\n').contains(c.logged))
                << cloudtest::LogCapture::lines().join('\n').toStdString();
        }
    }
}

// Starts a television sign-in, replaces it by a phone one, then starts a second television sign-in
// and finishes only that one. The scripted browser records the addresses it is given but does not
// follow them until told to, which keeps the earlier sign-ins open.
TEST_F(GoogleDriveTest, TelevisionModeIsToldByTheModeItStartedIn)
{
    // The redirect comes through the application's hand-over, which clears
    // the slot before the exchange ends: still the television's sign-in.
    ScriptedBrowser::setFollows(false);
    std::optional<QByteArray> archived;
    KNGoogleDriveManager::shared().authorize(nullptr, KNGoogleDriveManager::Mode::Television,
                                             [&](const QByteArray& data) { archived = data; });
    ASSERT_TRUE(KNGoogleDriveManager::shared().tvOSAuthorizationFlow());
    // A phone-mode sign-in replaces it; its redirect is then no longer taken.
    const QUrl tvRedirect = KNGoogleDriveManager::shared().tvOSAuthorizationFlow()->redirectUri();
    // The redirect address was copied first, because starting another mode empties the television
    // slot it is read from.
    KNGoogleDriveManager::shared().authorize(nullptr, KNGoogleDriveManager::Mode::Phone);
    EXPECT_FALSE(KNGoogleDriveManager::shared().tvOSAuthorizationFlow());
    EXPECT_FALSE(KNGoogleDriveManager::shared().resumeAuthorizationFlowWithUrl(tvRedirect));

    KNGoogleDriveManager::shared().authorize(nullptr, KNGoogleDriveManager::Mode::Television,
                                             [&](const QByteArray& data) { archived = data; });
    // Television, phone and television again make three pages, so last() below is the page of the
    // sign-in that is still wanted.
    ASSERT_EQ(ScriptedBrowser::openedUrls().size(), 3);
    ScriptedBrowser::setFollows(true);
    // The user finishes the sign-in in the browser.
    cloud::SystemBrowser::openUrl(ScriptedBrowser::openedUrls().last());
    ASSERT_TRUE(QTest::qWaitFor([&] { return archived.has_value(); }, 20000));
    EXPECT_FALSE(KNGoogleDriveManager::shared().tvOSAuthorizationFlow());
    // Television mode hands the authorization to its callback as an archive and adds no account on
    // this side.
    EXPECT_TRUE(KNGoogleDriveManager::shared().servers().isEmpty());
    // The archive has to be complete enough to renew tokens elsewhere: the refresh token, the
    // client id and the token endpoint are all needed for that.
    const auto session = cloud::AuthorizationSession::unarchive(*archived);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->accountName, "ann@example.org");
    EXPECT_EQ(session->clientId, "id-1.apps.example");
    EXPECT_EQ(session->tokenEndpoint, QUrl(fake.baseUrl().toString() + "/token"));
    EXPECT_FALSE(session->refreshToken.isEmpty());
}

TEST_F(GoogleDriveTest, TheListingQueryEscapesTheFolderId)
{
    const KDGoogleDriveServerPtr server = signIn();
    ASSERT_TRUE(server);
    struct Case {
        QString id;
        QString q;
    };
    // Quotes and backslashes in an id each get a backslash before them, so the id stays one quoted
    // string in the query. The id a'b goes out as a\'b and c\d as c\\d; the literals here double
    // each backslash once more for C++. An empty id becomes root.
    const QList<Case> cases = {
        {"", "'root' in parents and trashed=false"},
        {"1AbC_-x", "'1AbC_-x' in parents and trashed=false"},
        {"a'b", "'a\\'b' in parents and trashed=false"},
        {"c\\d", "'c\\\\d' in parents and trashed=false"},
        {"' or '1'='1", "'\\' or \\'1\\'=\\'1' in parents and trashed=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The file is stored under the unescaped id, so the single row expected below also shows
        // that the query is read back as exactly that id.
        fake.addFile(c.id.isEmpty() ? "root" : c.id, {"f-" + c.id, "clip.mp4", "video/mp4"});
        Rows rows;
        auto loader = list(rows, server, c.id);
        EXPECT_EQ(loader->result(), KDLoaderResultDone);
        // Each case makes its own listing, so the latest recorded query belongs to it.
        const QUrlQuery query = fake.queries("/drive/v3/files").last();
        EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), c.q);
        EXPECT_EQ(query.queryItemValue("orderBy", QUrl::FullyDecoded), "folder,name");
        EXPECT_EQ(query.queryItemValue("fields", QUrl::FullyDecoded),
                  "nextPageToken, files(id, name, mimeType, hasThumbnail, size)");
        // One file per folder fits on the first page, and a first request carries no page token.
        EXPECT_FALSE(query.hasQueryItem("pageToken"));
        EXPECT_EQ(rows.all().size(), 1); // the fake lists the id's own children only
    }
}

TEST_F(GoogleDriveTest, FoldersListPageByPageWithSubtitlesAcrossPages)
{
    // Seven files go into the root and the trashed one is not listed, so six rows come in two
    // pages of three: Holiday, Film.mp4 and Notes, then Song.mp3, Photo.jpg and Film.srt.
    fake.setPageSize(3);
    fake.addFile("root", {"fold-1", "Holiday", kFolderType});
    // After the MIME type come the path of the content, empty where no test reads it, whether
    // there is a thumbnail, the size and, for the trashed file, a last flag.
    fake.addFile("root", {"vid-1", "Film.mp4", "video/mp4", QString(), true, 1234});
    fake.addFile("root", {"doc-1", "Notes", "application/vnd.google-apps.document"});
    fake.addFile("root", {"mus-1", "Song.mp3", "audio/mpeg", QString(), true, 10});
    fake.addFile("root", {"pic-1", "Photo.jpg", "image/jpeg", QString(), false, 10});
    fake.addFile("root", {"srt-1", "Film.srt", "application/x-subrip", QString(), false, 10});
    fake.addFile("root", {"gone", "Trashed.mp4", "video/mp4", QString(), false, 1, true});
    // The same file id under a second parent, for the comparison of identities at the end.
    fake.addFile("fold-1", {"vid-1", "Film.mp4", "video/mp4", QString(), false, 1234});
    const KDGoogleDriveServerPtr server = signIn();
    ASSERT_TRUE(server);

    Rows rows;
    auto loader = list(rows, server);
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
    ASSERT_EQ(rows.batches.size(), 2);
    EXPECT_EQ(rows.all().size(), 6);
    // The fake's page token is the position at which the next page begins, so the second request
    // asks from 3.
    EXPECT_EQ(fake.queries("/drive/v3/files").last().queryItemValue("pageToken"), "3");

    const auto folder = rows.named("Holiday");
    ASSERT_TRUE(folder);
    auto open = std::dynamic_pointer_cast<KDBrowseGoogleDriveCommand>(folder->command());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->folderId(), "fold-1");
    EXPECT_EQ(open->folderName(), "Holiday");
    EXPECT_EQ(folder->mediaInfo()->path(), "fold-1");

    // The media info must name the account, the file and the folder it was listed in: the URL is
    // built from the server id and the file id, and the path is root although the loader was given
    // an empty folder id.
    const auto video = rows.named("Film.mp4")->mediaInfo();
    EXPECT_EQ(video->type(), KDMediaTypeVideo);
    EXPECT_EQ(video->location(), KDMediaLocationGoogleDrive);
    EXPECT_EQ(video->serverID(), server->serverId());
    EXPECT_EQ(video->url()->string(), "googledrive://" + server->serverId() + "/vid-1");
    EXPECT_EQ(video->mime(), "video/mp4");
    EXPECT_EQ(video->path(), "root");
    ASSERT_TRUE(video->albumArtURL());
    EXPECT_TRUE(rows.named("Film.mp4")->coverArt());
    EXPECT_EQ(rows.named("Film.mp4")->extraCommands().size(), 4);
    // The subtitle of the second page is attached to the first page's video.
    ASSERT_EQ(video->subtitles().size(), 1);
    EXPECT_EQ(video->subtitles()[0]->string(), "googledrive://" + server->serverId() + "/srt-1");

    EXPECT_FALSE(rows.named("Notes")->mediaInfo()); // a Google document is inert
    EXPECT_FALSE(rows.named("Notes")->command());
    const auto song = rows.named("Song.mp3");
    EXPECT_TRUE(song->mediaInfo()->albumArtURL()); // a thumbnail URL, but no cover on the row
    EXPECT_FALSE(song->coverArt());
    EXPECT_TRUE(song->mediaInfo()->loadMetadata());
    EXPECT_FALSE(rows.named("Photo.jpg")->mediaInfo()->albumArtURL());
    EXPECT_FALSE(rows.named("Trashed.mp4"));

    // The identity of the same file listed through its parent's real id.
    Rows inFolder;
    list(inFolder, server, "fold-1");
    const auto again = inFolder.named("Film.mp4")->mediaInfo();
    // The path id is made from the folder id and the file id, the name without its extension, and
    // the size. One file listed through two folders therefore has two identities, root/vid-1 and
    // fold-1/vid-1.
    EXPECT_EQ(video->videoID()->pathID(), KNVideoID::videoIDWithPath("root/vid-1", "Film", 1234)->pathID());
    EXPECT_EQ(again->videoID()->pathID(), KNVideoID::videoIDWithPath("fold-1/vid-1", "Film", 1234)->pathID());
    EXPECT_NE(again->videoID()->pathID(), video->videoID()->pathID());
}

TEST_F(GoogleDriveTest, AFailedSecondPageKeepsTheFirstAndARetryStartsAFreshLoader)
{
    // One file per page puts the video on the first page and its subtitle on the second, the one
    // that will fail.
    fake.setPageSize(1);
    fake.addFile("root", {"vid-1", "A.mp4", "video/mp4"});
    fake.addFile("root", {"srt-1", "A.srt", "text/plain"});
    const KDGoogleDriveServerPtr server = signIn();
    ASSERT_TRUE(server);
    fake.failLaterPages(true);
    Rows rows;
    auto loader = list(rows, server);
    // The loader ends in the error state, yet the row already delivered stays; its video has no
    // subtitle because that page never arrived.
    EXPECT_EQ(loader->result(), KDLoaderResultError);
    EXPECT_EQ(rows.all().size(), 1);
    EXPECT_TRUE(rows.named("A.mp4")->mediaInfo()->subtitles().isEmpty());

    loader->start(); // the list screen's retry
    // Starting a finished loader again does not rerun it: the delegate is handed a new loader,
    // which Rows keeps in `fresh`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.fresh != nullptr; }, 5000));
    EXPECT_NE(rows.fresh.get(), loader.get());

    // No such account: the error state at once, no request.
    const int before = fake.requestCount("/drive/v3/files");
    Rows none;
    // The null server becomes the id "none" in the helper, and the request count shows that the
    // service was not asked.
    EXPECT_EQ(list(none, nullptr)->result(), KDLoaderResultError);
    EXPECT_EQ(fake.requestCount("/drive/v3/files"), before);
}

TEST_F(GoogleDriveTest, AddressesCarryAFreshTokenAndRemovedAccountsGiveNothing)
{
    // Tokens that live less than the renewal margin: every address renews first.
    fake.setAccessTokenLifetime(30);
    fake.addFile("root", {"vid-1", "A.mp4", "video/mp4", QString(), true});
    const KDGoogleDriveServerPtr server = signIn();
    ASSERT_TRUE(server);
    // The new account asks for its name at once, renewing the short-lived
    // token first; an address asked while that renewal is under way shares
    // it. Count from the name's arrival, after that renewal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->name() == "Ann Example"; }, 20000));
    // The code exchange and the first renewal have used the token endpoint already, so the checks
    // compare with this count: one more after the first address, two more after the second.
    int renewals = fake.requestCount("/token");
    const auto [first, token] = address(server->serverId(), "vid-1");
    EXPECT_EQ(first.toString(), fake.baseUrl().toString() + "/drive/v3/files/vid-1?alt=media");
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(fake.requestCount("/token"), renewals + 1);
    const auto [second, renewed] = address(server->serverId(), "vid-1");
    EXPECT_EQ(fake.requestCount("/token"), renewals + 2);
    EXPECT_NE(renewed, token);
    // The renewed authorization is written back to its keychain item.
    EXPECT_TRUE(security::Keychain::shared()
                    .password(KDGoogleDriveServer::keychainService(),
                              KDGoogleDriveServer::keychainAccount(server->serverId()))
                    .contains(renewed));

    // Thumbnails: a fresh link, then its picture; a file without one gives nothing.
    std::optional<QUrl> picture;
    KNGoogleDriveThumbnailURL::initWithServerId(server->serverId(), "vid-1")
        ->getThumbnailWithCompletion([&](const QUrl& file, const QImage&) {
            // The picture is handed over as a local file, and loading it inside the callback shows
            // that it can be read by then.
            picture = file;
            EXPECT_FALSE(QImage(file.toLocalFile()).isNull());
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.has_value(); }, 10000));
    EXPECT_FALSE(picture->isEmpty());
    fake.addFile("root", {"vid-2", "B.mp4", "video/mp4"});
    // A file without a thumbnail still gets its callback, with an empty URL, so a value must
    // arrive and only then is it checked for being empty.
    std::optional<QUrl> none;
    KNGoogleDriveThumbnailURL::initWithServerId(server->serverId(), "vid-2")
        ->getThumbnailWithCompletion([&](const QUrl& file, const QImage&) { none = file; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return none.has_value(); }, 10000));
    EXPECT_TRUE(none->isEmpty());

    // A revoked sign-in: nothing to play (the player then says "Initialization failed").
    fake.revokeRefreshTokens();
    // The short token lifetime matters here too: the address has to renew first, so the revocation
    // shows at once. A token that was still good would have given an address.
    const auto [revoked, noToken] = address(server->serverId(), "vid-1");
    EXPECT_TRUE(revoked.isEmpty());
    EXPECT_TRUE(noToken.isNull());

    // A removed account: nothing.
    KNGoogleDriveManager::shared().removeWithServer(server);
    // The pointer is still held by the test, so the id of the removed account can be asked for.
    const auto [gone, goneToken] = address(server->serverId(), "vid-1");
    EXPECT_TRUE(gone.isEmpty());
    EXPECT_TRUE(goneToken.isNull());
}

// Opens and reads a file on a second thread, lets its token expire, then seeks, and checks that
// the reader got past the refusal with a renewed token.
TEST_F(GoogleDriveTest, ASeekAfterTheTokenExpiredKeepsReading)
{
    const QString media = fixtures::mp4(3);
    ASSERT_FALSE(media.isEmpty());
    fake.addFile("root", {"vid-1", "A.mp4", "video/mp4", media});
    const KDGoogleDriveServerPtr server = signIn();
    ASSERT_TRUE(server);
    const auto [url, token] = address(server->serverId(), "vid-1");
    ASSERT_FALSE(token.isEmpty());
    // The reader checks certificates on its own account, so it has to be told of the fake's
    // certificate before it connects.
    vlc::HttpMediaReader::setCaFileForTesting(FakeHttpsService::certificateFile());

    // The engine reads on a thread of its own; the renewal waits for the main thread.
    vlc::HttpMediaReader reader(url, token);
    // The two threads take turns by this number: 0 while opening, -1 when opening or the first
    // read failed, 1 when the engine waits, 2 when the main thread has expired the tokens, 3 when
    // the engine is done. The plain variables below are written by the engine and checked after it
    // was joined.
    std::atomic<int> step{0};
    quint64 size = 0;
    bool opened = false;
    bool sought = false;
    qint64 read = -1;
    std::thread engine([&] {
        opened = reader.open(&size);
        char buffer[1024];
        // One successful read first, so that the later refusal can only come from the expired
        // token.
        if (!opened || reader.read(buffer, sizeof buffer) <= 0) {
            step = -1;
            return;
        }
        step = 1;
        while (step == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Back to the start: a new request, with a token that has expired.
        sought = reader.seek(0);
        read = reader.read(buffer, sizeof buffer);
        step = 3;
    });
    (void)QTest::qWaitFor([&] { return step != 0; }, 20000); // step is checked below
    // FAIL leaves the function, and destroying a std::thread that was not joined ends the whole
    // process, so the engine is joined first.
    if (step != 1) {
        engine.join();
        FAIL() << "the reader did not open";
    }
    // The tokens must expire before the step changes; the other way round the engine could seek
    // with a token that still works.
    fake.expireAccessTokens();
    step = 2;
    // The main thread must wait by running its event loop. A plain join here would block the
    // renewal that the engine is waiting for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return step == 3; }, 30000));
    engine.join();
    EXPECT_GT(size, 0u);
    EXPECT_TRUE(sought);
    EXPECT_GT(read, 0);
    const QList<int> statuses = fake.mediaStatuses();
    // At least three requests: the one from opening, the one refused with 401 after the seek, and
    // its repeat with the new token, answered 206 for partial content.
    ASSERT_GE(statuses.size(), 3);
    EXPECT_EQ(statuses[statuses.size() - 2], 401);
    EXPECT_EQ(statuses.last(), 206);
    EXPECT_NE(fake.mediaAuthorizations().last(), "Bearer " + token.toUtf8());
}

// Signs in, lists and asks for an address while the log is captured, so that the steps that handle
// tokens have run before anything is searched.
TEST_F(GoogleDriveTest, NoTokenIsWrittenOutsideTheKeychainOrLogged)
{
    cloudtest::LogCapture::lines().clear();
    {
        cloudtest::LogCapture capture;
        fake.addFile("root", {"vid-1", "A.mp4", "video/mp4"});
        const KDGoogleDriveServerPtr server = signIn();
        ASSERT_TRUE(server);
        Rows rows;
        list(rows, server);
        address(server->serverId(), "vid-1");
        // The settings are written out now, so that the search of the home finds them on disk.
        foundation::UserDefaults::standardUserDefaults().synchronize();
    }
    // The secrets are collected at the end because tokens are issued during the run. The minimum
    // count keeps the search from passing merely because there was nothing to look for.
    const QList<QByteArray> secrets = fake.secrets();
    ASSERT_GE(secrets.size(), 4);
    cloudtest::expectNoSecretOutsideKeychain(home.path(), secrets, cloudtest::LogCapture::lines().join('\n'));
}
