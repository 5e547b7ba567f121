#include "servers/NetnsPair.h"

#include "servers/ServerProcess.h"

#include <QProcess>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<int> g_pairs{0};

const QString kIp = QStringLiteral("/usr/sbin/ip");

} // namespace

NetnsPair::NetnsPair()
{
    // Namespace names may be long; interface names have at most 15 characters.
    const int serial = g_pairs.fetch_add(1);
    const QString tag = QStringLiteral("%1x%2").arg(::getpid(), 0, 36).arg(serial, 0, 36);
    m_names[A] = QStringLiteral("vtns-%1-a").arg(tag);
    m_names[B] = QStringLiteral("vtns-%1-b").arg(tag);
    m_links[A] = QStringLiteral("vt%1a").arg(tag).left(15);
    m_links[B] = QStringLiteral("vt%1b").arg(tag).left(15);
}

NetnsPair::~NetnsPair()
{
    for (pid_t pid : QList<pid_t>(m_started))
        stop(pid);
    for (int side : {A, B})
        if (m_made[side])
            testservers::runTool({kIp, QStringLiteral("netns"), QStringLiteral("delete"), m_names[side]});
}

QString NetnsPair::address(Side side) const
{
    return side == A ? QStringLiteral("169.254.77.1") : QStringLiteral("169.254.77.2");
}

bool NetnsPair::setUp()
{
    QString output;
    const auto step = [&](const QStringList& arguments) {
        if (testservers::runTool(QStringList {kIp} + arguments, {}, &output) == 0)
            return true;
        m_error = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')), output);
        return false;
    };
    for (int side : {A, B}) {
        if (!step({QStringLiteral("netns"), QStringLiteral("add"), m_names[side]}))
            return false;
        m_made[side] = true;
    }
    if (!step({QStringLiteral("link"), QStringLiteral("add"), m_links[A], QStringLiteral("type"), QStringLiteral("veth"),
               QStringLiteral("peer"), QStringLiteral("name"), m_links[B]}))
        return false;
    for (Side side : {A, B}) {
        const QString ns = m_names[side];
        const QString link = m_links[side];
        // Moving the end first: should a later step fail, deleting the
        // namespace takes the pair with it.
        if (!step({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("netns"), ns}))
            return false;
        for (const QString& key : {QStringLiteral("net.ipv6.conf.all.disable_ipv6=1"),
                                   QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")})
            if (testservers::runTool({kIp, QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                      QStringLiteral("/usr/sbin/sysctl"), QStringLiteral("-q"), QStringLiteral("-w"), key},
                                     {}, &output)
                != 0) {
                m_error = QStringLiteral("sysctl in %1: %2").arg(ns, output);
                return false;
            }
        if (!step({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})
            || !step({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"), address(side) + QStringLiteral("/16"),
                      QStringLiteral("broadcast"), broadcastAddress(), QStringLiteral("dev"), link})
            || !step({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up")})
            || !step({QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("239.0.0.0/8"),
                      QStringLiteral("dev"), link})
            || !step({QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.251/32"),
                      QStringLiteral("dev"), link}))
            return false;
    }
    return true;
}

pid_t NetnsPair::start(Side side, const QStringList& command, const QString& logFile)
{
    const pid_t pid = testservers::spawn(QStringList {kIp, QStringLiteral("netns"), QStringLiteral("exec"), m_names[side]} + command,
                                         logFile);
    if (pid > 0)
        m_started.append(pid);
    return pid;
}

void NetnsPair::stop(pid_t pid)
{
    if (!m_started.removeOne(pid))
        return;
    // `ip netns exec` execs the command, so the id is the server's own.
    const QList<pid_t> all = testservers::descendants(pid);
    for (pid_t each : all)
        ::kill(each, SIGTERM);
    if (!testservers::reap(pid, 5000)) {
        for (pid_t each : testservers::descendants(pid))
            ::kill(each, SIGKILL);
        testservers::reap(pid, 5000);
    }
    for (pid_t each : all)
        if (each != pid)
            ::kill(each, SIGKILL);
}

NetnsPair::Result NetnsPair::run(Side side, const QStringList& command, const QProcessEnvironment& environment, int timeoutMs)
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kIp, QStringList {QStringLiteral("netns"), QStringLiteral("exec"), m_names[side]} + command);
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.output = process.readAllStandardOutput();
        result.errors = process.readAllStandardError();
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}
