/*
 * Tests the shared list of custom servers against real files in a temporary home. A change goes
 * through the list, which saves its records as an archive in the user defaults, puts passwords in
 * the keychain under the server's uuid and then posts a notification. The tests look at each of
 * these places directly, and call reload() to drop the in-memory singletons and see what comes
 * back from disk. Older or damaged stored data is planted with storeRaw(), which needs a reload()
 * after it before the list sees the value.
 */
#include "platform/foundation/AppHome.h"
#include "access/KDCustomServersList.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using foundation::NotificationCenter;
using foundation::UserDefaults;
using security::Keychain;

// Collects the notifications of one name for as long as it lives.
class Recorder {
public:
    explicit Recorder(const QString& name)
    {
        // The recorder's own address is the token under which it is registered, and the callback
        // writes through it. It must therefore stay where it was built; the destructor takes the
        // registration away before the list goes.
        NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const foundation::Notification& n) { received.append(n); }, this);
    }
    ~Recorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    QList<foundation::Notification> received;
};

// A server record as older builds archived it: same class name and keys, with
// the password in the clear.
class LegacyServer : public foundation::Coding {
public:
    QString uuid, host, name, user, password;
    qint32 type = 100;
    // The first name is what the archive records as the class, so on loading the list takes these
    // objects for its own server records.
    QStringList archiveClassChain() const override { return {QStringLiteral("KDCustomServer"), QStringLiteral("NSObject")}; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override
    {
        coder.encodeString(uuid, QStringLiteral("uuid"));
        coder.encodeInt32(type, QStringLiteral("type"));
        coder.encodeString(host, QStringLiteral("host"));
        coder.encodeString(name, QStringLiteral("name"));
        coder.encodeString(user, QStringLiteral("user"));
        coder.encodeString(password, QStringLiteral("password"));
    }
};

class CustomServersListTest : public ::testing::Test {
protected:
    void SetUp() override { reload(); }
    void TearDown() override
    {
        // The user defaults are not reset here; the reload() in the next SetUp() does that.
        KDCustomServersList::resetShared();
        Keychain::resetShared();
    }

    // As after a restart: everything is read again from disk.
    static void reload()
    {
        // All three have to go, as an instance left alive could answer from memory and hide that
        // something was never written. References obtained from store() before this call must not
        // be used after it, so the tests call store() afresh each time. Records held through a
        // KDCustomServerPtr stay valid, but belong to the old list.
        KDCustomServersList::resetShared();
        UserDefaults::resetStandardUserDefaults();
        Keychain::resetShared();
    }

    static KDCustomServersList& store() { return KDCustomServersList::shared(); }
    static QByteArray storedData()
    {
        // Gives empty bytes when nothing is stored, so it can't tell a missing key from an empty
        // value. Tests that need the difference, or the exact type of the stored value, ask
        // objectForKey() themselves.
        return UserDefaults::standardUserDefaults().objectForKey(KDCustomServersList::userDefaultsKey()).toByteArray();
    }
    static QString keychainPassword(const QString& uuid)
    {
        // Goes round the list, so a password the list merely remembers in memory does not count as
        // stored.
        return Keychain::shared().password(KDCustomServersList::keychainService(), uuid);
    }
    static void storeRaw(const QVariant& value)
    {
        // Written without the list knowing. The synchronize() has to come before the test's
        // reload(), which throws the current defaults object away.
        UserDefaults::standardUserDefaults().setObject(value, KDCustomServersList::userDefaultsKey());
        UserDefaults::standardUserDefaults().synchronize();
    }
    // Makes the keychain's file store unwritable (its folder becomes a file).
    static void breakKeychain()
    {
        const QString folder = foundation::AppHome::libraryPath() + QStringLiteral("/Keychain");
        // The folder must be gone before a file can be opened under its name; with a file there,
        // nothing can be created below that path. Secrets stored earlier are deleted with it. A
        // failed ASSERT here ends this helper but not the test that called it.
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Takes away the blocking file without putting a folder back, so the keychain has to create
    // that itself at its next write.
    static void repairKeychain() { QFile::remove(foundation::AppHome::libraryPath() + QStringLiteral("/Keychain")); }

    // Built before SetUp() and destroyed after TearDown(), so the paths the singletons use stay in
    // the temporary home for the whole test.
    testsupport::TestHome home;
};

// ---- host fixing ----------------------------------------------------------

TEST(CustomServersListHost, FixHostStringRemovesOneLeadingSchemeOrSlashPair)
{
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"SMB://NAS", "NAS"},
        {"\\\\NAS", "NAS"},
        {"smb:\\\\nas", "nas"},
        {"//nas/share", "nas/share"},
        {"smb://nas:445/Share/Sub", "nas:445/Share/Sub"},
        {"ftp://files.local:2121", "files.local:2121"},
        {"FTP:\\\\Files", "Files"},
        {"Ftp://mixed/Case", "mixed/Case"},
        {"smb:////host", "//host"},     // only one prefix goes
        {"smb://smb://host", "smb://host"},
        {" smb://host", " smb://host"}, // no trimming
        {"host ", "host "},
        {"smb:/host", "smb:/host"},
        {"http://host", "http://host"},
        {"nas", "nas"},
        {"smb://", ""},
        {"//", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(KDCustomServersList::fixHostString(QString::fromUtf8(c.typed)), QString::fromUtf8(c.stored));
    }
}

// ---- adding ---------------------------------------------------------------

TEST_F(CustomServersListTest, AddStoresRecordAppendsAndAnnouncesIt)
{
    Recorder added(QStringLiteral("KDCustomServerAddedNotification"));
    QByteArray dataSeenByObserver;
    // Registered under the fixture's address, apart from the recorder above, so either can be
    // removed without the other. It reads the stored bytes while the notification is being
    // delivered, which shows what an observer finds at that moment.
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("KDCustomServerAddedNotification"), nullptr,
        [&](const foundation::Notification&) { dataSeenByObserver = storedData(); }, this);

    store().addServerWithType(100, QStringLiteral("smb://NAS/Media"), QStringLiteral("Living room"),
                              QStringLiteral("joe"), QStringLiteral("pw1"));
    store().addServerWithType(200, QStringLiteral("ftp.local"), QString(), QString(), QString());
    // The callback refers to a local variable, so it must be gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(this);

    const QList<KDCustomServerPtr> servers = store().servers();
    ASSERT_EQ(servers.size(), 2);
    const KDCustomServerPtr first = servers.at(0);
    EXPECT_EQ(first->type(), 100);
    EXPECT_EQ(first->host(), QStringLiteral("NAS/Media"));
    EXPECT_EQ(first->name(), QStringLiteral("Living room"));
    EXPECT_EQ(first->user(), QStringLiteral("joe"));
    EXPECT_EQ(first->password(), QStringLiteral("pw1"));
    // Upper case and no braces. The case matters, since a lookup with the same uuid in lower case
    // finds nothing, as a later test shows.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(first->uuid())
                    .hasMatch())
        << first->uuid().toStdString();

    const KDCustomServerPtr second = servers.at(1);
    EXPECT_EQ(second->type(), 200);
    EXPECT_FALSE(second->name().isNull()); // an empty description is the empty text
    EXPECT_TRUE(second->name().isEmpty());
    EXPECT_NE(first->uuid(), second->uuid());

    // The notification carries the record itself, posted after the save.
    ASSERT_EQ(added.received.size(), 2);
    // Compares pointers, so an equal copy of the record would not pass.
    EXPECT_EQ(added.received.at(0).value.value<KDCustomServerPtr>(), first);
    EXPECT_EQ(added.received.at(1).value.value<KDCustomServerPtr>(), second);
    EXPECT_FALSE(dataSeenByObserver.isEmpty());

    EXPECT_EQ(store().serverWithUUID(first->uuid()), first);
    EXPECT_EQ(store().allUUIDs(), (QSet<QString>{first->uuid(), second->uuid()}));
}

TEST_F(CustomServersListTest, HostEmptyAfterFixingAddsAndPostsNothing)
{
    Recorder added(QStringLiteral("KDCustomServerAddedNotification"));
    for (const QString& host : {QStringLiteral("smb://"), QStringLiteral(""), QStringLiteral("\\\\")}) {
        store().addServerWithType(100, host, QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("p"));
    }
    EXPECT_TRUE(store().servers().isEmpty());
    EXPECT_TRUE(added.received.isEmpty());
    // Asks for the object itself, because the key must be absent; an archive of an empty list
    // would mean that a save had taken place.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey(KDCustomServersList::userDefaultsKey()).isNull());
}

TEST_F(CustomServersListTest, UserAndPasswordRules)
{
    // Both "" and nullptr occur as input, and they become an empty and a null string. The record
    // is expected to hold null in either case, so "no user" has a single form.
    const struct {
        const char* user;
        const char* password;
        const char* storedUser; // nullptr: none
        const char* storedPassword;
    } cases[] = {
        {"joe", "secret", "joe", "secret"},
        {"", "secret", nullptr, nullptr}, // no user: the password goes too
        {"joe", "", "joe", nullptr},
        {"", "", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "(null)") + "/" + (c.password ? c.password : "(null)"));
        store().addServerWithType(100, QStringLiteral("host"), QString(), QString::fromUtf8(c.user),
                                  QString::fromUtf8(c.password));
        // Servers of earlier cases remain in the list; the new one is last because adding appends.
        // Its uuid finds it again after the reload.
        const QString uuid = store().servers().last()->uuid();
        for (int pass = 0; pass < 2; ++pass) { // as added, then after a restart
            const KDCustomServerPtr server = store().serverWithUUID(uuid);
            ASSERT_TRUE(server);
            // Tests for null rather than empty, since an empty string in place of "none" would
            // pass an isEmpty() check.
            EXPECT_EQ(server->user().isNull(), c.storedUser == nullptr);
            EXPECT_EQ(server->password().isNull(), c.storedPassword == nullptr);
            if (c.storedUser) {
                EXPECT_EQ(server->user(), QString::fromUtf8(c.storedUser));
            }
            if (c.storedPassword) {
                EXPECT_EQ(server->password(), QString::fromUtf8(c.storedPassword));
            }
            reload();
        }
    }
}

TEST_F(CustomServersListTest, SameHostTwiceGivesTwoServers)
{
    store().addServerWithType(100, QStringLiteral("nas"), QString(), QString(), QString());
    store().addServerWithType(100, QStringLiteral("nas"), QString(), QString(), QString());
    ASSERT_EQ(store().servers().size(), 2);
    // A set drops duplicates, so a size of 2 proves that the uuids differ although the hosts are
    // the same.
    EXPECT_EQ(store().allUUIDs().size(), 2);
}

// ---- lookup by type -------------------------------------------------------

TEST_F(CustomServersListTest, ServersWithTypeIsNoneWhenNoServerHasIt)
{
    // No match gives an optional without a value, not an empty list, so callers must test it
    // before they dereference.
    EXPECT_FALSE(store().serversWithType(100).has_value());
    store().addServerWithType(100, QStringLiteral("a"), QString(), QString(), QString());
    store().addServerWithType(200, QStringLiteral("f"), QString(), QString(), QString());
    store().addServerWithType(100, QStringLiteral("b"), QString(), QString(), QString());

    EXPECT_FALSE(store().serversWithType(300).has_value());
    const auto smb = store().serversWithType(100);
    ASSERT_TRUE(smb.has_value());
    ASSERT_EQ(smb->size(), 2);
    EXPECT_EQ(smb->at(0)->host(), QStringLiteral("a"));
    EXPECT_EQ(smb->at(1)->host(), QStringLiteral("b"));

    // Removes the one server of type 200, after which the answer must go back to no value.
    store().deleteServerWithUUID(store().serversWithType(200)->at(0)->uuid());
    EXPECT_FALSE(store().serversWithType(200).has_value());
}

// ---- changing -------------------------------------------------------------

TEST_F(CustomServersListTest, UpdateChangesTheRecordInPlaceAndAnnouncesTheUuid)
{
    store().addServerWithType(100, QStringLiteral("one"), QStringLiteral("First"), QStringLiteral("u"),
                              QStringLiteral("p"));
    store().addServerWithType(200, QStringLiteral("two"), QString(), QString(), QString());
    // Kept across the update to show that the record is altered in place: whoever already holds
    // the pointer sees the new values.
    const KDCustomServerPtr held = store().servers().at(0);
    const QString uuid = held->uuid();

    Recorder updated(QStringLiteral("KDCustomServerUpdatedNotification"));
    // The host is typed with an ftp scheme although the server has type 100, and the null password
    // asks for the stored one to be removed.
    store().updateServerWithUUID(uuid, QStringLiteral("ftp://new:21/x"), QStringLiteral("Renamed"), QStringLiteral("v"),
                                 QString());

    ASSERT_EQ(updated.received.size(), 1);
    EXPECT_EQ(updated.received.at(0).value.toString(), uuid);
    EXPECT_EQ(store().servers().at(0), held); // same object, same position
    EXPECT_EQ(held->uuid(), uuid);
    EXPECT_EQ(held->type(), 100); // the type never changes, whatever the scheme typed
    EXPECT_EQ(held->host(), QStringLiteral("new:21/x"));
    EXPECT_EQ(held->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(held->user(), QStringLiteral("v"));
    EXPECT_TRUE(held->password().isNull());
    // The old password left the keychain with the change.
    EXPECT_TRUE(keychainPassword(uuid).isNull());

    reload();
    // A new object read from disk, so it is compared field by field; "held" still belongs to the
    // list from before the reload.
    const KDCustomServerPtr loaded = store().serverWithUUID(uuid);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->host(), QStringLiteral("new:21/x"));
    EXPECT_EQ(loaded->user(), QStringLiteral("v"));
    EXPECT_TRUE(loaded->password().isNull());
}

TEST_F(CustomServersListTest, UpdateWithEmptyHostOrUnknownUuidDoesNothing)
{
    store().addServerWithType(100, QStringLiteral("one"), QStringLiteral("First"), QStringLiteral("u"),
                              QStringLiteral("p"));
    const KDCustomServerPtr server = store().servers().at(0);
    const QByteArray before = storedData();

    Recorder updated(QStringLiteral("KDCustomServerUpdatedNotification"));
    // Three ways to be turned down: a known uuid whose host is empty after fixing, then a good
    // host with the uuid in the wrong case, then a good host with a null uuid.
    store().updateServerWithUUID(server->uuid(), QStringLiteral("smb://"), QStringLiteral("X"), QString(), QString());
    store().updateServerWithUUID(server->uuid().toLower(), QStringLiteral("other"), QStringLiteral("X"), QString(),
                                 QString());
    store().updateServerWithUUID(QString(), QStringLiteral("other"), QStringLiteral("X"), QString(), QString());

    EXPECT_TRUE(updated.received.isEmpty());
    EXPECT_EQ(server->host(), QStringLiteral("one"));
    EXPECT_EQ(server->name(), QStringLiteral("First"));
    EXPECT_EQ(server->password(), QStringLiteral("p"));
    // Byte for byte the same, so a refused update leaves the stored archive as it was.
    EXPECT_EQ(storedData(), before);
}

// ---- removing -------------------------------------------------------------

TEST_F(CustomServersListTest, DeleteRemovesServerAndItsSecretAndAnnouncesTheUuid)
{
    store().addServerWithType(100, QStringLiteral("a"), QString(), QStringLiteral("u"), QStringLiteral("pa"));
    store().addServerWithType(100, QStringLiteral("b"), QString(), QStringLiteral("u"), QStringLiteral("pb"));
    const QString gone = store().servers().at(0)->uuid();
    const QString kept = store().servers().at(1)->uuid();
    // Makes sure there is a secret to lose; without it the null check after the deletion would
    // pass for the wrong reason.
    ASSERT_EQ(keychainPassword(gone), QStringLiteral("pa"));

    Recorder removed(QStringLiteral("KDCustomServerRemovedNotification"));
    QSet<QString> uuidsSeenByObserver;
    // Calls the list from inside the notification. The record must already be gone by then, and
    // asking the list at that point has to work.
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("KDCustomServerRemovedNotification"), nullptr,
        [&](const foundation::Notification&) { uuidsSeenByObserver = store().allUUIDs(); }, this);
    // An unknown uuid is ignored and posts nothing, so the count of 1 below belongs to the real
    // deletion alone.
    store().deleteServerWithUUID(QStringLiteral("no-such-uuid"));
    EXPECT_TRUE(removed.received.isEmpty());

    store().deleteServerWithUUID(gone);
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(removed.received.size(), 1);
    EXPECT_EQ(removed.received.at(0).value.toString(), gone);
    EXPECT_EQ(uuidsSeenByObserver, QSet<QString>{kept});
    EXPECT_TRUE(keychainPassword(gone).isNull());
    EXPECT_EQ(keychainPassword(kept), QStringLiteral("pb"));

    reload();
    EXPECT_EQ(store().allUUIDs(), QSet<QString>{kept});
    EXPECT_EQ(store().serverWithUUID(kept)->password(), QStringLiteral("pb"));
}

// ---- stored form and passwords --------------------------------------------

TEST_F(CustomServersListTest, ArchiveHoldsNoPasswordAndPasswordsComeBackAfterRestart)
{
    store().addServerWithType(100, QStringLiteral("nas"), QStringLiteral("N"), QStringLiteral("joe"),
                              QStringLiteral("Sup3rSecretPw"));
    store().addServerWithType(200, QStringLiteral("ftp"), QStringLiteral("F"), QStringLiteral("ann"),
                              QStringLiteral("Other.Secret"));
    const QString smbUuid = store().servers().at(0)->uuid();

    const QByteArray data = storedData();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_FALSE(data.contains("Sup3rSecretPw"));
    EXPECT_FALSE(data.contains("Other.Secret"));
    // Not even the key name is left, so the field is missing from the archive rather than stored
    // empty.
    EXPECT_FALSE(data.contains("password"));
    EXPECT_TRUE(data.contains("KDCustomServer"));
    // Serves as a control: the user name can be found in the raw bytes, so the searches for the
    // passwords would have found them as well.
    EXPECT_TRUE(data.contains("joe"));
    // Nor does anything else in the user defaults.
    foundation::FileWriteQueue::flush(UserDefaults::standardUserDefaults().filePath());
    // Read from disk after the flush, because a write still in the queue would leave older
    // contents in the file.
    QFile prefs(UserDefaults::standardUserDefaults().filePath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefs.readAll().contains("Sup3rSecretPw"));

    EXPECT_EQ(keychainPassword(smbUuid), QStringLiteral("Sup3rSecretPw"));

    reload();
    ASSERT_EQ(store().servers().size(), 2);
    EXPECT_EQ(store().servers().at(0)->uuid(), smbUuid);
    EXPECT_EQ(store().servers().at(0)->password(), QStringLiteral("Sup3rSecretPw"));
    EXPECT_EQ(store().servers().at(1)->password(), QStringLiteral("Other.Secret"));
    EXPECT_EQ(store().servers().at(1)->type(), 200);
    EXPECT_EQ(store().servers().at(1)->name(), QStringLiteral("F"));
}

TEST_F(CustomServersListTest, PasswordOfOlderArchiveMovesToTheKeychainAtNextSave)
{
    auto legacy = std::make_shared<LegacyServer>();
    legacy->uuid = QStringLiteral("0E9B2A6C-1F3D-4C8A-9B7E-5D2F1A0C3B4E");
    legacy->host = QStringLiteral("oldnas");
    legacy->name = QStringLiteral("Old");
    legacy->user = QStringLiteral("joe");
    legacy->password = QStringLiteral("LegacyPw!");
    // The root is a list of records, the shape the server list expects; another root counts as
    // damaged data.
    storeRaw(foundation::KeyedArchiver::archivedDataWithRootObject(
        QVariant(QVariantList{QVariant::fromValue(foundation::CodingPtr(legacy))})));
    reload();

    const KDCustomServerPtr server = store().serverWithUUID(legacy->uuid);
    ASSERT_TRUE(server);
    // Nothing has been put in the keychain for this uuid, so the value must come from the archive.
    EXPECT_EQ(server->password(), QStringLiteral("LegacyPw!"));
    EXPECT_EQ(server->host(), QStringLiteral("oldnas"));

    // One save does both halves of the move: the password goes into the keychain and the archive
    // is written again without it. The reload further down then shows that the keychain copy alone
    // is enough.
    store().save();
    EXPECT_FALSE(storedData().contains("LegacyPw!"));
    EXPECT_EQ(keychainPassword(legacy->uuid), QStringLiteral("LegacyPw!"));

    reload();
    EXPECT_EQ(store().serverWithUUID(legacy->uuid)->password(), QStringLiteral("LegacyPw!"));
}

TEST_F(CustomServersListTest, OlderArchivePasswordIsNotLostWhenTheKeychainRefusesIt)
{
    auto legacy = std::make_shared<LegacyServer>();
    legacy->uuid = QStringLiteral("11111111-2222-3333-4444-555555555555");
    legacy->host = QStringLiteral("oldnas");
    legacy->user = QStringLiteral("joe");
    legacy->password = QStringLiteral("KeepMe");
    storeRaw(foundation::KeyedArchiver::archivedDataWithRootObject(
        QVariant(QVariantList{QVariant::fromValue(foundation::CodingPtr(legacy))})));
    reload();

    // Broken after the reload, so the list already holds the old password in memory when the
    // keychain stops taking writes.
    breakKeychain();
    // The new server has no user and no password, so the old record's password is the one this
    // save has to place. The keychain refuses it, and the archive must then go on holding it, or
    // it would be lost at the next restart.
    store().addServerWithType(100, QStringLiteral("new"), QString(), QString(), QString());
    EXPECT_TRUE(storedData().contains("KeepMe")); // still only where it was

    repairKeychain();
    // Starts with a fresh keychain object, so nothing remembered from the failed write plays a
    // part in the second attempt.
    Keychain::resetShared();
    store().save();
    EXPECT_FALSE(storedData().contains("KeepMe"));
    reload();
    EXPECT_EQ(store().serverWithUUID(legacy->uuid)->password(), QStringLiteral("KeepMe"));
}

TEST_F(CustomServersListTest, DamagedStoredDataGivesEmptyListUntilNextSaveReplacesIt)
{
    // Each value fails at a different step: bytes with no archive header, a header followed by
    // junk, a value that isn't bytes, and a readable archive with the wrong root. The length 18
    // counts 8 characters of header, 2 control bytes, 7 letters and the closing zero byte.
    const QList<QVariant> damaged = {
        QVariant(QByteArray("not an archive at all")),
        QVariant(QByteArray("bplist00\x01\x02garbage", 18)),
        QVariant(QStringLiteral("a string, not data")),
        // A valid archive whose root is not a list.
        QVariant(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("root")))),
    };
    for (const QVariant& value : damaged) {
        SCOPED_TRACE(value.toString().toStdString());
        storeRaw(value);
        reload();
        EXPECT_TRUE(store().servers().isEmpty());
        // Left alone until a change is written.
        EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(KDCustomServersList::userDefaultsKey()), value);

        // The list must remain usable after a failed load; this add replaces the damaged value,
        // and the reload proves that the replacement can be read.
        store().addServerWithType(100, QStringLiteral("fresh"), QString(), QString(), QString());
        reload();
        ASSERT_EQ(store().servers().size(), 1);
        EXPECT_EQ(store().servers().at(0)->host(), QStringLiteral("fresh"));
        store().deleteServerWithUUID(store().servers().at(0)->uuid());
    }
}

TEST_F(CustomServersListTest, ListSurvivesRestartInOrder)
{
    // The hosts are in neither rising nor falling order, so sorting on save or load would be
    // noticed. The upper-case names differ from the hosts, which shows up the two fields being
    // swapped.
    for (const QString& host : {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")})
        store().addServerWithType(100, host, host.toUpper(), QString(), QString());
    // This copy keeps the old records alive through the reload, so both generations can be
    // compared.
    const QList<KDCustomServerPtr> before = store().servers();
    reload();
    const QList<KDCustomServerPtr> after = store().servers();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after.at(i)->uuid(), before.at(i)->uuid());
        EXPECT_EQ(after.at(i)->host(), before.at(i)->host());
        EXPECT_EQ(after.at(i)->name(), before.at(i)->name());
        // Null must come back as null; an absent user or password may not turn into an empty
        // string on its way through the archive.
        EXPECT_TRUE(after.at(i)->user().isNull());
        EXPECT_TRUE(after.at(i)->password().isNull());
    }
}

} // namespace
