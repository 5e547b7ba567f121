// Installing the build the way a user or a packager does: `cmake --install`
// into a prefix of the test's own puts the command, the program, its SMB
// worker, its two modules and its resources where they find each other. The
// installed command, started offscreen, runs the installed program, which
// reports every file it found, and each lies under the prefix (none in the
// build or source folder). The desktop entry starts the installed command
// and, with the metainfo file and the icon in the hicolor theme, passes the
// desktop's own validators. Two prefixes: a system-like one and a user's
// ~/.local below a folder whose name has a space in it.
#include "app/CommandLineChecks.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr const char* kAppId = "org.vantroc.Vantroc";

struct ProcessRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessRun run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProcessRun result;
    result.finished = process.waitForFinished(120000);
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The program in the entry's Exec line, unquoted as the desktop entry format says.
QString execProgram(const QString& entryFile)
{
    QFile file(entryFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (!line.startsWith(QLatin1String("Exec=")))
            continue;
        QString value = line.mid(5);
        value.replace(QLatin1String("\\\\"), QLatin1String("\\")); // the value's own escape
        if (!value.startsWith(u'"'))
            return value.section(u' ', 0, 0);
        QString program;
        for (qsizetype i = 1; i < value.size() && value.at(i) != u'"'; ++i) {
            if (value.at(i) == u'\\' && i + 1 < value.size())
                ++i;
            program += value.at(i);
        }
        return program;
    }
    return QString();
}

// Installs the build into `prefix`, as `cmake --install` does.
ProcessRun installInto(const QString& prefix)
{
    return run(testpaths::cmake(), {"--install", testpaths::buildDir(), "--prefix", prefix});
}

TEST(Install, TheInstalledProgramFindsWhatShipsWithItAndTheDesktopFilesValidate)
{
    const QString desktopValidator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    ASSERT_FALSE(desktopValidator.isEmpty()) << "desktop-file-validate is missing (scripts/deps installs it)";
    ASSERT_FALSE(appstream.isEmpty()) << "appstreamcli is missing (scripts/deps installs it)";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (const QString& relative : {QStringLiteral("usr/local"), QStringLiteral("home of a user/.local")}) {
        SCOPED_TRACE(relative.toStdString());
        const QString prefix = tmp.filePath(relative);
        const ProcessRun install = installInto(prefix);
        ASSERT_TRUE(install.finished);
        ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
        const QString realPrefix = canonical(prefix) + u'/';

        // The installed command starts the installed program, which finds
        // everything under the prefix.
        const QString command = prefix + QStringLiteral("/bin/vantroc");
        const QString home = tmp.filePath(QStringLiteral("home-") + QString::number(qHash(relative)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VANTROC_HOME", home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VANTROC_REPORT_COMPONENTS", "1");
        env.remove("VANTROC_RESOURCES");
        env.remove("VANTROC_MEDIA_MODULE_DIR");
        const ProcessRun started = run(command, {}, env);
        ASSERT_TRUE(started.finished);
        EXPECT_EQ(started.exitCode, 0) << started.out.toStdString() << started.err.toStdString();
        QHash<QString, QString> found;
        for (const QString& line : started.out.split(u'\n', Qt::SkipEmptyParts))
            found.insert(line.section(u' ', 0, 0), line.section(u' ', 1));
        for (const char* name : {"resources", "smb-worker", "ffmpeg-module", "qtmedia-module"}) {
            SCOPED_TRACE(name);
            const QString file = found.value(QString::fromLatin1(name));
            ASSERT_FALSE(file.isEmpty()) << started.out.toStdString() << started.err.toStdString();
            EXPECT_TRUE(canonical(file).startsWith(realPrefix)) << file.toStdString();
        }
        const ProcessRun version = run(command, {"--version"});
        EXPECT_TRUE(version.out.startsWith(QLatin1String("Vantroc "))) << version.err.toStdString();

        // The desktop's files: the entry starts this prefix's command, and the
        // validators accept the entry, the metainfo file and the icon with it.
        const QString entry = prefix + QStringLiteral("/share/applications/%1.desktop").arg(kAppId);
        const QString metainfo = prefix + QStringLiteral("/share/metainfo/%1.metainfo.xml").arg(kAppId);
        EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/%1.svg").arg(kAppId)).isFile());
        EXPECT_EQ(execProgram(entry), command);
        const ProcessRun entryCheck = run(desktopValidator, {entry});
        ASSERT_TRUE(entryCheck.finished);
        EXPECT_EQ(entryCheck.exitCode, 0) << entryCheck.out.toStdString() << entryCheck.err.toStdString();
        EXPECT_TRUE(entryCheck.out.trimmed().isEmpty()) << entryCheck.out.toStdString();
        const ProcessRun metainfoCheck = run(appstream, {"validate", "--no-net", "--strict", metainfo});
        ASSERT_TRUE(metainfoCheck.finished);
        EXPECT_EQ(metainfoCheck.exitCode, 0) << metainfoCheck.out.toStdString() << metainfoCheck.err.toStdString();
        const ProcessRun treeCheck = run(appstream, {"validate-tree", "--no-net", prefix});
        ASSERT_TRUE(treeCheck.finished);
        EXPECT_EQ(treeCheck.exitCode, 0) << treeCheck.out.toStdString() << treeCheck.err.toStdString();
        const QString mimeTypes = [&] {
            QFile file(entry);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }();
        EXPECT_TRUE(mimeTypes.contains(QLatin1String("x-scheme-handler/vantrocapp;")));
        EXPECT_TRUE(mimeTypes.contains(QLatin1String("video/mp4;")));
    }
}

// Installations made at the same time, each into a prefix of its own, each
// get an entry that starts their own command: nothing of one passes through
// a file the others write too.
TEST(Install, InstallationsSideBySideEachStartTheirOwnCommand)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    constexpr int kRounds = 4;
    constexpr int kAtOnce = 6;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> installs;
        QStringList prefixes;
        for (int i = 0; i < kAtOnce; ++i) {
            prefixes.append(tmp.filePath(QStringLiteral("r%1/p%2").arg(round).arg(i)));
            auto install = std::make_unique<QProcess>();
            install->start(testpaths::cmake(), {"--install", testpaths::buildDir(), "--prefix", prefixes.last()});
            installs.push_back(std::move(install));
        }
        for (int i = 0; i < kAtOnce; ++i) {
            SCOPED_TRACE(prefixes.at(i).toStdString());
            ASSERT_TRUE(installs[size_t(i)]->waitForFinished(120000));
            EXPECT_EQ(installs[size_t(i)]->exitCode(), 0) << installs[size_t(i)]->readAllStandardError().toStdString();
            EXPECT_EQ(execProgram(prefixes.at(i) + QStringLiteral("/share/applications/%1.desktop").arg(kAppId)),
                      prefixes.at(i) + QStringLiteral("/bin/vantroc"));
        }
    }
}

// The report of what an installation holds, one "name file" pair a line.
QHash<QString, QString> reportedComponents(const QString& out)
{
    QHash<QString, QString> found;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        found.insert(line.section(u' ', 0, 0), line.section(u' ', 1));
    return found;
}

// The installed command and program answer their command line without a
// display. An installation with one of its files gone says which one is
// missing and ends with status 1: the program never makes do with the build
// or source folder it came from, though both are still there.
TEST(Install, TheInstalledProgramAnswersItsCommandLineAndReportsAMissingFileAsMissing)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString prefix = tmp.filePath(QStringLiteral("prefix"));
    const ProcessRun install = installInto(prefix);
    ASSERT_TRUE(install.finished);
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    const QString command = prefix + QStringLiteral("/bin/vantroc");
    const QString programFolder = prefix + QStringLiteral("/libexec/vantroc/");

    commandline::expectAnswers(command);
    commandline::expectAnswers(programFolder + QStringLiteral("vantroc-app"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", tmp.filePath(QStringLiteral("home")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_REPORT_COMPONENTS", "1");
    env.remove("VANTROC_RESOURCES");
    env.remove("VANTROC_MEDIA_MODULE_DIR");
    const QString realPrefix = canonical(prefix) + u'/';
    const struct {
        const char* name;
        QString file;
    } components[] = {
        {"resources", prefix + QStringLiteral("/share/vantroc/resources")},
        {"smb-worker", programFolder + QStringLiteral("vantroc-smb-worker")},
        {"ffmpeg-module", programFolder + QStringLiteral("libvantroc_ffmpeg.so")},
        {"qtmedia-module", programFolder + QStringLiteral("libvantroc_qtmedia.so")},
    };
    for (const auto& gone : components) {
        SCOPED_TRACE(gone.name);
        const QString aside = tmp.filePath(QStringLiteral("aside"));
        ASSERT_TRUE(QFile::rename(gone.file, aside));
        const ProcessRun started = run(command, {}, env);
        ASSERT_TRUE(QFile::rename(aside, gone.file));
        ASSERT_TRUE(started.finished);
        EXPECT_EQ(started.exitCode, 1) << started.out.toStdString() << started.err.toStdString();
        const QHash<QString, QString> found = reportedComponents(started.out);
        for (const auto& component : components) {
            SCOPED_TRACE(component.name);
            const QString file = found.value(QString::fromLatin1(component.name));
            if (&component == &gone) {
                EXPECT_EQ(file.toStdString(), "missing") << started.out.toStdString();
                continue;
            }
            ASSERT_FALSE(file.isEmpty()) << started.out.toStdString() << started.err.toStdString();
            EXPECT_TRUE(canonical(file).startsWith(realPrefix)) << file.toStdString();
        }
    }
}

} // namespace

// The switches the tests and benchmarks use to change what the program loads
// or does work only in the build folder: an installed program started with
// them, pointing at a folder anyone may write to, loads its own modules and
// resources from its prefix, and runs on past its first turn.
TEST(Install, TheInstalledProgramHonoursNoDevelopmentSwitch)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString prefix = tmp.filePath(QStringLiteral("prefix"));
    const ProcessRun install = installInto(prefix);
    ASSERT_TRUE(install.finished);
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    const QString programFolder = prefix + QStringLiteral("/libexec/vantroc/");

    // What another user could have left in a shared folder: copies of the
    // program's own modules and resources.
    const QString planted = tmp.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_TRUE(QFile::setPermissions(planted, QFile::Permissions(0x7777)));
    for (const QString& module : {QStringLiteral("libvantroc_qtmedia.so"), QStringLiteral("libvantroc_ffmpeg.so")})
        ASSERT_TRUE(QFile::copy(programFolder + module, QDir(planted).filePath(module)));
    const QString plantedResources = QDir(planted).filePath(QStringLiteral("resources"));
    ASSERT_TRUE(QDir().mkpath(plantedResources));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", tmp.filePath(QStringLiteral("home")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_REPORT_COMPONENTS", "1");
    env.insert("VANTROC_MEDIA_MODULE_DIR", planted);
    env.insert("VANTROC_RESOURCES", plantedResources);
    env.insert("VANTROC_QUIT_AT_FIRST_TURN", "1");
    const ProcessRun started = run(prefix + QStringLiteral("/bin/vantroc"), {}, env);
    ASSERT_TRUE(started.finished);
    EXPECT_EQ(started.exitCode, 0) << started.out.toStdString() << started.err.toStdString();
    EXPECT_FALSE(started.out.contains(QLatin1String("first-turn-monotonic-ns"))) << started.out.toStdString();
    const QString realPrefix = canonical(prefix) + u'/';
    const QHash<QString, QString> found = reportedComponents(started.out);
    for (const char* name : {"resources", "ffmpeg-module", "qtmedia-module"}) {
        SCOPED_TRACE(name);
        const QString file = found.value(QString::fromLatin1(name));
        ASSERT_FALSE(file.isEmpty()) << started.out.toStdString() << started.err.toStdString();
        EXPECT_TRUE(canonical(file).startsWith(realPrefix)) << file.toStdString();
    }
}
