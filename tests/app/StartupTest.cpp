#include "app/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessResult runVantroc(const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(VANTROC_BINARY, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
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

TEST(Startup, HomeThatCannotBeCreatedStopsTheStart)
{
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const QString& home : {blocker.fileName(), blocker.fileName() + "/home"}) {
        const ProcessResult r = runVantroc({}, home);
        EXPECT_NE(r.exitCode, 0) << home.toStdString();
        EXPECT_TRUE(r.err.contains("Vantroc cannot start")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(blocker.fileName())) << r.err.toStdString();
    }
}

TEST(Startup, StartCreatesTheHomeAndKeepsRunning)
{
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(VANTROC_BINARY, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The window stays up until it is closed; the home is there once it runs.
    for (int i = 0; i < 100 && !QFileInfo(home + "/Library/Preferences").isDir(); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(p.waitForFinished(500)) << p.readAllStandardError().toStdString();
    for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches", "Library/Application Support", "tmp"})
        EXPECT_TRUE(QFileInfo(home + "/" + sub).isDir()) << sub;
    p.kill();
    p.waitForFinished(10000);
}
