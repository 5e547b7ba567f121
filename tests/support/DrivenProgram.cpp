/*
 * Runs the program as a child process and talks to the driver inside it over a local socket.
 * start() listens first, then launches the program with an environment that tells the driver where
 * to connect. After that each command is one line out and one line back, with dump alone followed
 * by more lines. The waits run the test's event loop and also end when the other side goes, so a
 * crash does not cost the full time limit.
 */
#include "support/DrivenProgram.h"

#include "support/Screenshots.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QHostAddress>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>

namespace testsupport {

namespace {

QUdpSocket& discoverySink()
{
    // Kept open for the whole test process, so its port stays taken and no other socket receives
    // the discovery traffic.
    static QUdpSocket* sink = [] {
        auto* socket = new QUdpSocket;
        socket->bind(QHostAddress::LocalHost, 0);
        return socket;
    }();
    return *sink;
}

} // namespace

DrivenProgram::DrivenProgram() = default;

DrivenProgram::~DrivenProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
}

bool DrivenProgram::start(const QString& home, const std::function<void()>& inChild)
{
    if (!m_outside.isValid() || !m_server.listen(m_outside.filePath(QStringLiteral("driver"))))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home);
    env.insert("VANTROC_KEYCHAIN", "file");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", testpaths::buildDir() + "/tests/ui-driver");
    env.insert("QT_QPA_GENERIC_PLUGINS", "vantrocuidriver");
    env.insert("VANTROC_TEST_UI_DRIVER", m_server.fullServerName());
    const QString sink = QStringLiteral("127.0.0.1:%1").arg(discoverySink().localPort());
    for (const char* kind : {"VANTROC_SSDP_DESTINATION", "VANTROC_MDNS_DESTINATION", "VANTROC_NETBIOS_DESTINATION"})
        env.insert(kind, sink);
    // Removed after the defaults and before the extras, so a default can be left out and a value
    // set by the test wins.
    for (const QString& name : m_unset)
        env.remove(name);
    env.insert(m_extra);
    m_environment = env;
    m_process.setProcessEnvironment(env);
    if (inChild)
        m_process.setChildProcessModifier(inChild);
    m_process.start(testpaths::binary(), m_arguments);
    if (!m_process.waitForStarted(kWaitMs))
        return false;
    if (!QTest::qWaitFor(
            [&] { return m_server.hasPendingConnections() || m_process.state() != QProcess::Running; }, kWaitMs))
        return false;
    // Null when the wait ended because the program exited, which makes the start fail.
    m_peer = m_server.nextPendingConnection();
    return m_peer != nullptr;
}

bool DrivenProgram::handOver(const QStringList& addresses)
{
    // Reuses what start() stored, so it has to come after start().
    QProcessEnvironment env = m_environment;
    env.remove("QT_QPA_GENERIC_PLUGINS"); // the driver drives the first start only
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(testpaths::binary(), addresses);
    if (!second.waitForFinished(kWaitMs)) {
        second.kill();
        second.waitForFinished(kWaitMs);
        return false;
    }
    m_log += second.readAllStandardError();
    return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

std::string DrivenProgram::run(const QStringList& command)
{
    if (!m_peer)
        return "fail no program";
    // Tabs part the words and a newline ends the command, so no word may contain either.
    m_peer->write(command.join(QLatin1Char('\t')).toUtf8() + '\n');
    m_peer->flush();
    if (!QTest::qWaitFor([&] { return m_peer->canReadLine() || m_peer->state() != QLocalSocket::ConnectedState; },
                         kWaitMs))
        return ("fail no answer to " + command.join(QLatin1Char(' '))).toStdString();
    // Tested after the wait, so an answer that arrived just before the connection closed is still
    // returned.
    if (!m_peer->canReadLine())
        return "fail the program went";
    return QString::fromUtf8(m_peer->readLine()).trimmed().toStdString();
}

QString DrivenProgram::shownTexts()
{
    if (run({"dump"}) != "ok")
        return QString();
    QString texts;
    for (;;) {
        const bool lineOrEnd = QTest::qWaitFor(
            [&] { return m_peer->canReadLine() || m_peer->state() != QLocalSocket::ConnectedState; }, kWaitMs);
        // A lost connection or a timeout gives the texts read so far.
        if (!lineOrEnd || !m_peer->canReadLine())
            return texts;
        const QString line = QString::fromUtf8(m_peer->readLine()).trimmed();
        if (line == QLatin1String("end"))
            return texts;
        // Takes the second tab-separated field: from "a", "b", "c" it adds "b".
        texts += line.section(QLatin1Char('\t'), 1, 1) + QLatin1Char('\n');
    }
}

bool DrivenProgram::screenshot(const QString& name)
{
    if (!QDir().mkpath(screenshotsFolder()))
        return false;
    const QString path = QDir(screenshotsFolder()).filePath(name);
    if (run({"shot", path}) != "ok")
        return false;
    std::printf("SCREENSHOT=%s\n", qPrintable(path));
    // Flushed at once so the line is not lost if the test crashes later.
    std::fflush(stdout);
    return true;
}

bool DrivenProgram::waitForEnd()
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(kWaitMs);
}

QByteArray DrivenProgram::log()
{
    // Reading empties the process's buffer, so the output is gathered here and repeated calls
    // return all of it.
    m_log += m_process.readAllStandardError();
    return m_log;
}

} // namespace testsupport
