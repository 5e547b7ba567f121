#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace testsupport {

// The test's end of the UI driver that a started program loads
// (tests/tools/ui_driver): one command out, one answer line back. The
// driver's socket lies in a temporary folder of its own.
class UiDriver {
public:
    // Listens for the program; false when it cannot.
    bool listen();
    // Names the driver to a program started with `env` (offscreen or not).
    void addTo(QProcessEnvironment& env) const;
    // Waits until the program connected, or `gone` says it ended first.
    bool waitForProgram(const std::function<bool()>& gone);
    // "ok", "ok\n<dump lines>\nend", or what went wrong.
    std::string run(const QStringList& command);
    // Saves the program's largest window as the screenshot `name` (see
    // support/Screenshots.h); "ok" or what went wrong.
    std::string screenshot(const QString& name);

private:
    QString answer(const QStringList& command);

    QTemporaryDir m_folder;
    QLocalServer m_server;
    QLocalSocket* m_peer = nullptr;
};

} // namespace testsupport
