/*
 * Sends commands, one line each, over a local socket to the driver inside a started program and
 * waits for its reply. A test calls listen() first, passes addTo()'s environment to the program,
 * then calls waitForProgram(), which sets the peer that run() and screenshot() reach through
 * answer(). The waits turn the test's own event loop, so its timers and sockets keep working
 * meanwhile.
 */
#include "support/UiDriver.h"

#include "support/Screenshots.h"
#include "support/TestPaths.h"

#include <QDir>

#include <QTest>

#include <cstdio>

namespace testsupport {

namespace {

// Milliseconds; longer than the 20 s the driver itself waits for a widget, so its own "fail"
// answer arrives before this limit.
constexpr int kWait = 60000;

} // namespace

bool UiDriver::listen()
{
    return m_folder.isValid() && m_server.listen(m_folder.filePath(QStringLiteral("driver")));
}

void UiDriver::addTo(QProcessEnvironment& env) const
{
    env.insert("QT_PLUGIN_PATH", testpaths::buildDir() + "/tests/ui-driver");
    env.insert("QT_QPA_GENERIC_PLUGINS", "vantrocuidriver");
    env.insert("VANTROC_TEST_UI_DRIVER", m_server.fullServerName());
}

bool UiDriver::waitForProgram(const std::function<bool()>& gone)
{
    if (!QTest::qWaitFor([&] { return m_server.hasPendingConnections() || gone(); }, kWait))
        return false;
    // Null when `gone` ended the wait without a connection.
    m_peer = m_server.nextPendingConnection();
    return m_peer != nullptr;
}

std::string UiDriver::run(const QStringList& command)
{
    return answer(command).toStdString();
}

std::string UiDriver::screenshot(const QString& name)
{
    const QString folder = screenshotsFolder();
    if (!QDir().mkpath(folder))
        return "fail no folder " + folder.toStdString();
    const QString path = QDir(folder).filePath(name);
    const std::string answer = run({QStringLiteral("shot"), path});
    if (answer == "ok") {
        std::printf("SCREENSHOT=%s\n", qPrintable(path));
        std::fflush(stdout);
    }
    return answer;
}

QString UiDriver::answer(const QStringList& command)
{
    if (!m_peer)
        return QStringLiteral("fail no program");
    m_peer->write(command.join(QLatin1Char('\t')).toUtf8() + '\n');
    m_peer->flush();
    // A dump answers several lines, the last one "end".
    const bool dump = command.value(0) == QLatin1String("dump");
    QByteArray answer;
    // Keeps the lines read so far between calls. A dump starting with "ok" goes on to "end"; one
    // starting with "fail" is complete after that line.
    const auto complete = [&] {
        while (m_peer->canReadLine()) {
            const QByteArray line = m_peer->readLine();
            answer += line;
            if (!dump || line == "end\n" || !answer.startsWith("ok"))
                return true;
        }
        return false;
    };
    // complete() is asked first, so an answer sent just before the program closed still counts.
    if (!QTest::qWaitFor([&] { return complete() || m_peer->state() != QLocalSocket::ConnectedState; }, kWait))
        return QStringLiteral("fail no answer to ") + command.join(QLatin1Char(' '));
    if (!answer.endsWith('\n'))
        return QStringLiteral("fail the program went");
    return QString::fromUtf8(answer).trimmed();
}

} // namespace testsupport
