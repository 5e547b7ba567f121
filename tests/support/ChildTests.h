#pragma once
// Cases that must run in a process of their own (what happens at its start or
// its end, a platform set up differently): DISABLED_ tests of the same
// program, run in a child process by the test that checks them.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "support/TestPaths.h"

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

// Runs `name`, a program of tests/tools/at_exit that every build makes with
// AddressSanitizer and UndefinedBehaviorSanitizer, for faults (a leak, a use
// of what is gone) that only the sanitizers show. Third-party reports are
// suppressed by the lists scripts/test uses for the sanitizer build.
inline ChildRun runSanitizedChild(const QString& name, int timeoutMs)
{
    const QString lists = testpaths::sourceDir() + QStringLiteral("/scripts/sanitizers/");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("detect_leaks=1:intercept_tls_get_addr=0:alloc_dealloc_mismatch=0:exitcode=23"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=") + lists + QStringLiteral("lsan.supp:print_suppressions=0:exitcode=23"));
    env.insert(QStringLiteral("UBSAN_OPTIONS"),
               QStringLiteral("print_stacktrace=1:halt_on_error=1:suppressions=") + lists + QStringLiteral("ubsan.supp"));
    ChildRun run;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(testpaths::buildDir() + QStringLiteral("/tests/sanitized/") + name, QStringList());
    run.finished = child.waitForFinished(timeoutMs);
    run.output = child.readAll();
    run.exitCode = child.exitStatus() == QProcess::CrashExit ? -1 : child.exitCode();
    return run;
}

} // namespace testsupport
