/*
 * Checks how the Dropbox, Google Drive and OneDrive managers build, save and shrink their account
 * lists. Tokens and authorizations live in the keychain, while the Dropbox and Google Drive
 * records with the users' names live in the user defaults; an account is listed only when its
 * keychain part can be read. The tests write to these stores, call resetManagers() to drop what is
 * held in memory, and look at what the next shared() call brings back, much like a restart of the
 * app. Removals are followed through the notifications they post, and a fake keychain store makes
 * reads or writes fail on demand.
 */
#include "platform/foundation/NotificationCenter.h"
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

#include "support/FakeKeychainStore.h"
#include "support/OneDriveTestAccounts.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Drops the shared instances but not what they stored, so the next shared() call has to load
// again. References taken from shared() earlier must not be used afterwards. The keychain is reset
// too, so a FakeKeychainStore has to be installed after this call, not before it.
void resetManagers()
{
    KNDropboxManager::resetShared();
    KNGoogleDriveManager::resetShared();
    KDOneDriveManager::resetShared();
    KDOneDriveAuthenticationManager::resetShared();
    KDOneDriveServersCache::resetShared();
    security::Keychain::resetShared();
}

// The values posted under `name` while it lives.
class Recorder {
public:
    // Registers its own address as the observer, which the destructor uses to unregister. The
    // callback also writes through that address, so a Recorder must stay where it was built and
    // not be copied.
    explicit Recorder(const QString& name)
    {
        foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const foundation::Notification& n) { values.append(n.value); }, this);
    }
    ~Recorder() { foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    QVariantList values;
};

// The home member is built before SetUp and destroyed after TearDown, so the managers are dropped
// while the test's home still exists.
class AccountManagersTest : public ::testing::Test {
protected:
    void SetUp() override { resetManagers(); }
    void TearDown() override { resetManagers(); }
    testsupport::TestHome home;
};

// Builds the expected ids for comparisons that ignore order; tests that care about order index the
// server list instead.
QSet<QString> set(std::initializer_list<const char*> items)
{
    QSet<QString> result;
    for (const char* item : items)
        result.insert(QString::fromUtf8(item));
    return result;
}

} // namespace

TEST_F(AccountManagersTest, NotificationNames)
{
    EXPECT_EQ(KNDropboxManager::dropboxServerRemovedNotification(), "dropboxServerRemovedNotification");
    EXPECT_EQ(KNGoogleDriveManager::googleDriveServerRemovedNotification(), "googleDriveServerRemovedNotification");
    EXPECT_EQ(KDOneDriveManager::oneDriveServerRemovedNotification(), "oneDriveServerRemovedNotification");
}

TEST_F(AccountManagersTest, DropboxListsTheAccountsTheClientHoldsTokensFor)
{
    // A stored record keeps its details for an account that is still authorized;
    // a stored record without a token is not listed.
    auto kept = std::make_shared<KDDropboxServer>("dbid:a");
    kept->setName("Ann");
    auto orphan = std::make_shared<KDDropboxServer>("dbid:orphan");
    // Has to be written before the first shared() call below, because the manager loads its
    // accounts once and then answers from memory.
    foundation::UserDefaults::standardUserDefaults().setObject(
        foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantList{
            QVariant::fromValue<foundation::CodingPtr>(kept), QVariant::fromValue<foundation::CodingPtr>(orphan)})),
        KNDropboxManager::userDefaultsKey());
    ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:a", "secret-a"));
    ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:b", "secret-b"));

    KNDropboxManager& manager = KNDropboxManager::shared();
    EXPECT_EQ(manager.allTokenUIDs(), set({"dbid:a", "dbid:b"}));
    ASSERT_TRUE(manager.getServerWithTokenUid("dbid:a"));
    EXPECT_EQ(manager.getServerWithTokenUid("dbid:a")->name(), "Ann");
    // This account has a token but no stored record, so it is listed without a name. Together with
    // the orphan this shows that the tokens decide who is listed and the records only add details.
    EXPECT_TRUE(manager.getServerWithTokenUid("dbid:b")->name().isNull());
    // Token uids are matched with their case.
    EXPECT_FALSE(manager.getServerWithTokenUid("DBID:A"));

    // No token text ever reaches the user defaults.
    manager.saveServers();
    const QByteArray stored = foundation::UserDefaults::standardUserDefaults().dataForKey(KNDropboxManager::userDefaultsKey());
    EXPECT_FALSE(stored.contains("secret-a"));
}

TEST_F(AccountManagersTest, DropboxReadsTheKeychainWhenItsAccountsAreFirstAskedFor)
{
    // The manager is made at launch; its accounts are read from the keychain
    // by whichever question comes first, and only once.
    const std::vector<std::pair<const char*, std::function<void(KNDropboxManager&)>>> firstQuestions = {
        {"serversList", [](KNDropboxManager& m) { EXPECT_EQ(m.serversList().size(), 1); }},
        {"allTokenUIDs", [](KNDropboxManager& m) { EXPECT_EQ(m.allTokenUIDs(), set({"dbid:a"})); }},
        {"getServerWithTokenUid", [](KNDropboxManager& m) { EXPECT_TRUE(m.getServerWithTokenUid("dbid:a")); }},
        {"isAccountListComplete", [](KNDropboxManager& m) { EXPECT_TRUE(m.isAccountListComplete()); }},
    };
    for (const auto& [name, ask] : firstQuestions) {
        SCOPED_TRACE(name);
        // Each question gets a new manager and a new fake store; otherwise the previous round
        // would already have loaded the accounts.
        resetManagers();
        auto state = testsupport::FakeKeychainStore::install();
        ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:a", "t"));
        // Taken after setToken(), so reads made while storing the token do not count as the
        // manager's.
        const int before = state->reads;
        KNDropboxManager& manager = KNDropboxManager::shared();
        // Creating the manager must not touch the keychain.
        EXPECT_EQ(state->reads, before);
        ask(manager);
        const int afterFirst = state->reads;
        EXPECT_GT(afterFirst, before);
        EXPECT_TRUE(manager.getServerWithTokenUid("dbid:a"));
        EXPECT_EQ(manager.serversList().size(), 1);
        // The two calls after the first question added no reads, so they were answered from
        // memory.
        EXPECT_EQ(state->reads, afterFirst);
    }
}

TEST_F(AccountManagersTest, DropboxUnlinkForgetsTheTokenAndPosts)
{
    ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:a", "t"));
    ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:b", "t"));
    Recorder removed(KNDropboxManager::dropboxServerRemovedNotification());
    KNDropboxManager::shared().unlinkServerWithTokenUid("dbid:a");
    EXPECT_EQ(removed.values, QVariantList{QStringLiteral("dbid:a")});
    EXPECT_EQ(KNDropboxManager::shared().allTokenUIDs(), set({"dbid:b"}));

    // An unknown token uid still rebuilds, saves and posts.
    KNDropboxManager::shared().unlinkServerWithTokenUid("dbid:unknown");
    EXPECT_EQ(removed.values.size(), 2);
    EXPECT_EQ(removed.values.last().toString(), "dbid:unknown");

    // Loading again shows that the token itself is gone from the keychain, not just the entry in
    // the list.
    resetManagers();
    EXPECT_EQ(KNDropboxManager::shared().allTokenUIDs(), set({"dbid:b"}));
}

TEST_F(AccountManagersTest, GoogleDriveRestoresAccountsWhoseAuthorizationIsInTheKeychain)
{
    KNGoogleDriveManager& manager = KNGoogleDriveManager::shared();
    auto a = std::make_shared<KDGoogleDriveServer>("ID-A", "{\"refresh\":\"secret-a\"}");
    a->setName("ann@example.org");
    auto b = std::make_shared<KDGoogleDriveServer>("ID-B", "{\"refresh\":\"secret-b\"}");
    manager.setServers({a, b});
    manager.saveServers();
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults()
                     .dataForKey(KNGoogleDriveManager::userDefaultsKey())
                     .contains("secret-a"));

    // Ends the life of the manager used above, so everything read below comes from storage: names
    // from the user defaults, authorizations from the keychain.
    resetManagers();
    QList<KDGoogleDriveServerPtr> back = KNGoogleDriveManager::shared().servers();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0]->serverId(), "ID-A");
    EXPECT_EQ(back[0]->name(), "ann@example.org");
    EXPECT_EQ(back[0]->authorization(), "{\"refresh\":\"secret-a\"}");
    // The second account was saved without a name and comes back with the default one.
    EXPECT_EQ(back[1]->name(), KDGoogleDriveServer::defaultName());

    // An account whose keychain item is gone is not restored; the others are.
    security::Keychain::shared().deletePassword(KDGoogleDriveServer::keychainService(),
                                                KDGoogleDriveServer::keychainAccount("ID-A"));
    resetManagers();
    EXPECT_EQ(KNGoogleDriveManager::shared().allServersIDs(), set({"ID-B"}));
}

// The manager compares the server object itself, not its id or authorization, so callers must pass
// the very record they got from the list or put into it.
TEST_F(AccountManagersTest, GoogleDriveRemovalIsByIdentity)
{
    KNGoogleDriveManager& manager = KNGoogleDriveManager::shared();
    auto a = std::make_shared<KDGoogleDriveServer>("ID-A", "auth");
    manager.setServers({a});
    manager.saveServers();
    Recorder removed(KNGoogleDriveManager::googleDriveServerRemovedNotification());

    manager.removeWithServer(std::make_shared<KDGoogleDriveServer>("ID-A", "auth")); // equal, not the record
    EXPECT_TRUE(removed.values.isEmpty());
    EXPECT_EQ(manager.allServersIDs(), set({"ID-A"}));

    manager.removeWithServer(a);
    EXPECT_EQ(removed.values, QVariantList{QStringLiteral("ID-A")});
    EXPECT_TRUE(manager.allServersIDs().isEmpty());
    // Removal clears the keychain item along with the record; the reload below confirms that
    // neither store brings the account back.
    EXPECT_TRUE(security::Keychain::shared()
                    .password(KDGoogleDriveServer::keychainService(), KDGoogleDriveServer::keychainAccount("ID-A"))
                    .isNull());
    resetManagers();
    EXPECT_TRUE(KNGoogleDriveManager::shared().allServersIDs().isEmpty());
}

TEST_F(AccountManagersTest, OneDriveListsTheIdentityClientsAccountsInItsOrder)
{
    ASSERT_TRUE(testsupport::addOneDriveAccount("id-2", "bob@example.org", "t2"));
    ASSERT_TRUE(testsupport::addOneDriveAccount("id-1", "", "t1"));
    // Makes the managers load the accounts from storage instead of using anything left in memory
    // by adding them.
    resetManagers();

    KDOneDriveManager& manager = KDOneDriveManager::shared();
    ASSERT_EQ(manager.servers().size(), 2);
    // The account added first stays first although its id sorts after the other one.
    EXPECT_EQ(manager.servers()[0]->identifier(), "id-2");
    EXPECT_EQ(manager.servers()[0]->name(), "bob@example.org");
    // An account with an empty user name is shown under the service's name.
    EXPECT_EQ(manager.servers()[1]->name(), "OneDrive");
    EXPECT_EQ(manager.allServersIDs(), set({"id-1", "id-2"}));
    EXPECT_FALSE(manager.serverWithIdentifier("ID-1"));
}

TEST_F(AccountManagersTest, OneDriveRemovalSignsOutAndPostsAfterTheListChanged)
{
    testsupport::addOneDriveAccount("id-1", "a", "t1");
    testsupport::addOneDriveAccount("id-2", "b", "t2");
    KDOneDriveManager& manager = KDOneDriveManager::shared();
    QStringList listedWhenPosted;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDOneDriveManager::oneDriveServerRemovedNotification(), nullptr,
        [&](const foundation::Notification& n) {
            // Reads the list from inside the notification. Since id-1 has already left it, the
            // result is id-2 from the list followed by id-1 from the posted value; posting too
            // early would give three entries. Leaving one account also keeps the result
            // independent of the set's order.
            listedWhenPosted = QStringList(manager.allServersIDs().values());
            listedWhenPosted.append(n.value.toString());
        },
        this);
    manager.removeServer(manager.serverWithIdentifier("id-1"));
    // The callback holds references to locals of this test, so it has to go before they do.
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    EXPECT_EQ(listedWhenPosted, (QStringList{"id-2", "id-1"}));

    resetManagers();
    EXPECT_EQ(KDOneDriveManager::shared().allServersIDs(), set({"id-2"}));
}

// Each store is spoiled in its own way: text that is not JSON for Dropbox, JSON without the
// expected content for OneDrive, and a plain string instead of an archive for Google Drive. Each
// must end in an empty list.
TEST_F(AccountManagersTest, UnreadableStoresGiveNoAccounts)
{
    security::Keychain& keychain = security::Keychain::shared();
    keychain.setPassword(KNDropboxTokenStore::keychainService(), KNDropboxTokenStore::keychainAccount(), "not json");
    keychain.setPassword(KDOneDriveAuthenticationManager::keychainService(),
                         KDOneDriveAuthenticationManager::keychainAccount(), "{\"x\":1}");
    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral("text"), KNGoogleDriveManager::userDefaultsKey());
    EXPECT_TRUE(KNDropboxManager::shared().allTokenUIDs().isEmpty());
    EXPECT_TRUE(KDOneDriveManager::shared().allServersIDs().isEmpty());
    EXPECT_TRUE(KNGoogleDriveManager::shared().allServersIDs().isEmpty());
}

TEST_F(AccountManagersTest, OneBadStoredElementCostsOnlyItself)
{
    // Google Drive: the authorizations go to the keychain through a normal save.
    auto a = std::make_shared<KDGoogleDriveServer>("ID-A", "auth-a");
    a->setName("first");
    auto b = std::make_shared<KDGoogleDriveServer>("ID-B", "auth-b");
    KNGoogleDriveManager::shared().setServers({a, b});
    KNGoogleDriveManager::shared().saveServers();
    // Replaces the list just saved with one that has a foreign element in the middle. The good
    // record after it shows that loading goes on past the bad one instead of stopping there.
    foundation::UserDefaults::standardUserDefaults().setObject(
        foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantList{
            QVariant::fromValue<foundation::CodingPtr>(a), QStringLiteral("not an account"),
            QVariant::fromValue<foundation::CodingPtr>(b)})),
        KNGoogleDriveManager::userDefaultsKey());

    // Dropbox: the records keep the user's names.
    auto ann = std::make_shared<KDDropboxServer>("dbid:a");
    ann->setName("Ann");
    auto bob = std::make_shared<KDDropboxServer>("dbid:b");
    bob->setName("Bob");
    // The same for Dropbox, with a number as the foreign element. The tokens stored below are
    // needed too, since a record without one would not be listed.
    foundation::UserDefaults::standardUserDefaults().setObject(
        foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantList{
            QVariant::fromValue<foundation::CodingPtr>(ann), qint64(42), QVariant::fromValue<foundation::CodingPtr>(bob)})),
        KNDropboxManager::userDefaultsKey());
    ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:a", "t"));
    ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:b", "t"));

    // The Google Drive manager still holds its good list in memory; only a reload meets the
    // altered archive.
    resetManagers();
    const QList<KDGoogleDriveServerPtr> drives = KNGoogleDriveManager::shared().servers();
    ASSERT_EQ(drives.size(), 2);
    EXPECT_EQ(drives[0]->serverId(), "ID-A");
    EXPECT_EQ(drives[0]->name(), "first");
    EXPECT_EQ(drives[1]->authorization(), "auth-b");
    EXPECT_EQ(KNDropboxManager::shared().getServerWithTokenUid("dbid:a")->name(), "Ann");
    EXPECT_EQ(KNDropboxManager::shared().getServerWithTokenUid("dbid:b")->name(), "Bob");
}

// A keychain that does not answer must not be taken for one without accounts. Otherwise a save or
// a removal in such a session would overwrite the stored records with an empty list, and the
// accounts would be lost once the keychain works again.
TEST_F(AccountManagersTest, UnreadableKeychainLeavesEveryAccountStored)
{
    // Accounts of all three services, stored while the keychain answers.
    auto drive = std::make_shared<KDGoogleDriveServer>("ID-A", "auth-a");
    drive->setName("drive");
    KNGoogleDriveManager::shared().setServers({drive});
    KNGoogleDriveManager::shared().saveServers();
    ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:a", "token-a"));
    // The name is set on the manager's own record, so the save that follows stores it.
    KNDropboxManager::shared().getServerWithTokenUid("dbid:a")->setName("Ann");
    KNDropboxManager::shared().saveServers();
    ASSERT_TRUE(testsupport::addOneDriveAccount("od-1", "one", "t1"));
    ASSERT_TRUE(testsupport::addOneDriveAccount("od-2", "two", "t2"));
    EXPECT_TRUE(KNGoogleDriveManager::shared().isAccountListComplete());
    EXPECT_TRUE(KNDropboxManager::shared().isAccountListComplete());

    // A session where the keychain cannot be read (locked, no answer).
    resetManagers();
    auto state = testsupport::FakeKeychainStore::install();
    // Both directions fail, so the managers can neither load the secrets nor change them during
    // this session.
    state->failReads = true;
    state->failWrites = true;
    Recorder dropboxRemoved(KNDropboxManager::dropboxServerRemovedNotification());
    Recorder oneDriveRemoved(KDOneDriveManager::oneDriveServerRemovedNotification());

    KNGoogleDriveManager& gdrive = KNGoogleDriveManager::shared();
    // This flag is what separates "no accounts" from "could not find out"; the server list is
    // empty in both cases.
    EXPECT_FALSE(gdrive.isAccountListComplete());
    EXPECT_TRUE(gdrive.servers().isEmpty()); // not usable now...
    gdrive.saveServers();                    // ...but a save keeps it stored

    KNDropboxManager& dropbox = KNDropboxManager::shared();
    EXPECT_FALSE(dropbox.isAccountListComplete());
    // A refused token is reported to the caller, and the last part of the test finds only dbid:a
    // stored.
    EXPECT_FALSE(KNDropboxTokenStore::setToken("dbid:new", "token-new"));
    // With a readable keychain even an unknown uid posts a notification. Here nothing may be
    // posted, because the account has not been removed and listeners would drop what belongs to
    // it.
    dropbox.unlinkServerWithTokenUid("dbid:a");
    EXPECT_TRUE(dropboxRemoved.values.isEmpty());
    dropbox.saveServers();

    KDOneDriveManager& onedrive = KDOneDriveManager::shared();
    EXPECT_FALSE(onedrive.isAccountListComplete());
    // The returned list is empty either way, so the failure is reported through this argument.
    bool failed = false;
    EXPECT_TRUE(KDOneDriveAuthenticationManager::shared().allAccounts(&failed).isEmpty());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(oneDriveRemoved.values.isEmpty());

    // The keychain answers again: everything is still there.
    resetManagers();
    // The drive account is back with its name and authorization, so the save made while the list
    // looked empty did not erase it.
    ASSERT_EQ(KNGoogleDriveManager::shared().servers().size(), 1);
    EXPECT_EQ(KNGoogleDriveManager::shared().servers()[0]->name(), "drive");
    EXPECT_EQ(KNGoogleDriveManager::shared().servers()[0]->authorization(), "auth-a");
    EXPECT_TRUE(KNGoogleDriveManager::shared().isAccountListComplete());
    EXPECT_EQ(KNDropboxManager::shared().allTokenUIDs(), set({"dbid:a"}));
    EXPECT_EQ(KNDropboxManager::shared().getServerWithTokenUid("dbid:a")->name(), "Ann");
    EXPECT_EQ(KDOneDriveManager::shared().allServersIDs(), set({"od-1", "od-2"}));
    EXPECT_TRUE(KDOneDriveManager::shared().isAccountListComplete());
}

// Signing out needs a keychain write. If that fails the account stays listed and no notification
// goes out, so listeners do not forget an account that is still signed in.
TEST_F(AccountManagersTest, OneDriveRemovalThatCannotSignOutPostsNothing)
{
    auto state = testsupport::FakeKeychainStore::install();
    ASSERT_TRUE(testsupport::addOneDriveAccount("id-1", "a", "t1"));
    KDOneDriveManager& manager = KDOneDriveManager::shared();
    ASSERT_TRUE(manager.serverWithIdentifier("id-1"));
    Recorder removed(KDOneDriveManager::oneDriveServerRemovedNotification());

    // Only writes fail here; reads still work, so the account can be looked up before and after
    // the attempt.
    state->failWrites = true;
    manager.removeServer(manager.serverWithIdentifier("id-1"));
    EXPECT_TRUE(removed.values.isEmpty());
    EXPECT_TRUE(manager.serverWithIdentifier("id-1"));

    // The same removal succeeds once writes work, so a failed attempt leaves the account in a
    // state that can be retried.
    state->failWrites = false;
    manager.removeServer(manager.serverWithIdentifier("id-1"));
    // Exactly one value over both attempts: the failed one did not post late either.
    EXPECT_EQ(removed.values, QVariantList{QStringLiteral("id-1")});
    EXPECT_FALSE(manager.serverWithIdentifier("id-1"));
}
