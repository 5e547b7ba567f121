/*
 * Runs a Unix socket listener as the user nobody in a forked child, so that a test run as root can
 * see what connects to another user's socket and how many bytes it sends. start() forks and waits
 * on one pipe for the child to be listening; the child then reports connections and reads through
 * a second pipe. The counters change only when a getter drains that pipe through collect().
 */
#include "support/ForeignListener.h"

#include <QFile>

#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// What the child reports: 'c' for a connection, 'd' with a count of bytes.
struct Report {
    char kind;
    int count;
};

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void serve(const sockaddr_un& address, bool chownFile, uid_t uid, gid_t gid, int ready, int reports)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        ::_exit(1);
    if (chownFile && ::chown(address.sun_path, uid, gid) != 0)
        ::_exit(1);
    // Groups go first and the user last, since after setuid() the process may no longer change the
    // others. Binding and chown come earlier because they rely on root.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(1);
    if (::listen(fd, 8) != 0)
        ::_exit(1);
    const char ok = '1';
    // Written only after listen(), so a client may connect as soon as start() returns true.
    if (::write(ready, &ok, 1) != 1)
        ::_exit(1);
    ::close(ready);
    for (;;) {
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0)
            continue;
        Report report {'c', 0};
        [[maybe_unused]] ssize_t w = ::write(reports, &report, sizeof report);
        char buffer[4096];
        ssize_t count = 0;
        // Connections are served one at a time; a second is reported only after the first has
        // closed.
        while ((count = ::read(connection, buffer, sizeof buffer)) > 0) {
            report = Report {'d', int(count)};
            w = ::write(reports, &report, sizeof report);
        }
        ::close(connection);
    }
}

} // namespace

ForeignListener::ForeignListener(const QString& path, bool fileOwnedByListener)
    : m_path(path)
    , m_fileOwnedByListener(fileOwnedByListener)
{
}

ForeignListener::~ForeignListener()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reports >= 0)
        ::close(m_reports);
}

bool ForeignListener::start()
{
    if (::geteuid() != 0 || m_pid > 0)
        return false;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return false;
    m_uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(m_path);
    // An equal length is refused too, leaving room for the terminating null.
    if (encoded.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    int ready[2];
    int reports[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(reports, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        ::close(reports[0]);
        // Never returns, so the child cannot run on into the test's code.
        serve(address, m_fileOwnedByListener, m_uid, gid, ready[1], reports[1]);
    }
    ::close(ready[1]);
    ::close(reports[1]);
    m_reports = reports[0];
    ::fcntl(m_reports, F_SETFL, O_NONBLOCK);
    char ok = 0;
    // If the child exits during setup, the pipe closes and read() gives 0, so start() returns
    // false instead of hanging.
    const bool started = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
    return started;
}

void ForeignListener::collect()
{
    Report report {};
    // The pipe is non-blocking, so the loop ends once no report is waiting.
    while (m_reports >= 0 && ::read(m_reports, &report, sizeof report) == ssize_t(sizeof report)) {
        if (report.kind == 'c')
            ++m_connections;
        else
            m_bytes += report.count;
    }
}

int ForeignListener::connections()
{
    collect();
    return m_connections;
}

qint64 ForeignListener::bytesReceived()
{
    collect();
    return m_bytes;
}

} // namespace testsupport
