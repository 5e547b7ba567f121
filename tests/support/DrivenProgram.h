#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

class QLocalSocket;

namespace testsupport {

// The real program, started headless on a home of the test's with the test's
// UI driver loaded (tests/tools/ui_driver), which clicks its screens as a user
// would: one command out, one answer back. Discovery goes to a socket of the
// test on loopback; the keychain is the file store. The program is killed
// when the object goes, if it still runs.
class DrivenProgram {
public:
    static constexpr int kWaitMs = 60000;

    DrivenProgram();
    ~DrivenProgram();
    DrivenProgram(const DrivenProgram&) = delete;
    DrivenProgram& operator=(const DrivenProgram&) = delete;

    // Sets `name` in the program's environment, over what start() sets
    // (the engine's arguments, a discovery destination of the test's).
    void setEnvironment(const QString& name, const QString& value) { m_extra.insert(name, value); }
    // Leaves `name` out of the program's environment, unless set afterwards.
    void unsetEnvironment(const QString& name)
    {
        m_extra.remove(name);
        m_unset.append(name);
    }
    // The program's command line (addresses to open), empty unless set.
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }

    // Starts the program on `home` and waits until its driver answers;
    // `inChild` runs in the child process before the program is loaded.
    // False when it did not start or did not load the driver (see log()).
    bool start(const QString& home, const std::function<void()>& inChild = {});

    // Starts the program a second time on the same home with `addresses`, as
    // a file manager's "Open With" does: that start hands them to the running
    // program and ends. False when it did not end with status 0.
    bool handOver(const QStringList& addresses);

    // Runs one driver command: "ok", or what went wrong.
    std::string run(const QStringList& command);
    // The visible named widgets' texts, one a line (the driver's "dump").
    QString shownTexts();
    // Saves the main window as `name` in the screenshots folder (see
    // support/Screenshots.h) and prints where; false when it was not saved.
    bool screenshot(const QString& name);

    // Waits until the program has ended; false after kWaitMs.
    bool waitForEnd();
    // What the program wrote to its standard error so far.
    QByteArray log();
    QProcess& process() { return m_process; }

private:
    QTemporaryDir m_outside; // the driver's socket, off any small disk of the test
    QLocalServer m_server;
    QPointer<QLocalSocket> m_peer;
    QProcessEnvironment m_extra;
    QStringList m_unset;
    QStringList m_arguments;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace testsupport
