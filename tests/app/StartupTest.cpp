#include "app/CommandLineChecks.h"
#include "platform/app/InstanceChannel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Version.h"
#include "support/DrivenProgram.h"
#include "support/FullDisk.h"
#include "support/HangingChild.h"
#include "support/PrivateDesktop.h"
#include "support/TestHome.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Searches of the launched binary go to this socket on the loopback
// interface, never to the real SSDP group.
QUdpSocket& ssdpSink()
{
    static QUdpSocket* sink = [] {
        auto* socket = new QUdpSocket;
        EXPECT_TRUE(socket->bind(QHostAddress::LocalHost, 0));
        return socket;
    }();
    return *sink;
}

QProcessEnvironment vantrocEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_SSDP_DESTINATION", QStringLiteral("127.0.0.1:%1").arg(ssdpSink().localPort()));
    return env;
}

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessResult runVantroc(const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = vantrocEnvironment(home);
    p.setProcessEnvironment(env);
    p.start(testpaths::binary(), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Starts the binary on `home` with the switch `name` set to 1 and waits for its end.
ProcessResult runWithSwitch(const QString& home, const char* name)
{
    QProcess p;
    QProcessEnvironment env = vantrocEnvironment(home);
    env.insert(QString::fromLatin1(name), "1");
    p.setProcessEnvironment(env);
    p.start(testpaths::binary(), {});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Starts the binary on `home` and lets it end at the first turn of its event
// loop, when the launch is complete.
ProcessResult launchOnce(const QString& home)
{
    return runWithSwitch(home, "VANTROC_QUIT_AT_FIRST_TURN");
}

bool writeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("data") == 4;
}

bool marked(const QString& path)
{
    char value[4] = {};
    return ::getxattr(QFile::encodeName(path).constData(), "user.vantroc.exclude-from-backup", value, sizeof value) == 1
        && value[0] == '1';
}

bool fileSystemTakesUserAttributes(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/.xattr-probe");
    if (!writeFile(probe))
        return false;
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

// The user defaults the binary left in the current test home.
bool storedFlag(const char* key)
{
    foundation::UserDefaults onDisk(foundation::UserDefaults::standardUserDefaults().filePath());
    return onDisk.boolForKey(QString::fromLatin1(key));
}

} // namespace

TEST(Startup, VersionPrintsAndExitsWithoutTouchingTheHome)
{
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    const ProcessResult r = runVantroc({"--version"}, home);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Vantroc " VANTROC_VERSION));
    EXPECT_FALSE(QFileInfo::exists(home));
}

// The command and the program it starts, as built, answer their command
// line without a display.
TEST(Startup, HelpAndUnknownOptionsAndAMissingDisplayEndWithAnAnswer)
{
    commandline::expectAnswers(testpaths::binary());
    commandline::expectAnswers(testpaths::buildDir() + QStringLiteral("/vantroc-app"));
}

// Run from its build folder, the program finds its worker and modules there
// and its resources in the source tree it was built from.
TEST(Startup, TheBuiltProgramFindsItsFilesInTheBuildAndSourceFolders)
{
    QTemporaryDir tmp;
    QProcess p;
    QProcessEnvironment env = vantrocEnvironment(tmp.path() + "/home");
    env.insert("VANTROC_REPORT_COMPONENTS", "1");
    env.remove("VANTROC_RESOURCES");
    env.remove("VANTROC_MEDIA_MODULE_DIR");
    p.setProcessEnvironment(env);
    p.start(testpaths::binary(), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    const QString build = QFileInfo(testpaths::buildDir()).canonicalFilePath();
    const QString expected[][2] = {
        {"resources", QFileInfo(testpaths::sourceDir() + "/resources").canonicalFilePath()},
        {"smb-worker", build + "/vantroc-smb-worker"},
        {"ffmpeg-module", build + "/libvantroc_ffmpeg.so"},
        {"qtmedia-module", build + "/libvantroc_qtmedia.so"},
    };
    for (const auto& [name, file] : expected) {
        const QRegularExpression line(QStringLiteral("^%1 (.*)$").arg(name), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(out);
        ASSERT_TRUE(m.hasMatch()) << name.toStdString() << " not in:\n" << out.toStdString();
        EXPECT_EQ(QFileInfo(m.captured(1)).canonicalFilePath(), file) << m.captured(1).toStdString();
    }
}

// The check asked of a start on a home that Vantroc already runs on says why
// it cannot run and fails; it is not handed over to the running instance,
// which would end the start with status 0 and nothing checked.
TEST(Startup, TheComponentCheckOnAHomeVantrocAlreadyRunsOnSaysSoAndFails)
{
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    QProcess running;
    running.setProcessEnvironment(vantrocEnvironment(home));
    running.start(testpaths::binary(), {});
    ASSERT_TRUE(running.waitForStarted(10000));
    const QString socket = app::InstanceChannel::serverName(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 60000))
        << running.readAllStandardError().toStdString();

    const ProcessResult check = runWithSwitch(home, "VANTROC_REPORT_COMPONENTS");
    EXPECT_EQ(check.exitCode, 1) << check.err.toStdString();
    EXPECT_TRUE(check.err.contains(QStringLiteral("already runs on the home %1").arg(home))) << check.err.toStdString();
    EXPECT_EQ(check.out, QString());
    EXPECT_EQ(running.state(), QProcess::Running);

    running.terminate();
    EXPECT_TRUE(running.waitForFinished(30000));
}

// The shared libraries a run loads, as the dynamic loader reports them.
QStringList loadedLibraries(const QStringList& args, const QString& home, bool quitAtFirstTurn)
{
    QProcess p;
    QProcessEnvironment env = vantrocEnvironment(home);
    env.insert("LD_DEBUG", "files");
    if (quitAtFirstTurn)
        env.insert("VANTROC_QUIT_AT_FIRST_TURN", "1");
    p.setProcessEnvironment(env);
    p.start(testpaths::binary(), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    QStringList libraries;
    static const QRegularExpression opened(QStringLiteral("file=(\\S+)\\s+\\[0\\];\\s+(needed|dynamically loaded)"));
    for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split(u'\n')) {
        const QRegularExpressionMatch m = opened.match(line);
        if (m.hasMatch())
            libraries.append(m.captured(1));
    }
    return libraries;
}

TEST(Startup, VersionAnswersWithoutLoadingTheProgramsLibraries)
{
    QTemporaryDir tmp;
    const QStringList libraries = loadedLibraries({"--version"}, tmp.path() + "/home", false);
    EXPECT_TRUE(libraries.filter("libQt6").isEmpty()) << libraries.join(' ').toStdString();
    EXPECT_TRUE(libraries.filter("libvlc").isEmpty()) << libraries.join(' ').toStdString();
}

TEST(Startup, StartLoadsNeitherFFmpegNorCurlNorTheMultimediaBackend)
{
    testsupport::TestHome home;
    const QStringList libraries = loadedLibraries({}, home.path(), true);
    ASSERT_FALSE(libraries.filter("libQt6Widgets").isEmpty()) << "the loader's report was not read";
    // Qt Multimedia and what it pulls in (the sound server's client, audio
    // codecs) come with the media module, on first use.
    for (const char* library : {"libavformat", "libavcodec", "libvantroc_ffmpeg", "libcurl", "libcrypto", "libgst",
                                "mediaplugin", "libQt6Multimedia", "libvantroc_qtmedia", "libpulse", "libsndfile"})
        EXPECT_TRUE(libraries.filter(QLatin1String(library)).isEmpty())
            << library << " in " << libraries.join(' ').toStdString();
}

// A start that cannot run says why on standard error and, where a display
// answers, in a small message window that ends the start with status 1 once
// it is closed; without a display standard error alone tells it. One row per
// reason: the home cannot be made or written (it stops the start with its
// real cause, not a word about permissions), or the instance that holds the
// home never answers (here the test holds it), where there may be no window to
// close and the message names the process to end.
namespace {

struct CannotStart {
    const char* name;
    // Damages the home below `folder` and returns it; *said gets what the
    // message must say, after "Vantroc cannot start: ".
    std::function<QString(const QString& folder, QString* said)> damage;
    bool onAFullDisk;      // `folder` is a small disk, full once damaged
    // Who holds the home and never answers: nobody, this process, or a
    // process an ended holder left behind (%2 in the message is its pid).
    enum class Held { No, ByTheTest, ByAProcessLeftBehind } held;
};

void PrintTo(const CannotStart& c, std::ostream* os)
{
    *os << c.name;
}

const CannotStart kCannotStart[] = {
    {"AHomeThatIsAFile",
     [](const QString& folder, QString* said) {
         const QString file = folder + "/not-a-folder";
         EXPECT_TRUE(writeFile(file));
         *said = file + " is not a folder";
         return file;
     },
     false, CannotStart::Held::No},
    {"AHomeBelowAFile",
     [](const QString& folder, QString* said) {
         const QString file = folder + "/not-a-folder";
         EXPECT_TRUE(writeFile(file));
         *said = file + " is not a folder";
         return file + "/home";
     },
     false, CannotStart::Held::No},
    {"ADocumentsLoop",
     [](const QString& folder, QString* said) {
         const QString home = folder + "/home";
         EXPECT_TRUE(QDir().mkpath(home));
         EXPECT_TRUE(QFile::link(home + "/Documents", home + "/Documents"));
         *said = home + "/Documents is a loop of symbolic links";
         return home;
     },
     false, CannotStart::Held::No},
    {"AFullDisk",
     [](const QString& folder, QString* said) {
         const QString home = folder + "/home";
         for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches", "Library/Application Support",
                                 "tmp"})
             EXPECT_TRUE(QDir().mkpath(home + "/" + sub));
         *said = "The folder " + home + " cannot be written: there is no space left";
         return home;
     },
     true, CannotStart::Held::No},
    {"AnInstanceThatNeverAnswers",
     [](const QString& folder, QString* said) {
         const QString home = folder + "/home";
         *said = QStringLiteral("Vantroc already runs on the home %1 (process %2) but has not answered for 30 seconds. "
                                "If its window is open, close it; if it has no window, end that process (kill %2).")
                     .arg(home)
                     .arg(::getpid());
         return home;
     },
     false, CannotStart::Held::ByTheTest},
    {"AProcessLeftBehindByAnEndedInstance",
     [](const QString& folder, QString* said) {
         const QString home = folder + "/home";
         *said = QStringLiteral("The home %1 is held by process %2 (test_app), which the Vantroc that ran there left "
                                "behind, and nothing has answered there for 30 seconds. End that process (kill %2).")
                     .arg(home);
         return home;
     },
     false, CannotStart::Held::ByAProcessLeftBehind},
};

class StartThatCannotRun : public ::testing::TestWithParam<CannotStart> {};

} // namespace

TEST_P(StartThatCannotRun, SaysWhyOnStandardErrorAndInAMessageWindow)
{
    const CannotStart& c = GetParam();
    QTemporaryDir tmp;
    std::optional<testsupport::FullDisk> disk;
    QString folder = tmp.path();
    if (c.onAFullDisk) {
        disk.emplace();
        VT_SKIP_WITHOUT_FULL_DISK(*disk);
        folder = disk->path();
    }
    QString said;
    const QString home = c.damage(folder, &said);
    if (disk) {
        ASSERT_TRUE(disk->fill());
    }
    std::optional<app::InstanceClaim> held;
    std::optional<testsupport::HangingChild> leftBehind;
    if (c.held == CannotStart::Held::ByTheTest) {
        held.emplace(home);
        ASSERT_TRUE(held->isHeld());
    } else if (c.held == CannotStart::Held::ByAProcessLeftBehind) {
        const QString lock = app::InstanceClaim(home).path();
        leftBehind.emplace(QFile::encodeName(lock), true);
        ASSERT_GT(leftBehind->pid(), 0);
        said = said.arg(leftBehind->pid());
    }
    said = "Vantroc cannot start: " + said;

    // Without a display a later start ends before it asks the holder.
    if (c.held == CannotStart::Held::No) {
        const commandline::Run r = commandline::run(testpaths::binary(), {}, commandline::withoutDisplay(home));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(said)) << r.err.toStdString();
    }

    testsupport::DrivenProgram program;
    ASSERT_TRUE(program.start(home)) << "ended without a window: " << program.log().toStdString();
    QString shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = program.shownTexts();
            return shown.contains(said);
        },
        testsupport::DrivenProgram::kWaitMs))
        << shown.toStdString() << "\n" << program.log().toStdString();
    EXPECT_TRUE(program.screenshot(QStringLiteral("cannot-start-%1.png").arg(QLatin1String(c.name))));
    // The start ends once its message is closed.
    EXPECT_EQ(program.run({"click", "OK"}), "ok");
    ASSERT_TRUE(program.waitForEnd());
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 1);
    EXPECT_TRUE(program.log().contains(said.toUtf8())) << program.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Reasons, StartThatCannotRun, ::testing::ValuesIn(kCannotStart),
                         [](const ::testing::TestParamInfo<CannotStart>& info) { return std::string(info.param.name); });

// Where no session bus is named and none is at its usual place, the program
// on an X display starts no bus of its own: libdbus would run dbus-launch
// for the first widget (Qt's accessibility bridge) and wait for it, so one
// that hangs, as a fork of a busy process may, kept the window from ever
// showing. Here a dbus-launch that records its call and hangs is the first
// one found: it is never run, and the window shows.
TEST(Startup, OnADisplayWithoutASessionBusNoBusIsStartedAndTheWindowShows)
{
    testsupport::PrivateDesktop desktop(QSize(1280, 900));
    ASSERT_FALSE(desktop.display().isEmpty()) << "no X server started (scripts/deps installs xvfb)";
    QTemporaryDir bin;
    const QString called = bin.filePath("called");
    QFile launcher(bin.filePath("dbus-launch"));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    launcher.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 600\n").arg(called).toUtf8());
    launcher.close();
    ASSERT_TRUE(launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    testsupport::TestHome home;

    testsupport::DrivenProgram program;
    program.setEnvironment("QT_QPA_PLATFORM", "xcb");
    program.setEnvironment("DISPLAY", desktop.display());
    program.setEnvironment("PATH", bin.path() + ":" + qEnvironmentVariable("PATH"));
    ASSERT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) << "scripts/test names no session bus";
    ASSERT_TRUE(program.start(home.path())) << program.log().toStdString();
    QString shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (shown = program.shownTexts()).contains("History"); },
                                testsupport::DrivenProgram::kWaitMs))
        << shown.toStdString() << program.log().toStdString();
    QFile calls(called);
    if (calls.open(QIODevice::ReadOnly)) {
        for (const QByteArray& pid : calls.readAll().split('\n'))
            if (pid.toInt() > 0)
                ::kill(pid.toInt(), SIGKILL); // ours: the hanging stand-in
        ADD_FAILURE() << "dbus-launch was run";
    }
    EXPECT_EQ(program.run({"close"}), "ok");
    ASSERT_TRUE(program.waitForEnd());
    EXPECT_EQ(program.process().exitCode(), 0) << program.log().toStdString();
}

TEST(Startup, StartCreatesTheHomeAndKeepsRunning)
{
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    QProcess p;
    QProcessEnvironment env = vantrocEnvironment(home);
    p.setProcessEnvironment(env);
    p.start(testpaths::binary(), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The window stays up until it is closed; the home is there once it runs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(home + "/Library/Preferences").isDir() || p.state() != QProcess::Running; }, 60000));
    EXPECT_FALSE(p.waitForFinished(500)) << p.readAllStandardError().toStdString();
    for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches", "Library/Application Support", "tmp"})
        EXPECT_TRUE(QFileInfo(home + "/" + sub).isDir()) << sub;
    p.kill();
    p.waitForFinished(10000);
}

TEST(Startup, FreshLaunchEmptiesTmpMarksDocumentsAndStartsNoBrowser)
{
    testsupport::TestHome home;
    const QString tmp = foundation::AppHome::tmpPath();
    const QString docs = foundation::AppHome::documentsPath();
    ASSERT_TRUE(writeFile(tmp + "/left-over"));
    ASSERT_TRUE(QDir(tmp).mkpath("folder/inside"));
    ASSERT_TRUE(writeFile(docs + "/film.mkv"));
    ASSERT_TRUE(QDir(docs).mkpath("Songs.music"));

    const ProcessResult r = launchOnce(home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    // Neither browser was used before: neither starts, neither flag is set.
    EXPECT_FALSE(r.err.contains("[KDDLNABrowser] started")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("[KDChromecastManager] started")) << r.err.toStdString();
    EXPECT_FALSE(storedFlag("KDDLNABrowserInited"));
    EXPECT_FALSE(storedFlag("KDChromecastManagerInited"));
    if (!fileSystemTakesUserAttributes(docs))
        GTEST_SKIP() << "the file system of the test home keeps no user attributes";
    EXPECT_TRUE(marked(docs + "/film.mkv"));
    EXPECT_TRUE(marked(docs + "/Songs.music"));
}

TEST(Startup, LaunchAfterAnEarlierUseStartsTheBrowsersAtOnce)
{
    testsupport::TestHome home;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, "KDDLNABrowserInited");
    defaults.setBool(true, "KDChromecastManagerInited");
    ASSERT_TRUE(defaults.synchronize());
    // The write leaves on the write queue: the program must find it on disk.
    foundation::FileWriteQueue::flush(defaults.filePath());

    const ProcessResult r = launchOnce(home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("VANTROC_SSDP_DESTINATION ignored")) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("first-turn-monotonic-ns ")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("[KDDLNABrowser] started")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[KDChromecastManager] started")) << r.err.toStdString();
}

TEST(Startup, BrokenPipesAreIgnored)
{
    QTemporaryDir tmp;
    QProcess p;
    p.setProcessEnvironment(vantrocEnvironment(tmp.path() + "/home"));
    // The binary starts with the default disposition, whatever this process has.
    p.setChildProcessModifier([] { std::signal(SIGPIPE, SIG_DFL); });
    p.start(testpaths::binary(), {});
    ASSERT_TRUE(p.waitForStarted(10000));

    const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
    auto ignoresSigpipe = [&] {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("SigIgn:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGPIPE - 1)) & 1) != 0;
        }
        return false;
    };
    bool ignored = false;
    for (int i = 0; i < 100 && !(ignored = ignoresSigpipe()); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(ignored);
    p.kill();
    p.waitForFinished(10000);
}
