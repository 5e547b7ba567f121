#pragma once

#include <QByteArray>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A process made by fork() that runs nothing else and waits until released
// (a library's helper that hangs before it starts its program). It may first
// take the lock on `lockPath` itself and leave a process of its own holding
// it as it ends (`leaveAChild`): pid() is then that one's.
class HangingChild {
public:
    explicit HangingChild(const QByteArray& lockPath = {}, bool leaveAChild = false)
    {
        int fds[2];
        int report[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        if (::pipe2(report, O_CLOEXEC) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[1]);
            ::close(report[0]);
            if (!lockPath.isEmpty()) {
                const int fd = ::open(lockPath.constData(), O_RDWR);
                if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                    ::_exit(3);
            }
            pid_t waiting = ::getpid();
            if (leaveAChild && (waiting = ::fork()) != 0) {
                (void)!::write(report[1], &waiting, sizeof waiting);
                ::_exit(0);
            }
            if (!leaveAChild)
                (void)!::write(report[1], &waiting, sizeof waiting);
            char byte;
            while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        ::close(report[1]);
        m_release = fds[1];
        pid_t waiting = -1;
        if (child > 0 && ::read(report[0], &waiting, sizeof waiting) == sizeof waiting)
            m_pid = waiting;
        ::close(report[0]);
        if (child > 0 && leaveAChild)
            ::waitpid(child, nullptr, 0); // the grandchild waits on, adopted by another
        m_own = child > 0 && !leaveAChild;
    }
    ~HangingChild()
    {
        release();
        if (m_own)
            ::waitpid(m_pid, nullptr, 0);
    }
    HangingChild(const HangingChild&) = delete;
    HangingChild& operator=(const HangingChild&) = delete;

    pid_t pid() const { return m_pid; }
    // Lets the waiting process end.
    void release()
    {
        if (m_release >= 0)
            ::close(std::exchange(m_release, -1));
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_own = false;
};

} // namespace testsupport
