#pragma once
// Tests that need more than one screen: the offscreen platform takes its
// screens from a JSON file when it starts, so those cases are DISABLED_ tests
// of the same program, run in a child process started with that file.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs the tests of this program that `filter` names (disabled ones included)
// on the screens of `screensJson`, and waits at most `timeoutMs` for them.
inline ChildRun runWithScreens(const QByteArray& screensJson, const QString& filter, int timeoutMs)
{
    ChildRun run;
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(screensJson) != screensJson.size())
        return run;
    file.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
    run.finished = child.waitForFinished(timeoutMs);
    run.output = child.readAll();
    run.exitCode = child.exitCode();
    return run;
}

} // namespace testsupport
