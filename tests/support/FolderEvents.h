#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

// Counts what happens to the files of a folder, through inotify.
class FolderEvents {
public:
    explicit FolderEvents(const QString& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        QDir().mkpath(folder);
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                            IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE | IN_ATTRIB);
    }
    ~FolderEvents() { ::close(m_fd); }
    // Events so far, and how many of them put a file named `name` in place.
    int all() { return read(), m_all; }
    int replaced(const QString& name) { return read(), m_replaced.value(name); }

private:
    void read()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
                ++m_all;
                if ((e->mask & IN_MOVED_TO) && e->len)
                    ++m_replaced[QFile::decodeName(e->name)];
                off += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
    }
    int m_fd;
    int m_all = 0;
    QHash<QString, int> m_replaced;
};

} // namespace testsupport
