/*
 * Checks the store that keeps secrets in secrets.json below the library folder, through
 * Keychain::shared() and, for full disks, through KeychainFileStore itself. The shared keychain
 * outlives a single test, so the fixture resets it before and after; within a test a reset forces
 * the next access to load the file again, which tells what was stored from what is merely in
 * memory. Damaged files are reported through SetAsideFiles, whose take() hands over the entries
 * and empties the list, so tests call it first to drop old ones. A null string stands for an
 * absent secret, and a separate flag for a failed read.
 */
#include "platform/foundation/AppHome.h"
#include "platform/foundation/SetAsideFiles.h"
#include "platform/security/Keychain.h"
#include "platform/security/KeychainFileStore.h"
#include "support/FullDisk.h"
#include "support/TestHome.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using security::Keychain;

namespace {

class KeychainFileStoreTest : public ::testing::Test {
protected:
    // Runs after the member home is constructed, so the next shared keychain opens in the test's
    // home and not in an earlier one.
    void SetUp() override { Keychain::resetShared(); }
    // Runs while home still exists, so no keychain bound to it is left for the next test.
    void TearDown() override { Keychain::resetShared(); }

    // Worked out anew at each call, since the home can change within a test.
    static QString folder() { return security::KeychainFileStore::folderIn(foundation::AppHome::libraryPath()); }
    static QString filePath() { return folder() + QStringLiteral("/secrets.json"); }

    // Puts bytes into place behind the keychain's back, so it has to run before the keychain loads
    // the file. It returns nothing because ASSERT_TRUE needs a void function; a failure in it ends
    // this helper but not the calling test.
    static void writeRaw(const QByteArray& bytes)
    {
        QDir().mkpath(folder());
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    testsupport::TestHome home;
};

TEST_F(KeychainFileStoreTest, TestsUseTheFileStore)
{
    // The other tests of this fixture depend on this: with another store behind the keychain,
    // looking at secrets.json would prove nothing.
    EXPECT_TRUE(Keychain::shared().usesFileStore());
}

TEST_F(KeychainFileStoreTest, SetReadOverwriteAndDelete)
{
    Keychain& keychain = Keychain::shared();
    EXPECT_TRUE(keychain.password(QStringLiteral("svc"), QStringLiteral("acc")).isNull());

    ASSERT_TRUE(keychain.setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("s3cret")));
    EXPECT_EQ(keychain.password(QStringLiteral("svc"), QStringLiteral("acc")), QStringLiteral("s3cret"));

    // Replaces the first value, with a letter outside ASCII, quotes and a line break that the JSON
    // has to escape and restore.
    ASSERT_TRUE(keychain.setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("änother \"one\"\n")));
    EXPECT_EQ(keychain.password(QStringLiteral("svc"), QStringLiteral("acc")), QStringLiteral("änother \"one\"\n"));

    EXPECT_TRUE(keychain.deletePassword(QStringLiteral("svc"), QStringLiteral("acc")));
    EXPECT_TRUE(keychain.password(QStringLiteral("svc"), QStringLiteral("acc")).isNull());
    // Deleting what is not there is not a failure.
    EXPECT_TRUE(keychain.deletePassword(QStringLiteral("svc"), QStringLiteral("acc")));
    EXPECT_TRUE(keychain.deletePassword(QStringLiteral("never"), QStringLiteral("stored")));
}

TEST_F(KeychainFileStoreTest, EmptySecretIsStoredNotAbsent)
{
    Keychain& keychain = Keychain::shared();
    // A null string goes in and an empty one that is not null comes out, since null is kept for
    // "no such secret".
    ASSERT_TRUE(keychain.setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QString()));
    const QString read = keychain.password(QStringLiteral("svc"), QStringLiteral("acc"));
    EXPECT_FALSE(read.isNull());
    EXPECT_TRUE(read.isEmpty());
}

TEST_F(KeychainFileStoreTest, ServicesAndAccountsAreKeptApart)
{
    Keychain& keychain = Keychain::shared();
    ASSERT_TRUE(keychain.setPassword(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("A-x")));
    ASSERT_TRUE(keychain.setPassword(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("A-y")));
    ASSERT_TRUE(keychain.setPassword(QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("B-x")));
    // Names that would collide if service and account were simply joined.
    ASSERT_TRUE(keychain.setPassword(QStringLiteral("A:x"), QStringLiteral(""), QStringLiteral("joined")));

    EXPECT_EQ(keychain.password(QStringLiteral("A"), QStringLiteral("x")), QStringLiteral("A-x"));
    EXPECT_EQ(keychain.password(QStringLiteral("A"), QStringLiteral("y")), QStringLiteral("A-y"));
    EXPECT_EQ(keychain.password(QStringLiteral("B"), QStringLiteral("x")), QStringLiteral("B-x"));
    EXPECT_TRUE(keychain.password(QStringLiteral("B"), QStringLiteral("y")).isNull());
    EXPECT_TRUE(keychain.password(QStringLiteral("a"), QStringLiteral("x")).isNull()); // names are case-sensitive

    // Deleting one pair must leave alone the pairs that share its service or its account, as the
    // lines below check.
    ASSERT_TRUE(keychain.deletePassword(QStringLiteral("A"), QStringLiteral("x")));
    EXPECT_TRUE(keychain.password(QStringLiteral("A"), QStringLiteral("x")).isNull());
    EXPECT_EQ(keychain.password(QStringLiteral("A"), QStringLiteral("y")), QStringLiteral("A-y"));
    EXPECT_EQ(keychain.password(QStringLiteral("B"), QStringLiteral("x")), QStringLiteral("B-x"));
    EXPECT_EQ(keychain.password(QStringLiteral("A:x"), QStringLiteral("")), QStringLiteral("joined"));
}

TEST_F(KeychainFileStoreTest, FileAndFolderAreReadableByTheUserAlone)
{
    ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("pw")));
    // Qt reports the owner's rights a second time in bits of their own (0x7000); the mask drops
    // those so that the comparison holds.
    EXPECT_EQ(QFileInfo(filePath()).permissions() & 0x0777 /* user, group, other bits */,
              QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The folder also needs the execute bit, without which the files in it could not be reached.
    EXPECT_EQ(QFileInfo(folder()).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

    // A file left with wider permissions is narrowed at the next write.
    QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther);
    // Goes through a file that already exists, so the narrow rights must be set at each write and
    // not just on creation.
    ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("pw2")));
    EXPECT_EQ(QFileInfo(filePath()).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(KeychainFileStoreTest, SecretsSurviveAReload)
{
    ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("one"), QStringLiteral("1")));
    ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("two"), QStringLiteral("2")));
    ASSERT_TRUE(Keychain::shared().deletePassword(QStringLiteral("svc"), QStringLiteral("one")));
    // From here on the answers come from the file, which shows that the deletion was stored as
    // well as the two writes.
    Keychain::resetShared();
    EXPECT_TRUE(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("one")).isNull());
    EXPECT_EQ(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("two")), QStringLiteral("2"));
}

TEST_F(KeychainFileStoreTest, StoreFollowsTheHomeAfterReset)
{
    ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("here")));
    {
        testsupport::TestHome other;
        // The reset has to follow the change of home; the keychain opened next then looks into the
        // other, empty one.
        Keychain::resetShared();
        EXPECT_TRUE(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc")).isNull());
        // Drops the keychain bound to the other home before that home goes, so the check after the
        // block opens the first one again.
        Keychain::resetShared();
    }
    EXPECT_EQ(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc")), QStringLiteral("here"));
}

TEST_F(KeychainFileStoreTest, DamagedFileFailsReadsAndIsMovedAsideBeforeTheNextChange)
{
    // Five ways to be damaged: binary bytes, JSON cut short, a list at the top, items that are an
    // object instead of a list, and an empty file. The first gives its length, 12, because the
    // constructor would otherwise stop at the leading zero byte.
    const QList<QByteArray> damaged = {
        QByteArray("\x00\xff garbage \x01", 12),
        QByteArray("{\"items\": [{\"service\": \"svc\", \"account\": \"acc\", \"secret\": \"tr"), // cut short
        QByteArray("[1, 2, 3]"),
        QByteArray("{\"items\": {\"service\": \"svc\"}}"),
        QByteArray(""),
    };
    // Either change (a write or a deletion) keeps the damaged file.
    for (const bool byDeletion : {false, true}) {
        for (const QByteArray& bytes : damaged) {
            SCOPED_TRACE(bytes.toStdString() + (byDeletion ? " (deletion)" : " (write)"));
            // Clears away the copy set aside in the round before, or the count of one below would
            // be wrong from the second round on.
            QDir(folder()).removeRecursively();
            Keychain::resetShared();
            writeRaw(bytes);
            Keychain& keychain = Keychain::shared();
            bool failed = false;
            EXPECT_TRUE(keychain.password(QStringLiteral("svc"), QStringLiteral("acc"), &failed).isNull());
            // Both an absent secret and a damaged file give a null string, so the flag is what
            // tells them apart.
            EXPECT_TRUE(failed) << "a damaged file is not the same as no secret";

            if (byDeletion)
                ASSERT_TRUE(keychain.deletePassword(QStringLiteral("svc"), QStringLiteral("acc")));
            else
                ASSERT_TRUE(keychain.setPassword(QStringLiteral("svc"), QStringLiteral("new"), QStringLiteral("fresh")));

            const QStringList aside =
                QDir(folder()).entryList({QStringLiteral("secrets.json.damaged-*")}, QDir::Files | QDir::Hidden);
            // One copy, not two: loading the damaged file and then changing it must not both leave
            // one behind.
            ASSERT_EQ(aside.size(), 1);
            const QString asidePath = folder() + QLatin1Char('/') + aside.first();
            QFile kept(asidePath);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), bytes);
            // The damaged file was written with default rights; what is set aside may still hold
            // secrets and so must be as private as the store.
            EXPECT_EQ(QFileInfo(asidePath).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

            // Preset to the wrong value, so the check below shows that the call clears the flag
            // itself.
            failed = true;
            EXPECT_TRUE(keychain.password(QStringLiteral("svc"), QStringLiteral("acc"), &failed).isNull());
            EXPECT_FALSE(failed);
            Keychain::resetShared();
            // After a write the new secret is found on reload, so isNull() is false like
            // byDeletion; after a deletion nothing was ever stored under "new", so both are true.
            EXPECT_EQ(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("new")).isNull(), byDeletion);
        }
    }
}

// The damaged file is copied aside when it is loaded and the user told once;
// it stays in place (reads fail) until the next change, which starts a new
// file without a second copy or a second word. A file that cannot be read at
// all cannot be copied: it is told as left in place, and moved aside by the
// next change.
TEST_F(KeychainFileStoreTest, ADamagedFileIsCopiedAsideAndToldOnceAtLoad)
{
    using foundation::SetAsideFiles;
    const QByteArray damaged("{\"items\": [{\"service\": \"svc\", \"acc");
    writeRaw(damaged);
    // Drops entries that earlier tests may have left, so the count below is that of this load.
    SetAsideFiles::take();
    bool failed = false;
    EXPECT_TRUE(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc"), &failed).isNull());
    EXPECT_TRUE(failed);
    const QList<SetAsideFiles::Entry> told = SetAsideFiles::take();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].kind, SetAsideFiles::Kind::Copied);
    // The entry names the file where it still lies, while its target is the copy beside it, with
    // ".damaged-" and a further part added to the name.
    EXPECT_EQ(told[0].file, filePath());
    EXPECT_EQ(told[0].reason, QStringLiteral("not a secrets file"));
    EXPECT_EQ(told[0].what, QStringLiteral("saved passwords"));
    EXPECT_TRUE(told[0].target.startsWith(filePath() + QStringLiteral(".damaged-"))) << told[0].target.toStdString();
    // Lists the folder anew at each call, so the same check can be made before and after the next
    // change.
    const auto copies = [] {
        return QDir(folder()).entryList({QStringLiteral("secrets.json.damaged-*")}, QDir::Files | QDir::Hidden);
    };
    ASSERT_EQ(copies(), QStringList{QFileInfo(told[0].target).fileName()});
    QFile copy(told[0].target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy has to match byte for byte, as after the next change it is what remains of the old
    // content.
    EXPECT_EQ(copy.readAll(), damaged);
    EXPECT_EQ(QFileInfo(told[0].target).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

    // A later load finds the copy: nothing more is copied or told.
    Keychain::resetShared();
    EXPECT_TRUE(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc"), &failed).isNull());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(SetAsideFiles::take().isEmpty());

    // The next change starts a new file; the copy is what is kept.
    ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("new"), QStringLiteral("fresh")));
    // The user was told at load; starting the new file is not worth a second word.
    EXPECT_TRUE(SetAsideFiles::take().isEmpty());
    EXPECT_EQ(copies().size(), 1);
    Keychain::resetShared();
    EXPECT_EQ(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("new"), &failed), QStringLiteral("fresh"));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(SetAsideFiles::take().isEmpty());
}

TEST_F(KeychainFileStoreTest, AnUnreadableFileIsToldAsLeftInPlaceThenMovedAsideByTheNextChange)
{
    writeRaw("{\"items\": []}");
    // The superuser may read a file whatever its permission bits say, so the part that counts on a
    // refused read runs as an ordinary user, who first needs to own the home.
    ASSERT_TRUE(testsupport::giveToUnprivilegedUser(home.path()));
    testsupport::runUnprivileged([&] {
        using foundation::SetAsideFiles;
        ASSERT_TRUE(QFile::setPermissions(filePath(), QFileDevice::Permissions()));
        // Both lines come before the first access: the old entries go, and the keychain has to
        // load the file that has just lost its rights.
        SetAsideFiles::take();
        Keychain::resetShared();
        bool failed = false;
        // The password itself does not matter here; the load it sets off and the flag do.
        Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc"), &failed);
        EXPECT_TRUE(failed);
        QList<SetAsideFiles::Entry> told = SetAsideFiles::take();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].kind, SetAsideFiles::Kind::LeftInPlace);
        EXPECT_EQ(told[0].file, filePath());
        // Nothing was set aside yet, so there is no path to tell.
        EXPECT_TRUE(told[0].target.isEmpty());
        // Moving a file takes rights on its folder, not on the file, so a file that cannot be
        // copied can still be moved out of the way.
        ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("pw")));
        told = SetAsideFiles::take();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].kind, SetAsideFiles::Kind::Moved);
        // The system's own text for the refused read is handed on as the reason.
        EXPECT_EQ(told[0].reason, QStringLiteral("Permission denied"));
        EXPECT_TRUE(QFileInfo(told[0].target).isFile());
    });
}

TEST_F(KeychainFileStoreTest, AbsentSecretIsNotAFailedRead)
{
    // Starts as true so that the check shows the flag being cleared even when there is nothing to
    // find.
    bool failed = true;
    EXPECT_TRUE(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc"), &failed).isNull());
    EXPECT_FALSE(failed);
    ASSERT_TRUE(Keychain::shared().setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("pw")));
    failed = true;
    EXPECT_EQ(Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc"), &failed), QStringLiteral("pw"));
    EXPECT_FALSE(failed);
}

TEST_F(KeychainFileStoreTest, DamagedEntriesAreDroppedOthersStay)
{
    // The file as a whole is well formed, so it loads. One entry is good; the others have a number
    // for a secret, no account or secret, or are no object at all.
    writeRaw(R"({"items": [
        {"service": "svc", "account": "good", "secret": "kept"},
        {"service": "svc", "account": "bad", "secret": 42},
        {"service": "svc"},
        "not an object"
    ]})");
    Keychain& keychain = Keychain::shared();
    EXPECT_EQ(keychain.password(QStringLiteral("svc"), QStringLiteral("good")), QStringLiteral("kept"));
    EXPECT_TRUE(keychain.password(QStringLiteral("svc"), QStringLiteral("bad")).isNull());
}

TEST_F(KeychainFileStoreTest, FailedWriteIsReportedAndChangesNothing)
{
    Keychain& keychain = Keychain::shared();
    ASSERT_TRUE(keychain.setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("old")));
    // Replace the folder by a plain file: nothing can be written any more.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    // A plain file where the folder should be stops both making the folder and writing into it,
    // even for a superuser, whom permission bits would not stop.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_FALSE(keychain.setPassword(QStringLiteral("svc"), QStringLiteral("acc"), QStringLiteral("new")));
    // The file that held this value was deleted above, so it comes from memory: a write that fails
    // must not leave the new value there.
    EXPECT_EQ(keychain.password(QStringLiteral("svc"), QStringLiteral("acc")), QStringLiteral("old"));
    // The same holds for deletions: false is returned and the secret can still be read.
    EXPECT_FALSE(keychain.deletePassword(QStringLiteral("svc"), QStringLiteral("acc")));
    EXPECT_EQ(keychain.password(QStringLiteral("svc"), QStringLiteral("acc")), QStringLiteral("old"));
}

TEST(KeychainFileStoreFullDisk, AChangeOnAFullDiskKeepsEverySecret)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString folder = disk.path(QStringLiteral("Keychain"));
    {
        // This store ends with the block; the one tested below loads its secrets from the file.
        security::KeychainFileStore store(folder);
        for (const char* account : {"smb", "ftp", "dropbox"})
            ASSERT_TRUE(store.setPassword(QStringLiteral("svc"), QLatin1String(account), QStringLiteral("secret")));
    }
    const QString file = folder + QStringLiteral("/secrets.json");
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Taken before the disk is filled, to compare the file byte for byte after the failed changes.
    const QByteArray before = in.readAll();
    in.close();
    ASSERT_TRUE(disk.fill());

    security::KeychainFileStore store(folder);
    EXPECT_FALSE(store.setPassword(QStringLiteral("svc"), QStringLiteral("gdrive"), QStringLiteral("new")));
    // Deleting makes the content shorter but still has to write a file, so it fails on a full disk
    // as well.
    EXPECT_FALSE(store.deletePassword(QStringLiteral("svc"), QStringLiteral("smb")));
    // Opened again by path, so a file put in place of the old one would be seen too.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), before);
    // The failed deletion leaves the secret readable, and the failed write below leaves none, so
    // memory agrees with the file.
    EXPECT_EQ(store.password(QStringLiteral("svc"), QStringLiteral("smb")), QStringLiteral("secret"));
    EXPECT_TRUE(store.password(QStringLiteral("svc"), QStringLiteral("gdrive")).isNull());

    // The disk is still full; loading needs no room, and this store knows nothing but what the
    // file holds.
    security::KeychainFileStore reloaded(folder);
    for (const char* account : {"smb", "ftp", "dropbox"})
        EXPECT_EQ(reloaded.password(QStringLiteral("svc"), QLatin1String(account)), QStringLiteral("secret")) << account;
}

// A change made while the disk is full is not read back as stored, but it
// is not lost: once there is room it reaches the file by itself, on top of
// the secrets stored before, with nothing else changed or asked.
TEST(KeychainFileStoreFullDisk, AChangeMadeOnAFullDiskLandsByItselfOnceThereIsRoom)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString folder = disk.path(QStringLiteral("Keychain"));
    security::KeychainFileStore store(folder);
    // One secret is to stay untouched and one is to be deleted later, so both kinds of pending
    // change meet stored content.
    ASSERT_TRUE(store.setPassword(QStringLiteral("svc"), QStringLiteral("smb"), QStringLiteral("kept")));
    ASSERT_TRUE(store.setPassword(QStringLiteral("svc"), QStringLiteral("gone"), QStringLiteral("old")));
    ASSERT_TRUE(disk.fill());

    EXPECT_FALSE(store.setPassword(QStringLiteral("svc"), QStringLiteral("ftp"), QStringLiteral("new")));
    EXPECT_FALSE(store.deletePassword(QStringLiteral("svc"), QStringLiteral("gone")));
    // Until they reach the file, the pending changes do not show: the new secret reads as absent
    // and the deleted one still has its old value.
    EXPECT_TRUE(store.password(QStringLiteral("svc"), QStringLiteral("ftp")).isNull());
    EXPECT_EQ(store.password(QStringLiteral("svc"), QStringLiteral("gone")), QStringLiteral("old"));

    disk.release();
    // Opens a new store at each poll, so it sees just the file. The store with the pending changes
    // is not called, which would blur whether it wrote by itself.
    const auto landed = [&] {
        return security::KeychainFileStore(folder).password(QStringLiteral("svc"), QStringLiteral("ftp"))
            == QStringLiteral("new");
    };
    // Runs the event loop while it waits, for up to 15 seconds.
    EXPECT_TRUE(QTest::qWaitFor(landed, 15000));
    security::KeychainFileStore reloaded(folder);
    EXPECT_EQ(reloaded.password(QStringLiteral("svc"), QStringLiteral("smb")), QStringLiteral("kept"));
    // The wait looks for the new secret alone, so the deletion has to be in the file by the time
    // that one shows up.
    EXPECT_TRUE(reloaded.password(QStringLiteral("svc"), QStringLiteral("gone")).isNull());
    // The store that held the change back now reports it as stored too.
    EXPECT_EQ(store.password(QStringLiteral("svc"), QStringLiteral("ftp")), QStringLiteral("new"));
}

} // namespace
