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

private:
    QString m_names[2];
    QString m_links[2];
    QList<pid_t> m_started;
    bool m_made[2] = {false, false};
    QString m_error;
};
