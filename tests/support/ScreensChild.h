#pragma once
// Tests that need more than one screen: the offscreen platform takes its
// screens from a JSON file when it starts, so those cases are DISABLED_ tests
// of the same program, run in a child process started with that file.

#include "support/ChildTests.h"

#include <QFile>
#include <QTemporaryDir>

namespace testsupport {

// Runs the tests of this program that `filter` names (disabled ones included)
// on the screens of `screensJson`, and waits at most `timeoutMs` for them.
inline ChildRun runWithScreens(const QByteArray& screensJson, const QString& filter, int timeoutMs)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(screensJson) != screensJson.size())
        return {};
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    return runChildTests(filter, timeoutMs, env);
}

} // namespace testsupport
