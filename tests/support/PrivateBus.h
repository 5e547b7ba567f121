/*
 * Runs a dbus-daemon of its own for a test, apart from the user's session bus. start() writes a
 * configuration into a temporary directory, launches the daemon and reads the address it prints;
 * connect() opens named connections to that address. The destructor closes those connections
 * before it stops the process. address() and connect() are of use once start() has returned true.
 */
#pragma once
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace testsupport {

// A private D-Bus daemon for one test, ended by pid when the test ends.
class PrivateBus {
public:
    bool start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_dir.isValid())
            return false;
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir=" +
                     m_dir.path().toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        // --nofork keeps the daemon in the very process that QProcess started, so the destructor
        // can end it. --print-address=1 sends the address to standard output, where the lines
        // below wait for it.
        m_process.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(5000))
            return false;
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000))
            return false;
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process; a name left behind would still stand
        // for this bus in a later test.
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }
    QDBusConnection connect(const QString& name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
    QStringList m_connections;
};

} // namespace testsupport
