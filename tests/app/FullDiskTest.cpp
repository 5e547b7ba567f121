// The real program on a home that lives on a small disk (a 16 MiB tmpfs) that
// fills up while it runs. The program is started headless with the test's UI
// driver (support/DrivenProgram.h), which clicks its screens as a user would.
//
// With the disk full the user adds a favourite from a row and an FTP server
// with a password; then space comes back and nobody changes anything more.
// What was changed while the disk was full must be on the disk at the next
// start (the settings and the secrets file are written again by themselves:
// while the program runs, or else at quit), what the home held before must
// stay, and the user is told once, at the first failed save, what cannot be
// saved and why (full-disk-alert.png in the screenshots folder, see
// support/Screenshots.h).
//
// A quit from the window while those saves still fail asks first, naming what
// is not saved and why (unsaved-quit-alert.png): "Try Again" with the disk
// still full asks again, and with room again saves everything and quits;
// "Quit Anyway" quits, and so does SIGTERM, each with a log line naming what
// was not saved.
#include "StoredHome.h"

#include "platform/security/KeychainFileStore.h"
#include "support/DrivenProgram.h"
#include "support/FullDisk.h"

#include <QTest>

#include <signal.h>

#include <gtest/gtest.h>

using namespace storedhome;

namespace {

constexpr qint64 kDiskBytes = 16 * 1024 * 1024;

const QString kFullDiskAlert = QStringLiteral("Vantroc cannot save its settings: No space left on device");
const QString kUnsavedAtQuit = QStringLiteral(
    "Vantroc has not saved its settings and its passwords (No space left on device). If you quit now, what was "
    "changed since the last save is lost.");
const QByteArray kQuitLogged = "[KDUnsavedQuitAlert] quitting without saving its settings and its passwords:";

// A program on a full disk after the user added a favourite and a server with
// a password; the first failure's alert has been seen and closed.
class ChangedOnAFullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        VT_SKIP_WITHOUT_FULL_DISK(disk);
        home = disk.path(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        populate(home);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(program.start(home)) << "the program did not load the UI driver\n" << program.log().toStdString();
        ASSERT_EQ(program.run({"wait", "Servers"}), "ok") << program.log().toStdString();

        ASSERT_TRUE(disk.fill());
        addFavourite(program, QStringLiteral("mid.bin"));
        if (HasFatalFailure())
            return;
        ASSERT_EQ(program.run({"wait", kFullDiskAlert}), "ok") << program.log().toStdString();
        EXPECT_TRUE(program.screenshot(QStringLiteral("full-disk-alert.png")));
        ASSERT_EQ(program.run({"click", "OK"}), "ok");
        ASSERT_EQ(program.run({"click", "OK"}), "ok");
        addServer(program);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(program.log().contains("[Keychain] Cannot write")) << program.log().toStdString();
    }

    // Ends the program by SIGTERM; true once it has ended.
    bool terminate()
    {
        return ::kill(pid_t(program.process().processId()), SIGTERM) == 0 && program.waitForEnd();
    }
    void expectCleanEnd()
    {
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.log().toStdString();
        EXPECT_EQ(program.process().exitCode(), 0) << program.log().toStdString();
    }

    testsupport::FullDisk disk{kDiskBytes};
    QString home;
    testsupport::DrivenProgram program;
};

enum class Quit { AfterAWhile, AtOnce };

class FullDiskApp : public ChangedOnAFullDisk, public ::testing::WithParamInterface<Quit> {};

TEST_P(FullDiskApp, ChangesMadeWhileTheDiskIsFullAreOnTheDiskAtTheNextStartAndTheUserIsToldOnce)
{
    // Room again; nothing more is changed.
    disk.release();
    if (GetParam() == Quit::AfterAWhile) {
        // Saved while the program runs: both files change by themselves.
        const QString preferences = preferencesFile(home);
        const QString secrets = security::KeychainFileStore::folderIn(home + "/Library") + "/secrets.json";
        const QByteArray preferencesBefore = contents(preferences);
        const QByteArray secretsBefore = contents(secrets);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return contents(preferences) != preferencesBefore && contents(secrets) != secretsBefore; }, 20000))
            << program.log().toStdString();
    }
    ASSERT_TRUE(terminate()) << program.log().toStdString();
    expectCleanEnd();
    const QByteArray log = program.log();
    EXPECT_EQ(log.count(("[KDSaveFailureAlert] " + kFullDiskAlert).toUtf8()), 1) << log.toStdString();
    EXPECT_EQ(log.count("[KDSaveFailureAlert]"), 1) << "one alert for the whole time the disk was full";
    EXPECT_FALSE(log.contains("[KDUnsavedQuitAlert]")) << "everything was saved by the end";

    const Stored stored = storedIn(home);
    EXPECT_EQ(stored.favourites, QStringList {"mid.bin"}) << stored.favourites.join(", ").toStdString();
    ASSERT_TRUE(stored.server) << "the server is not stored";
    EXPECT_EQ(stored.server->host(), QStringLiteral("127.0.0.1:2121"));
    EXPECT_EQ(stored.server->user(), QStringLiteral("viewer"));
    EXPECT_EQ(stored.password, kServerPassword) << "the server is stored without its password";
    EXPECT_EQ(stored.earlierSetting, QStringLiteral("kept"));
    EXPECT_EQ(stored.earlierSecret, QStringLiteral("earlier secret"));
}

INSTANTIATE_TEST_SUITE_P(Quits, FullDiskApp, ::testing::Values(Quit::AfterAWhile, Quit::AtOnce),
                         [](const ::testing::TestParamInfo<Quit>& info) {
                             return std::string(info.param == Quit::AfterAWhile ? "AfterAWhile" : "AtOnce");
                         });

TEST_F(ChangedOnAFullDisk, AQuitFromTheWindowAsksAndTryAgainSavesEverythingOnceThereIsRoom)
{
    ASSERT_EQ(program.run({"close"}), "ok");
    ASSERT_EQ(program.run({"wait", "Quit Anyway"}), "ok") << program.log().toStdString();
    EXPECT_TRUE(readable(program.shownTexts()).contains(kUnsavedAtQuit)) << program.shownTexts().toStdString();
    EXPECT_TRUE(program.screenshot(QStringLiteral("unsaved-quit-alert.png")));

    // Still full: asked again, and the program runs on.
    ASSERT_EQ(program.run({"click", "Try Again"}), "ok");
    ASSERT_EQ(program.run({"wait", "Quit Anyway"}), "ok") << program.log().toStdString();
    EXPECT_EQ(program.process().state(), QProcess::Running);
    // A second close while it asks asks nothing more.
    ASSERT_EQ(program.run({"close"}), "ok");
    ASSERT_EQ(program.run({"wait", "Quit Anyway"}), "ok");

    disk.release();
    ASSERT_EQ(program.run({"click", "Try Again"}), "ok");
    ASSERT_TRUE(program.waitForEnd()) << program.log().toStdString();
    expectCleanEnd();
    const QByteArray log = program.log();
    EXPECT_EQ(log.count("[KDUnsavedQuitAlert] Vantroc has not saved"), 2) << log.toStdString();
    EXPECT_FALSE(log.contains("[KDUnsavedQuitAlert] quitting without saving")) << log.toStdString();

    const Stored stored = storedIn(home);
    EXPECT_EQ(stored.favourites, QStringList {"mid.bin"});
    EXPECT_EQ(stored.password, kServerPassword);
    EXPECT_EQ(stored.earlierSetting, QStringLiteral("kept"));
}

enum class End { QuitAnyway, Sigterm };

class QuitWhileUnsaved : public ChangedOnAFullDisk, public ::testing::WithParamInterface<End> {};

TEST_P(QuitWhileUnsaved, QuitsAndLogsWhatWasNotSaved)
{
    if (GetParam() == End::QuitAnyway) {
        ASSERT_EQ(program.run({"close"}), "ok");
        ASSERT_EQ(program.run({"click", "Quit Anyway"}), "ok") << program.log().toStdString();
        ASSERT_TRUE(program.waitForEnd()) << program.log().toStdString();
    } else {
        ASSERT_TRUE(terminate()) << program.log().toStdString();
    }
    expectCleanEnd();
    const QByteArray log = program.log();
    EXPECT_EQ(log.count(kQuitLogged), 1) << log.toStdString();
    EXPECT_EQ(log.count("[KDUnsavedQuitAlert] Vantroc has not saved"), GetParam() == End::QuitAnyway ? 1 : 0)
        << "a quit by signal asks nobody";

    // What was there before stays; what the user chose to give up is not there.
    const Stored stored = storedIn(home);
    EXPECT_TRUE(stored.favourites.isEmpty());
    EXPECT_EQ(stored.earlierSetting, QStringLiteral("kept"));
    EXPECT_EQ(stored.earlierSecret, QStringLiteral("earlier secret"));
}

INSTANTIATE_TEST_SUITE_P(Ends, QuitWhileUnsaved, ::testing::Values(End::QuitAnyway, End::Sigterm),
                         [](const ::testing::TestParamInfo<End>& info) {
                             return std::string(info.param == End::QuitAnyway ? "QuitAnyway" : "Sigterm");
                         });

} // namespace
