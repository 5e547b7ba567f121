#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Two network namespaces joined by a veth pair, for peers that must not run
// on the machine's own network (discovery servers, broadcast and multicast
// tests). Each side has one link-local IPv4 address on its veth end
// (169.254.77.1/16 and 169.254.77.2/16), loopback up, a route for
// 239.0.0.0/8 and one for the mDNS group 224.0.0.251 on the veth end and
// IPv6 off. Names are unique to the object,
// and both namespaces (with the veth pair) are deleted by the destructor after
// every process started in them has been stopped.
//
// Code that must sit inside a namespace runs as a process of its own under
// `ip netns exec`: a server (start()) or a child run to its end (run(), for
// example the test binary itself with a filter that selects a child case).
class NetnsPair {
public:
    enum Side { A = 0, B = 1 };

    NetnsPair();
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    // Makes the namespaces; false with the reason in error().
    bool setUp();
    QString error() const { return m_error; }

    QString name(Side side) const { return m_names[side]; }
    QString interfaceName(Side side) const { return m_links[side]; }
    QString address(Side side) const; // "169.254.77.1" / "169.254.77.2"
    // Adds `address` (of 169.254.0.0/16, beside the first) to the side's veth
    // end, as a host that answers from several addresses does.
    bool addAddress(Side side, const QString& address);
    static QString broadcastAddress() { return QStringLiteral("169.254.255.255"); }

    // Starts `command` (absolute program path first) in the namespace as a
    // server, output appended to `logFile`; its process id, or -1. Stopped by
    // stop() or the destructor.
    pid_t start(Side side, const QStringList& command, const QString& logFile);
    // SIGTERM, then SIGKILL, to a process start() gave, and every process below it.
    void stop(pid_t pid);

    struct Result {
        int exitCode = -1; // -1: did not start, crashed or timed out
        QByteArray output; // standard output
        QByteArray errors; // standard error
    };
    // Runs `command` in the namespace to its end with `environment`, killed
    // after `timeoutMs`.
    Result run(Side side, const QStringList& command, const QProcessEnvironment& environment, int timeoutMs = 30000);

    // A socket of `type` (SOCK_STREAM, SOCK_DGRAM) made in the named network
    // namespace, usable from any other (what it binds, connects to and
    // receives is that namespace's); -1 on failure. For a process inside one
    // namespace of a pair that watches or calls from the other.
    static int socketIn(const QString& namespaceName, int type);
    // A UDP socket in the named namespace, bound to `port` on every address
    // with SO_REUSEADDR and, for a multicast `group`, joined to it on the
    // interface with `interfaceAddress`: it sees what is multicast or
    // broadcast onto that namespace's link. Non-blocking; -1 on failure.
    static int udpWatchIn(const QString& namespaceName, quint16 port, const QString& group = QString(),
                          const QString& interfaceAddress = QString());
    // A capture of every IPv4 packet on the interface `interfaceName` of the
    // named namespace (what crosses the veth link, whatever its address and
    // port). Non-blocking; -1 on failure.
    static int captureIn(const QString& namespaceName, const QString& interfaceName);
    // The datagrams (or captured packets) waiting on a socket udpWatchIn or
    // captureIn gave, after up to `waitMs`.
    static QList<QByteArray> readDatagrams(int fd, int waitMs);
    // "address:port" of each UDP packet among captured IPv4 packets.
    static QStringList udpDestinations(const QList<QByteArray>& packets);

private:
    // Runs `ip` with `arguments`; false with the reason in error().
    bool step(const QStringList& arguments);

    QString m_names[2];
    QString m_links[2];
    QList<pid_t> m_started;
    bool m_made[2] = {false, false};
    QString m_error;
};
