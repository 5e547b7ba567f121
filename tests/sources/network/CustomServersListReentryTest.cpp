/*
 * Checks the server list when the keychain calls back into it: adding a server stores its
 * password, and a hook in the fake keychain store then adds or removes other servers before the
 * outer add has returned. The tests set the hook on the fake's state, make one outer add through
 * the shared list and compare the list with the secrets kept. One test also rebuilds the list to
 * see what was stored.
 */
#include "platform/foundation/UserDefaults.h"
#include "access/KDCustomServersList.h"
#include "platform/security/Keychain.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class CustomServersListReentryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list and the keychain are process-wide, so both are dropped before the fake goes in;
        // otherwise servers of an earlier test could show up here.
        KDCustomServersList::resetShared();
        security::Keychain::resetShared();
        state = testsupport::FakeKeychainStore::install();
    }
    void TearDown() override
    {
        KDCustomServersList::resetShared();
        security::Keychain::resetShared();
    }
    QString secretOf(const QString& uuid) const
    {
        // A missing entry comes back as a null string, which the isNull() checks on deleted
        // servers rely on.
        return state->items.value({KDCustomServersList::keychainService(), uuid});
    }

    testsupport::TestHome home;
    std::shared_ptr<testsupport::FakeKeychainStore::State> state;
};

} // namespace

// The keychain may run queued work while it waits; work that changes the list
// in the middle of a save must neither upset the save nor be lost by it.
TEST_F(CustomServersListReentryTest, ListChangedWhileTheKeychainWaitsStaysConsistent)
{
    KDCustomServersList& list = KDCustomServersList::shared();
    list.addServerWithType(100, QStringLiteral("one"), QStringLiteral("one"), QStringLiteral("u"), QStringLiteral("p1"));
    list.addServerWithType(100, QStringLiteral("two"), QStringLiteral("two"), QStringLiteral("u"), QStringLiteral("p2"));
    const QString one = list.servers().at(0)->uuid();
    const QString two = list.servers().at(1)->uuid();

    // Storing the new server's password runs work that removes "two" and
    // adds "four".
    state->duringWrite = [&] {
        list.deleteServerWithUUID(two);
        list.addServerWithType(100, QStringLiteral("four"), QStringLiteral("four"), QStringLiteral("u"),
                               QStringLiteral("p4"));
    };
    list.addServerWithType(100, QStringLiteral("three"), QStringLiteral("three"), QStringLiteral("u"),
                           QStringLiteral("p3"));

    QStringList names;
    for (const KDCustomServerPtr& server : list.servers())
        names.append(server->name());
    // "three" stands before "four", so the outer add must have put its record in the list before
    // the hook ran.
    EXPECT_EQ(names, (QStringList{"one", "three", "four"}));
    const QString four = list.servers().at(2)->uuid();
    EXPECT_EQ(secretOf(one), "p1");
    EXPECT_TRUE(secretOf(two).isNull());
    EXPECT_EQ(secretOf(four), "p4");

    // The stored list is the final one.
    KDCustomServersList::resetShared();
    ASSERT_EQ(KDCustomServersList::shared().servers().size(), 3);
    EXPECT_EQ(KDCustomServersList::shared().servers().at(2)->password(), "p4");
}

TEST_F(CustomServersListReentryTest, ServerAddedWhileTheKeychainWaitsLosesItsPasswordWhenRemoved)
{
    KDCustomServersList& list = KDCustomServersList::shared();
    QString added;
    state->duringWrite = [&] {
        list.addServerWithType(100, QStringLiteral("meanwhile"), QString(), QStringLiteral("u"), QStringLiteral("pm"));
        added = list.servers().last()->uuid();
    };
    list.addServerWithType(100, QStringLiteral("first"), QString(), QStringLiteral("u"), QStringLiteral("pf"));
    // Stays empty if the hook did not run, and the checks below would then prove nothing.
    ASSERT_FALSE(added.isEmpty());
    ASSERT_EQ(secretOf(added), "pm");

    list.deleteServerWithUUID(added);
    EXPECT_TRUE(secretOf(added).isNull());
    EXPECT_EQ(list.servers().size(), 1);
}
