/*
 * Checks how a Keychain built on two stores behaves: a fake as the store in use, and a file store
 * as the earlier one. The fixture tests seed either store directly, act through a Keychain, then
 * look at each store separately to see where the item ended up. The fake's contents and failure
 * switches sit in a state object the test keeps hold of, so one store can be made to fail while
 * the other works. The last test covers the process-wide shared keychain instead.
 */
#include "platform/foundation/AppHome.h"
#include "platform/security/Keychain.h"
#include "platform/security/KeychainFileStore.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

using security::Keychain;
using security::KeychainFileStore;
using testsupport::FakeKeychainStore;

namespace {

const QString kService = QStringLiteral("svc");

// A keychain on a Secret Service stand-in, with the file store that a session
// without a Secret Service wrote as its earlier store.
class KeychainWithEarlierStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = std::make_shared<FakeKeychainStore::State>();
        folder = KeychainFileStore::folderIn(foundation::AppHome::libraryPath());
    }
    // Each call builds a new Keychain, yet items persist between calls because they live in
    // `state` and in `folder`, not in the object returned.
    std::unique_ptr<Keychain> keychain()
    {
        return std::make_unique<Keychain>(std::make_unique<FakeKeychainStore>(state),
                                          std::make_unique<KeychainFileStore>(folder));
    }
    // Reads through a file store of its own, bypassing Keychain, so that looking at an item does
    // not itself move it.
    QString inFile(const QString& account) { return KeychainFileStore(folder).password(kService, account); }

    testsupport::TestHome home;
    std::shared_ptr<FakeKeychainStore::State> state;
    QString folder;
};

} // namespace

TEST_F(KeychainWithEarlierStoreTest, ItemOnlyInTheFileMovesAcrossWhenRead)
{
    ASSERT_TRUE(KeychainFileStore(folder).setPassword(kService, QStringLiteral("old"), QStringLiteral("from file")));
    ASSERT_TRUE(KeychainFileStore(folder).setPassword(kService, QStringLiteral("other"), QStringLiteral("stays")));

    // Starts as the opposite of the expected result, so the check below passes only if the call
    // really writes false.
    bool failed = true;
    EXPECT_EQ(keychain()->password(kService, QStringLiteral("old"), &failed), QStringLiteral("from file"));
    EXPECT_FALSE(failed);
    EXPECT_EQ(state->items.value({kService, QStringLiteral("old")}), QStringLiteral("from file"));
    EXPECT_TRUE(inFile(QStringLiteral("old")).isNull());
    EXPECT_EQ(inFile(QStringLiteral("other")), QStringLiteral("stays")); // only what was asked for moves

    // Absent from both: absent, not failed.
    failed = true;
    EXPECT_TRUE(keychain()->password(kService, QStringLiteral("none"), &failed).isNull());
    EXPECT_FALSE(failed);
}

TEST_F(KeychainWithEarlierStoreTest, TheStoreInUseWinsAndAFailedReadDoesNotFallBack)
{
    state->items.insert({kService, QStringLiteral("acc")}, QStringLiteral("current"));
    ASSERT_TRUE(KeychainFileStore(folder).setPassword(kService, QStringLiteral("acc"), QStringLiteral("stale")));
    EXPECT_EQ(keychain()->password(kService, QStringLiteral("acc")), QStringLiteral("current"));

    // The file still holds "stale", so a null result with `failed` set shows that the error was
    // reported rather than hidden behind an outdated password.
    state->failReads = true;
    bool failed = false;
    EXPECT_TRUE(keychain()->password(kService, QStringLiteral("acc"), &failed).isNull());
    EXPECT_TRUE(failed);
    EXPECT_EQ(inFile(QStringLiteral("acc")), QStringLiteral("stale"));
}

TEST_F(KeychainWithEarlierStoreTest, ItemThatCannotMoveStaysInTheFile)
{
    ASSERT_TRUE(KeychainFileStore(folder).setPassword(kService, QStringLiteral("acc"), QStringLiteral("pw")));
    // The item can be read from the file but not stored in the fake; the caller must still get it,
    // and the only copy must survive.
    state->failWrites = true;
    EXPECT_EQ(keychain()->password(kService, QStringLiteral("acc")), QStringLiteral("pw"));
    EXPECT_EQ(inFile(QStringLiteral("acc")), QStringLiteral("pw"));
}

TEST_F(KeychainWithEarlierStoreTest, DeletionRemovesTheItemFromBothStores)
{
    state->items.insert({kService, QStringLiteral("acc")}, QStringLiteral("current"));
    ASSERT_TRUE(KeychainFileStore(folder).setPassword(kService, QStringLiteral("acc"), QStringLiteral("stale")));
    auto chain = keychain();
    ASSERT_TRUE(chain->deletePassword(kService, QStringLiteral("acc")));
    EXPECT_FALSE(state->items.contains({kService, QStringLiteral("acc")}));
    EXPECT_TRUE(inFile(QStringLiteral("acc")).isNull());
    // Had the file's copy survived, this read would find "stale" there and move it back.
    EXPECT_TRUE(chain->password(kService, QStringLiteral("acc")).isNull());

    // A store that refuses the deletion makes it fail.
    state->items.insert({kService, QStringLiteral("acc")}, QStringLiteral("current"));
    state->failWrites = true;
    EXPECT_FALSE(chain->deletePassword(kService, QStringLiteral("acc")));
}

TEST(KeychainShared, SetSharedReplacesTheStoreUntilReset)
{
    testsupport::TestHome home;
    Keychain::resetShared();
    auto state = FakeKeychainStore::install();
    // An empty store would also give null; only the reported failure shows that the installed fake
    // was asked.
    state->failReads = true;
    bool failed = false;
    EXPECT_TRUE(Keychain::shared().password(kService, QStringLiteral("acc"), &failed).isNull());
    EXPECT_TRUE(failed);
    EXPECT_FALSE(Keychain::shared().usesFileStore());
    Keychain::resetShared();
    EXPECT_TRUE(Keychain::shared().usesFileStore());
    Keychain::resetShared();
}
