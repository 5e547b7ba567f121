/*
 * Builds two linked network namespaces with the ip tool, runs commands in them, and opens sockets
 * in them from outside. setUp() has to succeed before start(), run() or addAddress() is used,
 * since these refer to the namespaces and links by name. start() records process ids in m_started,
 * which stop() and the destructor work through, while run() waits for its own child. The static
 * socket functions need just a namespace name, so a process without the NetnsPair object can call
 * them; the descriptors they return belong to the caller, who reads the non-blocking ones with
 * readDatagrams().
 */
#include "servers/NetnsPair.h"

#include "servers/ServerProcess.h"

#include <QProcess>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Counts the objects of this process. Together with the process id it keeps names apart, both
// between objects and between test programs running at the same time.
std::atomic<int> g_pairs{0};

const QString kIp = QStringLiteral("/usr/sbin/ip");

} // namespace

NetnsPair::NetnsPair()
{
    // Namespace names may be long; interface names have at most 15 characters.
    const int serial = g_pairs.fetch_add(1);
    // Base 36 keeps the tag short: process 4242 with serial 0 gives "39ux0" and the interface name
    // "vt39ux0a", 8 characters. A five-digit process id still leaves room for six digits of serial
    // before left(15) cuts anything.
    const QString tag = QStringLiteral("%1x%2").arg(::getpid(), 0, 36).arg(serial, 0, 36);
    m_names[A] = QStringLiteral("vtns-%1-a").arg(tag);
    m_names[B] = QStringLiteral("vtns-%1-b").arg(tag);
    m_links[A] = QStringLiteral("vt%1a").arg(tag).left(15);
    m_links[B] = QStringLiteral("vt%1b").arg(tag).left(15);
}

NetnsPair::~NetnsPair()
{
    // Loops over a copy, because stop() removes entries from m_started. Processes go first: a
    // namespace outlives the deletion of its name for as long as a process is in it.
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

bool NetnsPair::step(const QStringList& arguments)
{
    QString output;
    // The tool's output goes into m_error, so after a failed setUp() error() names the ip command
    // and what it printed.
    if (testservers::runTool(QStringList {kIp} + arguments, {}, &output) == 0)
        return true;
    m_error = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')), output);
    return false;
}

bool NetnsPair::addAddress(Side side, const QString& address)
{
    // The link is looked up inside the namespace, so this works only once setUp() has moved it
    // there.
    return step({QStringLiteral("-n"), m_names[side], QStringLiteral("addr"), QStringLiteral("add"),
                 address + QStringLiteral("/16"), QStringLiteral("broadcast"), broadcastAddress(), QStringLiteral("dev"),
                 m_links[side]});
}

bool NetnsPair::setUp()
{
    QString output;
    for (int side : {A, B}) {
        if (!step({QStringLiteral("netns"), QStringLiteral("add"), m_names[side]}))
            return false;
        // Noted at once, so that the destructor also deletes a namespace whose setUp() failed
        // later on.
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
        // IPv6 goes off before the link comes up, or the kernel would give the link an IPv6
        // address and send packets of its own. "all" covers the interfaces already there,
        // "default" those added later.
        for (const QString& key : {QStringLiteral("net.ipv6.conf.all.disable_ipv6=1"),
                                   QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")})
            if (testservers::runTool({kIp, QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                      QStringLiteral("/usr/sbin/sysctl"), QStringLiteral("-q"), QStringLiteral("-w"), key},
                                     {}, &output)
                != 0) {
                m_error = QStringLiteral("sysctl in %1: %2").arg(ns, output);
                return false;
            }
        // The order counts: the kernel refuses a route through an interface that is down, so both
        // routes come after the link is up.
        if (!step({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})
            || !addAddress(side, address(side))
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
    // An id that start() did not give, or that was stopped before, is ignored, so a number since
    // reused by another process gets no signal.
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
    // Ends helpers from the first list that outlived their parent. pid itself is left out, as its
    // end has already been waited for.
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
    // On a timeout the output gathered so far is still returned, with exitCode left at -1, so a
    // test can show how far the command got.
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

namespace {

// Runs `make` with this thread in the named network namespace.
int inNamespace(const QString& namespaceName, const std::function<int()>& make)
{
    // setns() moves just the calling thread, so the handle is taken from thread-self. It is opened
    // before the switch because it is the way back. A socket stays in the namespace it was made in
    // after the thread has returned.
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other = ::open(QByteArray("/run/netns/" + namespaceName.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && other >= 0 && ::setns(other, CLONE_NEWNET) == 0) {
        fd = make();
        if (::setns(own, CLONE_NEWNET) != 0) {
            // This thread could not come back: nothing may go on from here.
            ::abort();
        }
    }
    if (own >= 0)
        ::close(own);
    if (other >= 0)
        ::close(other);
    return fd;
}

} // namespace

int NetnsPair::socketIn(const QString& namespaceName, int type)
{
    return inNamespace(namespaceName, [type] { return ::socket(AF_INET, type | SOCK_CLOEXEC, 0); });
}

int NetnsPair::captureIn(const QString& namespaceName, const QString& interfaceName)
{
    return inNamespace(namespaceName, [&] {
        // Interface indexes belong to a namespace, so the lookup has to happen in here and not in
        // the caller's namespace.
        const unsigned index = ::if_nametoindex(interfaceName.toLatin1().constData());
        // SOCK_DGRAM strips the link-layer header, so packets begin at the IPv4 header, as
        // udpDestinations() expects.
        const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_IP));
        // Index 0 means there is no such interface; binding to it would capture from all
        // interfaces instead.
        if (fd < 0 || index == 0)
            return fd < 0 ? -1 : (::close(fd), -1);
        sockaddr_ll link {};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = int(index);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    });
}

QStringList NetnsPair::udpDestinations(const QList<QByteArray>& packets)
{
    QStringList found;
    for (const QByteArray& packet : packets) {
        if (packet.size() < 20 || (quint8(packet[0]) >> 4) != 4 || quint8(packet[9]) != IPPROTO_UDP)
            continue;
        // The low half of the first byte counts 32-bit words: 0x45 gives version 4 and a header of
        // 5 * 4 = 20 bytes. The destination port is then in bytes 22 and 23, where 0x14 0xe9 reads
        // as 5353. The size check keeps both bytes within a cut-off packet.
        const int header = (quint8(packet[0]) & 0x0f) * 4;
        if (packet.size() < header + 4)
            continue;
        const auto byte = [&](int i) { return quint8(packet[i]); };
        found.append(QStringLiteral("%1.%2.%3.%4:%5")
                         .arg(byte(16)).arg(byte(17)).arg(byte(18)).arg(byte(19))
                         .arg((byte(header + 2) << 8) | byte(header + 3)));
    }
    return found;
}

int NetnsPair::udpWatchIn(const QString& namespaceName, quint16 port, const QString& group, const QString& interfaceAddress)
{
    const int fd = socketIn(namespaceName, SOCK_DGRAM);
    if (fd < 0)
        return -1;
    // Has to be set before bind(), so that the port can be shared with a server already using it
    // with the same option.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Bound to a single unicast address, the socket would not receive broadcast or multicast
    // datagrams.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok && !group.isEmpty()) {
        ip_mreq membership {};
        ::inet_pton(AF_INET, group.toLatin1().constData(), &membership.imr_multiaddr);
        ::inet_pton(AF_INET, interfaceAddress.toLatin1().constData(), &membership.imr_interface);
        ok = ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
    }
    if (!ok || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QList<QByteArray> NetnsPair::readDatagrams(int fd, int waitMs)
{
    QList<QByteArray> datagrams;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        char buffer[9000];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A length of 0 is a valid empty datagram, hence >= 0. The queue is drained first and the
        // clock is read when recv() finds nothing, so a waitMs of 0 still returns what is already
        // there. This relies on a non-blocking socket; a blocking recv() would wait past the end
        // time.
        if (n >= 0) {
            datagrams.append(QByteArray(buffer, int(n)));
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return datagrams;
        pollfd entry {fd, POLLIN, 0};
        ::poll(&entry, 1, int(left));
    }
}
