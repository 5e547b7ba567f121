#pragma once
// Cases that must run in a process of their own (what happens at its start or
// its end, a platform set up differently): DISABLED_ tests of the same
// program, run in a child process by the test that checks them.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testsupport {

struct ChildRun {
    bool finished = false;
    int exitCode = -1; // the signal's number for a child that crashed
    QByteArray output; // standard output and error
};

// Runs the tests of this program that `filter` names (disabled ones included)
// with `env`, and waits at most `timeoutMs` for them.
inline ChildRun runChildTests(const QString& filter, int timeoutMs,
                              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    ChildRun run;
    QProcess child;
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
