// The real program on a home that lives on a small disk (a 16 MiB tmpfs) that
// fills up while it runs. The program is started headless with the test's UI
// driver (tests/tools/ui_driver), which clicks its screens as a user would:
// with the disk full the user adds a favourite from a row and an FTP server
// with a password; then space comes back and nobody changes anything more.
// What was changed while the disk was full must be on the disk at the next
// start (the settings and the secrets file are written again by themselves:
// while the program runs, or else at quit), what the home held before must
// stay, and the user is told once, at the first failed save, what cannot be
// saved and why. The alert is saved as a picture (full-disk-alert.png in the
// screenshots folder, see support/Screenshots.h).
#include "access/KDCustomServer.h"
#include "access/KDCustomServersList.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/security/KeychainFileStore.h"
#include "support/FullDisk.h"
#include "support/TestPaths.h"
#include "support/UiDriverClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

#include <signal.h>

#include <gtest/gtest.h>

namespace {

constexpr int kWait = 60000;
constexpr qint64 kDiskBytes = 16 * 1024 * 1024;

const QString kFullDiskAlert = QStringLiteral("Vantroc cannot save its settings: No space left on device");
const QString kServerName = QStringLiteral("Full disk FTP");
const QString kServerPassword = QStringLiteral("s3cret-while-full");

bool writeFile(const QString& path, const QByteArray& data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QString screenshotsFolder()
{
    const QString named = qEnvironmentVariable("VANTROC_TEST_SCREENSHOTS");
    return named.isEmpty() ? QDir::temp().filePath(QStringLiteral("vantroc-screenshots")) : named;
}

// The stores of this process read `home`, as the next start of the program does.
class InHome {
public:
    explicit InHome(const QString& home)
        : m_previous(foundation::AppHome::path())
    {
        foundation::AppHome::setPath(home);
        reset();
    }
    ~InHome()
    {
        reset();
        foundation::AppHome::setPath(m_previous);
    }
    InHome(const InHome&) = delete;
    InHome& operator=(const InHome&) = delete;

private:
    static void reset()
    {
        KDFavorites::resetShared();
        KDCustomServersList::resetShared();
        security::Keychain::resetShared();
        foundation::UserDefaults::resetStandardUserDefaults();
    }
    QString m_previous;
};

// What an earlier run left in the home: a setting and a stored secret.
void populate(const QString& home)
{
    InHome in(home);
    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral("kept"), QStringLiteral("EarlierSetting"));
    ASSERT_TRUE(foundation::UserDefaults::standardUserDefaults().synchronize());
    ASSERT_TRUE(security::Keychain::shared().setPassword(QStringLiteral("Earlier"), QStringLiteral("account"),
                                                         QStringLiteral("earlier secret")));
}

struct Stored {
    QStringList favourites;
    KDCustomServerPtr server; // the one named kServerName
    QString password;         // its password in the keychain
    QString earlierSetting;
    QString earlierSecret;
};

Stored storedIn(const QString& home)
{
    InHome in(home);
    Stored stored;
    for (const KDMediaInfoPtr& info : KDFavorites::shared().favorites())
        stored.favourites << info->filename();
    for (const KDCustomServerPtr& server : KDCustomServersList::shared().servers()) {
        if (server->name() == kServerName)
            stored.server = server;
    }
    security::Keychain& keychain = security::Keychain::shared();
    if (stored.server)
        stored.password = keychain.password(KDCustomServersList::keychainService(), stored.server->uuid());
    stored.earlierSetting = foundation::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("EarlierSetting"));
    stored.earlierSecret = keychain.password(QStringLiteral("Earlier"), QStringLiteral("account"));
    return stored;
}

enum class Quit { AfterAWhile, AtOnce };

class FullDiskApp : public ::testing::TestWithParam<Quit> {};

TEST_P(FullDiskApp, ChangesMadeWhileTheDiskIsFullAreOnTheDiskAtTheNextStartAndTheUserIsToldOnce)
{
    testsupport::FullDisk disk(kDiskBytes);
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString home = disk.path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    for (const char* name : {"first.bin", "mid.bin", "zlast.bin"})
        ASSERT_TRUE(writeFile(home + "/Documents/" + QLatin1String(name), QByteArray(256 * 1024, 'v')));
    populate(home);
    if (HasFatalFailure())
        return;

    QTemporaryDir outside; // the driver's socket, off the small disk
    testsupport::UiDriverClient driver;
    ASSERT_TRUE(driver.listen(outside.filePath(QStringLiteral("driver"))));
    QProcess program;
    QProcessEnvironment env = driver.programEnvironment(home);
    env.insert("VANTROC_KEYCHAIN", "file");
    program.setProcessEnvironment(env);
    QByteArray log;
    const auto readLog = [&] {
        log += program.readAllStandardError();
        return log;
    };
    program.start(testpaths::binary(), {});
    ASSERT_TRUE(program.waitForStarted(kWait));
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kWait);
        }
    });
    ASSERT_TRUE(driver.waitForProgram([&] { return program.state() != QProcess::Running; }))
        << "the program did not load the UI driver\n" << readLog().toStdString();
    ASSERT_EQ(driver.run({"wait", "Servers"}), "ok") << readLog().toStdString();

    ASSERT_TRUE(disk.fill());

    // A favourite, from the row's commands.
    ASSERT_EQ(driver.run({"click", "Videos"}), "ok");
    ASSERT_EQ(driver.run({"rightclick", "mid.bin"}), "ok");
    ASSERT_EQ(driver.run({"click", "Add to Favorites"}), "ok");
    ASSERT_EQ(driver.run({"wait", "'mid.bin' added"}), "ok");
    ASSERT_EQ(driver.run({"wait", kFullDiskAlert}), "ok") << readLog().toStdString();
    ASSERT_TRUE(QDir().mkpath(screenshotsFolder()));
    const QString shot = QDir(screenshotsFolder()).filePath(QStringLiteral("full-disk-alert.png"));
    ASSERT_EQ(driver.run({"shot", shot}), "ok");
    std::printf("SCREENSHOT=%s\n", qPrintable(shot));
    std::fflush(stdout);
    ASSERT_EQ(driver.run({"click", "OK"}), "ok");
    ASSERT_EQ(driver.run({"click", "OK"}), "ok");

    // An FTP server with a password, from the servers screen's form.
    ASSERT_EQ(driver.run({"click", "Home"}), "ok");
    ASSERT_EQ(driver.run({"click", "Servers"}), "ok");
    ASSERT_EQ(driver.run({"click", "Add"}), "ok");
    ASSERT_EQ(driver.run({"click", "FTP"}), "ok");
    ASSERT_EQ(driver.run({"field", "0", "127.0.0.1:2121"}), "ok");
    ASSERT_EQ(driver.run({"field", "1", "viewer"}), "ok");
    ASSERT_EQ(driver.run({"field", "2", kServerPassword}), "ok");
    ASSERT_EQ(driver.run({"field", "3", kServerName}), "ok");
    ASSERT_EQ(driver.run({"click", "Save"}), "ok");
    ASSERT_EQ(driver.run({"wait", kServerName}), "ok");
    EXPECT_TRUE(readLog().contains("[Keychain] Cannot write")) << log.toStdString();

    // Room again; nothing more is changed.
    disk.release();
    if (GetParam() == Quit::AfterAWhile) {
        // Saved while the program runs: both files change by themselves.
        const QString preferences = home + "/Library/Preferences/com.vantroc.Vantroc.plist";
        const QString secrets = security::KeychainFileStore::folderIn(home + "/Library") + "/secrets.json";
        const auto contents = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray preferencesBefore = contents(preferences);
        const QByteArray secretsBefore = contents(secrets);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return contents(preferences) != preferencesBefore && contents(secrets) != secretsBefore; }, 20000))
            << readLog().toStdString();
    }
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(kWait));
    readLog();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
    EXPECT_EQ(log.count(("[KDSaveFailureAlert] " + kFullDiskAlert).toUtf8()), 1) << log.toStdString();
    EXPECT_EQ(log.count("[KDSaveFailureAlert]"), 1) << "one alert for the whole time the disk was full";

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

} // namespace
