#pragma once

#include "support/TestPaths.h"

#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// The test's end of the UI driver loaded into the real program (see
// tests/tools/ui_driver): the program connects to serverPath(), then takes
// one command and gives one answer at a time.
class UiDriverClient {
public:
    static constexpr int kWait = 60000;

    bool listen(const QString& path) { return m_server.listen(path); }
    QString serverPath() const { return m_server.fullServerName(); }
    // The environment of the real program driven from here: offscreen, the
    // driver loaded and told where this end listens, its home at `home`, and
    // every kind of discovery sent to a socket of the test's that answers
    // nothing.
    QProcessEnvironment programEnvironment(const QString& home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VANTROC_HOME", home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", testpaths::buildDir() + "/tests/ui-driver");
        env.insert("QT_QPA_GENERIC_PLUGINS", "vantrocuidriver");
        env.insert("VANTROC_TEST_UI_DRIVER", serverPath());
        const QString sink = QStringLiteral("127.0.0.1:%1").arg(discoverySink().localPort());
        for (const char* kind : {"VANTROC_SSDP_DESTINATION", "VANTROC_MDNS_DESTINATION", "VANTROC_NETBIOS_DESTINATION"})
            env.insert(kind, sink);
        return env;
    }
    // Waits for the program to connect; false when `gone` says it ended first.
    bool waitForProgram(const std::function<bool()>& gone)
    {
        if (!QTest::qWaitFor([&] { return m_server.hasPendingConnections() || gone(); }, kWait))
            return false;
        m_peer = m_server.nextPendingConnection();
        return m_peer != nullptr;
    }
    // "ok", or what went wrong.
    std::string run(const QStringList& command) { return answer(command).toStdString(); }

private:
    static QUdpSocket& discoverySink()
    {
        static QUdpSocket* sink = [] {
            auto* socket = new QUdpSocket;
            EXPECT_TRUE(socket->bind(QHostAddress::LocalHost, 0));
            return socket;
        }();
        return *sink;
    }

    QString answer(const QStringList& command)
    {
        if (!m_peer)
            return QStringLiteral("fail no program");
        m_peer->write(command.join(QLatin1Char('\t')).toUtf8() + '\n');
        m_peer->flush();
        if (!QTest::qWaitFor([&] { return m_peer->canReadLine() || m_peer->state() != QLocalSocket::ConnectedState; },
                             kWait))
            return QStringLiteral("fail no answer to ") + command.join(QLatin1Char(' '));
        if (!m_peer->canReadLine())
            return QStringLiteral("fail the program went");
        return QString::fromUtf8(m_peer->readLine()).trimmed();
    }

    QLocalServer m_server;
    QLocalSocket* m_peer = nullptr;
};

} // namespace testsupport
