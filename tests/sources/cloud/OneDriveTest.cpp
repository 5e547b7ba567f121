// OneDrive against the fake Microsoft identity platform and Graph over TLS:
// sign-in through the settings entry (scopes, prompt=login, PKCE, nonce, the
// account identifier from the ID token), the user asked only for accounts
// without an info-cache entry, the cache's round trip and pruning; listings
// over three next-link pages in one completion, a next link to another host
// refused without sending the token, a shared folder's drive carried on,
// audio durations truncated, subtitles attached; renewal with a rotated
// refresh token and a 429 that waits its Retry-After; an account removed in
// the middle of a listing; download and thumbnail addresses and the queue
// they arrive on; and no token outside the keychain or in the log.
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"
#include "access/cloud/onedrive/KNOneDriveThumbnailURL.h"
#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KNVideoID.h"
#include "platform/cloud/RestClient.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveLoader.h"
#include "sources/cloud/onedrive/KDMicrosoftOneDriveServerSettingsCommand.h"

#include "servers/FakeMicrosoft.h"
#include "sources/cloud/CloudTestSupport.h"
#include "support/OneDriveTestAccounts.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QImage>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <gtest/gtest.h>

using cloudtest::Recorder;
using cloudtest::Rows;

namespace {

// Two parts joined by a dot, the same two that the first test passes to setUser. Tests that never
// call setUser still look the account up by this value, so the fake's default user has to match
// it.
const QString kAccount = QStringLiteral("00000000-0000-0000-66f3-3332eca7ea81.9188040d-6c67-4c5b-b112-36a304b66dad");

// Drops the shared instances so that the next shared() call builds new ones from what is stored.
// The user defaults are left alone, which lets the first test use this as a restart of the
// application in the middle of its body.
void resetAll()
{
    KDOneDriveManager::resetShared();
    KDOneDriveServersCache::resetShared();
    KDOneDriveAuthenticationManager::resetShared();
    security::Keychain::resetShared();
    ScriptedBrowser::reset();
}

// Fixture that gives a test its own home and its own fake, points the OneDrive settings at that
// fake, and offers two helpers: signIn for an account and list for a loader run to its end. The
// home is declared before the fake, so it is created first and destroyed last.
class OneDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the settings are written, so that no instance made by an earlier test lives
        // on with the address of that test's fake.
        resetAll();
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(fake.start());
        // The fake and the defaults must hold the same client identifier, so the two literals have
        // to be changed together.
        fake.setClientId("c0ffee00-0000-4000-8000-000000000001");
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setObject(QStringLiteral("c0ffee00-0000-4000-8000-000000000001"),
                           KDOneDriveAuthenticationManager::clientIdSetting());
        // The sign-in authority and the Graph base address are separate settings; both lead to the
        // one fake.
        defaults.setObject(fake.authorityUrl().toString(), KDOneDriveAuthenticationManager::authoritySetting());
        defaults.setObject(fake.baseUrl().toString(), KNOneDriveGraphManager::graphURLSetting());
    }
    void TearDown() override
    {
        // Held pages go out first, so a test that stopped early while holding them leaves no
        // request waiting when the managers are dropped.
        fake.releaseHeldPages();
        resetAll();
    }

    // Runs the settings command as a user would and returns the account's record, or null if the
    // list has none. The wait inside is only an EXPECT, so callers assert on the returned pointer
    // before they use it.
    KDOneDriveServerPtr signIn()
    {
        KDOneDriveManager::shared(); // made at launch, before any sign-in
        // Listens before the command runs, otherwise an early notification would be missed and the
        // wait would last its full 20 seconds.
        Recorder added(KDOneDriveManager::oneDriveServerAddedNotification());
        // The command is a temporary that is gone once this statement ends, so the rest of the
        // sign-in must not depend on it.
        KDMicrosoftOneDriveServerSettingsCommand().execute(nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !added.values.isEmpty(); }, 20000));
        return KDOneDriveManager::shared().serverWithIdentifier(kAccount);
    }

    // Runs a loader until it leaves the loading state and hands it back, so that callers can check
    // which end it reached. An empty drive and folder mean the root of the account's own drive.
    // The rows are passed as a plain pointer and must outlive the loading.
    std::shared_ptr<KDBrowseOneDriveLoader> list(Rows& rows, const QString& drive = QString(),
                                                 const QString& folder = QString(), const QString& account = kAccount)
    {
        auto loader = KDBrowseOneDriveLoader::loaderWithServerId(account, drive, folder, "Films");
        loader->setDelegate(&rows);
        loader->start();
        // qWaitFor keeps the event loop running, so answers queued for the main thread can arrive
        // during the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return loader->result() != KDLoaderResultLoading; }, 30000));
        return loader;
    }

    testsupport::TestHome home;
    FakeMicrosoft fake;
};

} // namespace

TEST_F(OneDriveTest, SignInAddsTheAccountAndItsUserComesFromTheCacheAfterARestart)
{
    // The user name and the mail address differ on purpose: the details checked below must be the
    // mail address, not the name used to sign in.
    fake.setUser("00000000-0000-0000-66f3-3332eca7ea81", "9188040d-6c67-4c5b-b112-36a304b66dad", "bob@example.org",
                 "Bob Example", QStringLiteral("bob.mail@example.org"));
    // Made before signIn, because the user's data may arrive while signIn is still waiting for the
    // account itself.
    Recorder info(KDOneDriveManager::oneDriveServerInfoUpdatedNotification());
    const KDOneDriveServerPtr server = signIn();
    ASSERT_TRUE(server);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info.values.isEmpty(); }, 10000));
    server->graphManager(); // still the record of the list
    const KDOneDriveServerPtr listed = KDOneDriveManager::shared().serverWithIdentifier(kAccount);
    EXPECT_EQ(listed->name(), "Bob Example");
    EXPECT_EQ(listed->details(), "bob.mail@example.org");
    EXPECT_EQ(fake.requestCount("/v1.0/me"), 1);

    const QUrlQuery query(ScriptedBrowser::openedUrls().first());
    // Full decoding turns %20 back into spaces but leaves a plus sign as it is, so the scope
    // comparison below also requires the spaces to be percent-encoded.
    auto value = [&](const char* key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
    EXPECT_EQ(value("scope"), "User.Read Files.Read openid profile offline_access");
    EXPECT_EQ(value("prompt"), "login");
    EXPECT_EQ(value("code_challenge_method"), "S256");
    EXPECT_FALSE(value("nonce").isEmpty());

    // A restart takes the name from the cache: no user request.
    resetAll();
    const KDOneDriveServerPtr again = KDOneDriveManager::shared().serverWithIdentifier(kAccount);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name(), "Bob Example");
    EXPECT_EQ(again->details(), "bob.mail@example.org");
    // Gives a mistaken user request time to reach the fake. The fake is not restarted by resetAll,
    // so the count below still includes the one request from the first sign-in.
    QTest::qWait(200);
    EXPECT_EQ(fake.requestCount("/v1.0/me"), 1);

    // A second sign-in of the same account keeps one record.
    ASSERT_TRUE(signIn());
    // signIn has waited for the added notification again, so a repeated sign-in is announced even
    // though the list does not grow.
    EXPECT_EQ(KDOneDriveManager::shared().servers().size(), 1);
}

TEST_F(OneDriveTest, TheInfoCacheRoundTripsAndDropsSignedOutAccounts)
{
    // The accounts must be known to the identity client before the cache is read back, since
    // entries without a known account are dropped.
    ASSERT_TRUE(testsupport::addOneDriveAccount("acc-1", "one@example.org"));
    ASSERT_TRUE(testsupport::addOneDriveAccount("acc-2", "two@example.org"));
    KDOneDriveServersCache::shared().setInfo({"One", "one@example.org", "Work"}, "acc-1");
    KDOneDriveServersCache::shared().setInfo({"Two", QString(), QString()}, "acc-2");
    // Forces the next shared() call to read the stored value; otherwise the checks below would
    // only see what setInfo left in memory.
    KDOneDriveServersCache::resetShared();

    // Back again as it was; an account without the identity client is dropped.
    KDOneDriveAuthenticationManager::shared().signOut("acc-2");
    // The first use since the reset, and after the sign-out, so loading already finds acc-2
    // unknown.
    KDOneDriveServersCache& cache = KDOneDriveServersCache::shared();
    ASSERT_TRUE(cache.info("acc-1"));
    EXPECT_EQ(cache.info("acc-1")->name, "One");
    EXPECT_EQ(cache.info("acc-1")->details, "one@example.org");
    EXPECT_EQ(cache.info("acc-1")->serverDescription, "Work");
    EXPECT_FALSE(cache.info("acc-2"));
    // ...from memory now, from the store at the next write.
    auto stored = [] {
        // Reads the property list straight from the defaults on each call, past the cache, to show
        // what is really stored: a map from account to a map of its fields.
        return foundation::PropertyList::fromData(
                   foundation::UserDefaults::standardUserDefaults().dataForKey(KDOneDriveServersCache::userDefaultsKey()))
            .toMap();
    };
    EXPECT_TRUE(stored().contains("acc-2"));
    // A write stores the whole map from memory, so updating acc-1 also removes the leftover acc-2.
    cache.setInfo({"One", QString(), QString()}, "acc-1");
    EXPECT_FALSE(stored().contains("acc-2"));
    // The new info replaces the old one instead of being merged: the earlier details and "Work"
    // are gone, and null strings are not stored as keys.
    EXPECT_EQ(stored().value("acc-1").toMap().keys(), QStringList{"name"});

    // An entry without a name makes the whole value unreadable.
    foundation::UserDefaults::standardUserDefaults().setObject(
        foundation::PropertyList::toBinary(QVariantMap{{"acc-1", QVariantMap{{"details", "x"}}}}),
        KDOneDriveServersCache::userDefaultsKey());
    // Without this the cache in memory would answer and the damaged value would never be read.
    KDOneDriveServersCache::resetShared();
    EXPECT_FALSE(KDOneDriveServersCache::shared().info("acc-1"));

    // A description in the cache is written again and announced on a rebuild.
    KDOneDriveServersCache::shared().setInfo({"One", QString(), "Work"}, "acc-1");
    // The recorder has to exist before the manager, which announces the info while it is being
    // built. That is why the count below is checked without a wait; only acc-1 is still signed in,
    // hence one notification.
    Recorder info(KDOneDriveManager::oneDriveServerInfoUpdatedNotification());
    KDOneDriveManager::shared();
    EXPECT_EQ(info.values.size(), 1);
    EXPECT_EQ(fake.requestCount("/v1.0/me"), 0);
}

TEST_F(OneDriveTest, ThreePagesGiveOneListingAndForeignNextLinksAreRefused)
{
    // Eight items in pages of two make four pages, so a full listing costs four requests: the
    // first one and three next links.
    fake.setPageSize(2);
    // d.srt comes a page after its video.
    const QStringList names = {"a.mp4", "a.srt", "b.mp3", "c.jpg", "notes.txt", "d.mp4", "d.srt"};
    // Identifier and size follow the index: a.mp4 is item-0 with 100 bytes, a.srt is item-1 and
    // d.srt is item-6. The expectations below rely on these numbers.
    for (int i = 0; i < names.size(); ++i)
        fake.addItem("root", {QStringLiteral("item-%1").arg(i), names[i], false, QString(), 100 + i, "application/x"});
    fake.addItem("root", {"song", "e.m4a", false, QString(), 5, "audio/mp4", 999, "Title"});
    ASSERT_TRUE(signIn());

    // Stays empty until the completion runs, so the wait can tell "no answer yet" from an empty
    // listing.
    std::optional<QList<cloud::GraphDriveItem>> items;
    int completions = 0;
    KDOneDriveManager::shared().serverWithIdentifier(kAccount)->graphManager()->listChildren(
        QString(), QString(), [&](const auto& result, KNOneDriveGraphManager::GraphError) {
            items = result;
            ++completions;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return items.has_value(); }, 20000));
    // Leaves time for a wrong second completion, which the wait above would not notice because it
    // ends at the first.
    QTest::qWait(100);
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(items->size(), 8);
    EXPECT_EQ(fake.requestCount("/v1.0/me/drive/root/children"), 4);
    EXPECT_EQ(items->first().name, "a.mp4");
    EXPECT_EQ(items->last().name, "e.m4a");

    // Page by page: each page once, in order, then one completion.
    QStringList pages;
    // Optional, because GraphError::None is itself a valid ending and could not mark that the
    // completion is still to come.
    std::optional<KNOneDriveGraphManager::GraphError> ended;
    KDOneDriveManager::shared().serverWithIdentifier(kAccount)->graphManager()->listChildrenPages(
        QString(), QString(),
        [&](const QList<cloud::GraphDriveItem>& page) {
            // Fails if a page arrives after the completion, which has to be the last call.
            EXPECT_FALSE(ended.has_value());
            QStringList pageNames;
            for (const cloud::GraphDriveItem& item : page)
                pageNames.append(item.name);
            pages.append(pageNames.join(u','));
        },
        [&](KNOneDriveGraphManager::GraphError error) {
            EXPECT_FALSE(ended.has_value());
            ended = error;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 20000));
    EXPECT_EQ(*ended, KNOneDriveGraphManager::GraphError::None);
    EXPECT_EQ(pages, QStringList({"a.mp4,a.srt", "b.mp3,c.jpg", "notes.txt,d.mp4", "d.srt,e.m4a"}));

    // The loader's rows.
    Rows rows;
    EXPECT_EQ(list(rows)->result(), KDLoaderResultDone);
    // The delegate gets the four pages as a single batch.
    ASSERT_EQ(rows.batches.size(), 1);
    EXPECT_EQ(rows.all().size(), 8);
    const auto video = rows.named("a.mp4")->mediaInfo();
    EXPECT_EQ(video->url()->string(), "onedrive://" + kAccount + "/item-0");
    // The video identifier is made from "OneDrive/" and the item's identifier, the name without
    // its extension, and the size, here 100 + 0.
    EXPECT_EQ(video->videoID()->pathID(), KNVideoID::videoIDWithPath("OneDrive/item-0", "a", 100)->pathID());
    ASSERT_EQ(video->subtitles().size(), 1);
    EXPECT_EQ(video->subtitles()[0]->string(), "onedrive://" + kAccount + "/item-1");
    // d.mp4 ends the third page and d.srt starts the fourth, so subtitles have to be matched over
    // the whole listing and not within a page.
    const auto later = rows.named("d.mp4")->mediaInfo()->subtitles();
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later[0]->string(), "onedrive://" + kAccount + "/item-6");
    // The thumbnail has the address of its file.
    EXPECT_EQ(video->albumArtURL()->string(), video->url()->string());
    // A subtitle file keeps its own row but cannot be opened from it.
    EXPECT_FALSE(rows.named("a.srt")->command());
    EXPECT_FALSE(rows.named("notes.txt")->mediaInfo());
    EXPECT_EQ(rows.named("notes.txt")->icon(), "%icons%/file.png");
    const auto song = rows.named("e.m4a")->mediaInfo();
    EXPECT_EQ(song->duration(), 0); // 999 ms, truncated
    EXPECT_EQ(song->title(), "Title");
    // The service sent a duration and a title for this song, so the file need not be read for
    // them. b.mp3 came without either and still asks for its metadata.
    EXPECT_FALSE(song->loadMetadata());
    EXPECT_TRUE(rows.named("b.mp3")->mediaInfo()->loadMetadata());

    // A next link to another host ends the listing; that host gets nothing.
    FakeMicrosoft foreign;
    ASSERT_TRUE(foreign.start());
    QUrl elsewhere = foreign.baseUrl();
    elsewhere.setHost("localhost");
    elsewhere.setPath("/v1.0/me/drive/root/children");
    fake.setNextLinkOverride(elsewhere.toString());
    Rows refused;
    EXPECT_EQ(list(refused)->result(), KDLoaderResultError);
    // The first page had arrived properly, yet none of its rows is shown once the listing fails.
    EXPECT_TRUE(refused.all().isEmpty());
    EXPECT_TRUE(foreign.requestTargets().isEmpty());
}

TEST_F(OneDriveTest, LongPagesKeepTheServicesOrderInOneListing)
{
    // Pages long enough to be made in several parts at once; a video's
    // subtitle file comes in a later part and a later page.
    fake.setPageSize(1000);
    QStringList names;
    // Four-digit numbers, with every fifth clip an mp3: "clip 0000.mp3", "clip 0001.mp4" and so on
    // to "clip 2599.mp4".
    for (int i = 0; i < 2600; ++i)
        names.append(QStringLiteral("clip %1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(i % 5 == 0 ? "mp3" : "mp4"));
    // The two subtitles take indexes 2600 and 2601. With pages of 1000 they fall in the third
    // page, while clip 0001 is in the first.
    names.append(QStringLiteral("clip 0001.srt"));
    names.append(QStringLiteral("clip 2599.srt"));
    for (int i = 0; i < names.size(); ++i)
        fake.addItem("root", {QStringLiteral("item-%1").arg(i), names[i], false, QString(), 100 + i, "video/mp4"});
    ASSERT_TRUE(signIn());

    Rows rows;
    EXPECT_EQ(list(rows)->result(), KDLoaderResultDone);
    ASSERT_EQ(rows.batches.size(), 1);
    const QList<KDListViewElementPtr> all = rows.all();
    ASSERT_EQ(all.size(), names.size());
    // Compares position by position, so parts joined in the wrong order fail here even if no row
    // is missing.
    for (int i = 0; i < names.size(); ++i)
        ASSERT_EQ(all[i]->name(), names[i]) << i;
    for (const QString& video : {QStringLiteral("clip 0001.mp4"), QStringLiteral("clip 2599.mp4")}) {
        const auto subtitles = rows.named(video)->mediaInfo()->subtitles();
        ASSERT_EQ(subtitles.size(), 1) << qPrintable(video);
        EXPECT_EQ(subtitles[0]->string(),
                  "onedrive://" + kAccount + "/item-" + QString::number(video == u"clip 0001.mp4" ? 2600 : 2601));
    }
    EXPECT_TRUE(rows.named("clip 0005.mp3")->mediaInfo()->loadMetadata());
}

TEST_F(OneDriveTest, ASharedFolderCarriesItsDriveOn)
{
    // An entry in the user's own root that stands for folder remote-1 in drive-b. Its own
    // identifier, "shared", must not be used to list the contents.
    fake.addItem("root", {"shared", "Team", false, QString(), 0, QString(), std::nullopt, QString(), "remote-1", "drive-b"});
    fake.addItem("remote-1", {"sub", "Season 1", true}, "drive-b");
    fake.addItem("remote-1", {"ep", "Ep1.mkv", false, QString(), 7, "video/x-matroska"}, "drive-b");
    ASSERT_TRUE(signIn());

    Rows root;
    list(root);
    const auto team = root.named("Team");
    ASSERT_TRUE(team);
    auto open = std::dynamic_pointer_cast<KDBrowseOneDriveCommand>(team->command());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->remoteDriveId(), "drive-b");
    EXPECT_EQ(open->folderId(), "remote-1");
    EXPECT_EQ(team->mediaInfo()->objectID(), "drive-b");

    Rows shared;
    EXPECT_EQ(list(shared, open->remoteDriveId(), open->folderId())->result(), KDLoaderResultDone);
    // The request names the other drive instead of going through /me/drive, where remote-1 would
    // not be found.
    EXPECT_EQ(fake.requestCount("/v1.0/drives/drive-b/items/remote-1/children"), 1);
    auto sub = std::dynamic_pointer_cast<KDBrowseOneDriveCommand>(shared.named("Season 1")->command());
    // The subfolder's item says nothing about a drive, so the loader must pass on the one it was
    // started with; otherwise the next level would be looked up in the user's own drive.
    EXPECT_EQ(sub->remoteDriveId(), "drive-b");
    const auto episode = shared.named("Ep1.mkv")->mediaInfo();
    EXPECT_EQ(episode->objectID(), "drive-b");
    EXPECT_EQ(episode->path(), "remote-1");
    // The drive travels as the query part of the address. Items of the account's own drive have
    // none, as in the listing test above.
    EXPECT_EQ(episode->url()->string(), "onedrive://" + kAccount + "/ep?drive-b");
    // Inside a folder the identifier starts with the folder's identifier, "remote-1/ep", where
    // items in the root use "OneDrive/".
    EXPECT_EQ(episode->videoID()->pathID(), KNVideoID::videoIDWithPath("remote-1/ep", "Ep1", 7)->pathID());

    // The address of the item in that drive, and a folder has none.
    auto url = KNOneDriveURL::initWithString("onedrive://" + kAccount + "/ep?drive-b");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->driveId(), "drive-b");
    EXPECT_EQ(url->identifier(), "ep");
    std::optional<QUrl> address;
    url->generateURLWithCompletion([&](const QUrl& a, const QString& token) {
        EXPECT_TRUE(token.isNull());
        address = a;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return address.has_value(); }, 10000));
    EXPECT_EQ(address->scheme(), "http");
    EXPECT_EQ(address->host(), "127.0.0.1");
    EXPECT_EQ(fake.requestCount("/v1.0/drives/drive-b/items/ep"), 1);
    // Optional again: the completion must be called for a folder too, with an empty address, so
    // that a caller is not left waiting.
    std::optional<QUrl> folderAddress;
    KNOneDriveURL::initWithServerId(kAccount, QString(), "shared")
        ->generateURLWithCompletion([&](const QUrl& a, const QString&) { folderAddress = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderAddress.has_value(); }, 10000));
    EXPECT_TRUE(folderAddress->isEmpty());
}

TEST_F(OneDriveTest, AddressesArriveOnTheCallersQueueAndThumbnailsDownload)
{
    fake.addItem("root", {"v", "v.mp4", false, QString(), 1, "video/mp4"});
    ASSERT_TRUE(signIn());
    auto url = KNOneDriveThumbnailURL::initWithServerId(kAccount, QString(), "v");

    // From the main thread: on the main queue, later.
    std::optional<bool> onMain;
    url->generateURLWithCompletion([&](const QUrl& a, const QString&) {
        EXPECT_FALSE(a.isEmpty());
        onMain = foundation::Dispatch::isMainThread();
    });
    // The event loop has not run since the call, so a value here would mean the completion was
    // called from inside generateURLWithCompletion.
    EXPECT_FALSE(onMain.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return onMain.has_value(); }, 10000));
    EXPECT_TRUE(*onMain);
    // From another thread: on the global queue.
    std::atomic<int> fromWorker{0};
    foundation::Dispatch::globalAsync([url, &fromWorker] {
        url->generateURLWithCompletion([&fromWorker](const QUrl& a, const QString&) {
            // 1 means an address away from the main thread, 2 anything else. Either value ends the
            // wait, so a wrong result shows at once in the check below and not as a timeout.
            fromWorker = !a.isEmpty() && !foundation::Dispatch::isMainThread() ? 1 : 2;
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fromWorker != 0; }, 10000));
    EXPECT_EQ(fromWorker, 1);

    std::optional<QUrl> picture;
    url->getThumbnailWithCompletion([&](const QUrl& file, const QImage&) {
        picture = file;
        // Loads the picture inside the callback, since the file must already be complete on disk
        // when it is called.
        EXPECT_FALSE(QImage(file.toLocalFile()).isNull());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.has_value(); }, 10000));
    EXPECT_FALSE(picture->isEmpty());
    EXPECT_TRUE(fake.requestTargets().contains("/v1.0/me/drive/items/v/thumbnails?select=medium"));

    // An account that is not signed in: at once, on the calling thread.
    bool atOnce = false;
    // Nothing has to be fetched here, so the completion runs before the call returns; the flag is
    // checked without a wait.
    KNOneDriveURL::initWithServerId("nobody", QString(), "v")->generateURLWithCompletion(
        [&](const QUrl& a, const QString& token) { atOnce = a.isEmpty() && token.isNull(); });
    EXPECT_TRUE(atOnce);
}

TEST_F(OneDriveTest, ExpiredTokensRenewWithARotatedRefreshTokenAndRateLimitsWait)
{
    fake.addItem("root", {"v", "v.mp4", false, QString(), 1, "video/mp4"});
    ASSERT_TRUE(signIn());
    const QString before = security::Keychain::shared().password(KDOneDriveAuthenticationManager::keychainService(),
                                                                 KDOneDriveAuthenticationManager::keychainAccount());
    // Two obstacles for one listing: the access token has run out, and the children request is
    // answered once with 429. The loader must get past both and still end as done.
    fake.expireAccessTokens();
    fake.failNext("/v1.0/me/drive/root/children", 429, "{\"error\":{\"code\":\"TooManyRequests\"}}", 1, "1");
    Rows rows;
    EXPECT_EQ(list(rows)->result(), KDLoaderResultDone);
    EXPECT_EQ(rows.all().size(), 1);
    const int refreshes = fake.refreshCount(); // the user request of the sign-in may have renewed too
    EXPECT_GE(refreshes, 1);
    const QString after = security::Keychain::shared().password(KDOneDriveAuthenticationManager::keychainService(),
                                                                KDOneDriveAuthenticationManager::keychainAccount());
    EXPECT_NE(before, after); // the rotated refresh token is stored at once
    // The next renewal uses it: the old one no longer works at the fake.
    fake.expireAccessTokens();
    // Only the account list and the info cache are rebuilt; the authentication manager and the
    // keychain stay as they are.
    KDOneDriveManager::resetShared();
    KDOneDriveServersCache::resetShared();
    Rows again;
    EXPECT_EQ(list(again)->result(), KDLoaderResultDone);
    // Compared with the count taken above and not with a fixed number, because the sign-in may
    // have added a renewal of its own.
    EXPECT_GT(fake.refreshCount(), refreshes);

    // A silent token for an account the client does not know: no request.
    const int targets = fake.requestTargets().size();
    std::optional<QString> error;
    KDOneDriveAuthenticationManager::shared().acquireToken("unknown", [&](const QString&, const QString& e) { error = e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, 5000));
    EXPECT_EQ(*error, "serverNotFound");
    EXPECT_EQ(fake.requestTargets().size(), targets);
}

TEST_F(OneDriveTest, AnAccountRemovedDuringAThreePageListingNeverLeavesTheLoaderLoading)
{
    fake.setPageSize(1);
    for (int i = 0; i < 3; ++i)
        fake.addItem("root", {QStringLiteral("i%1").arg(i), QStringLiteral("%1.mp4").arg(i), false});
    ASSERT_TRUE(signIn());
    // Set after the sign-in. The first page still passes and the second is held, so one held page
    // means the loader is in the middle of its listing.
    fake.holdLaterPages(true);
    Rows rows;
    // Built by hand because list would wait for the end, which cannot come while a page is held.
    auto loader = KDBrowseOneDriveLoader::loaderWithServerId(kAccount, QString(), QString(), "Films");
    loader->setDelegate(&rows);
    loader->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.heldPages() == 1; }, 20000));
    Recorder removed(KDOneDriveManager::oneDriveServerRemovedNotification());
    KDOneDriveManager::shared().removeServer(KDOneDriveManager::shared().serverWithIdentifier(kAccount));
    // Checked without a wait: the removal is announced, with the account identifier, before
    // removeServer returns.
    EXPECT_EQ(removed.values, QVariantList{kAccount});
    EXPECT_TRUE(KDOneDriveManager::shared().servers().isEmpty());
    // Lets the answer for the removed account arrive. Either end is accepted afterwards; the
    // loader just must not stay in the loading state.
    fake.releaseHeldPages();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loader->result() != KDLoaderResultLoading; }, 20000));

    // And the account's listing afterwards is the error state without a request.
    const int targets = fake.requestTargets().size();
    Rows after;
    EXPECT_EQ(list(after)->result(), KDLoaderResultError);
    EXPECT_EQ(fake.requestTargets().size(), targets);
}

TEST_F(OneDriveTest, NoTokenIsWrittenOutsideTheKeychainOrLogged)
{
    // The captured lines are shared by the whole process, so output left by an earlier capture is
    // cleared first.
    cloudtest::LogCapture::lines().clear();
    {
        cloudtest::LogCapture capture;
        fake.addItem("root", {"v", "v.mp4", false, QString(), 1, "video/mp4"});
        ASSERT_TRUE(signIn());
        // Forces a renewal, so the tokens issued by it are searched for as well as those from the
        // sign-in.
        fake.expireAccessTokens();
        Rows rows;
        list(rows);
        // Writes the defaults to disk, where the search through the home directory can see them.
        foundation::UserDefaults::standardUserDefaults().synchronize();
    }
    const QList<QByteArray> secrets = fake.secrets();
    // Guards the search below, which would pass without proving anything if the fake had handed
    // out no secrets.
    ASSERT_GE(secrets.size(), 4);
    cloudtest::expectNoSecretOutsideKeychain(home.path(), secrets, cloudtest::LogCapture::lines().join('\n'));
}
