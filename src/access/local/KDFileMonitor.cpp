#include "access/local/KDFileMonitor.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystemPaths.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What the kernel is asked for. Entry attribute and content changes arrive on
// a folder's watch too (they carry the entry's name); they are read and
// dropped, since they are no change of the watched folder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ATTRIB | IN_MODIFY;

// The vnode-style flags of one inotify event; 0 for events that are no change
// of the watched item.
unsigned flagsOfEvent(const inotify_event& event)
{
    if (event.mask & IN_Q_OVERFLOW)
        return KDFileMonitor::EventWrite; // events were lost: something changed
    if (event.len > 0) {
        // An entry of the watched folder: only the folder's list of entries
        // matters (added, removed, renamed, moved in or out).
        if (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
            return KDFileMonitor::EventWrite;
        return 0;
    }
    unsigned flags = 0;
    if (event.mask & IN_DELETE_SELF)
        flags |= KDFileMonitor::EventDelete;
    if (event.mask & IN_MOVE_SELF)
        flags |= KDFileMonitor::EventRename;
    if (event.mask & IN_ATTRIB)
        flags |= KDFileMonitor::EventAttrib;
    if (event.mask & IN_MODIFY)
        flags |= KDFileMonitor::EventWrite;
    if (event.mask & IN_UNMOUNT)
        flags |= KDFileMonitor::EventRevoke;
    return flags;
}

} // namespace

KDFileMonitor::KDFileMonitor(const QUrl& fileURL)
    : m_fileURL(fileURL)
{
    m_keepMonitoringFile = false;
    beginMonitoringFile();
}

std::shared_ptr<KDFileMonitor> KDFileMonitor::initWithURL(const QUrl& fileURL)
{
    return std::make_shared<KDFileMonitor>(fileURL);
}

KDFileMonitor::~KDFileMonitor()
{
    m_delegate = nullptr;
    stop();
}

bool KDFileMonitor::isMonitoring() const
{
    return m_fd >= 0;
}

void KDFileMonitor::beginMonitoringFile()
{
    // A new watch replaces the earlier one without the re-open of a cancel.
    const bool keep = m_keepMonitoringFile;
    m_keepMonitoringFile = false;
    cancelSource();
    m_keepMonitoringFile = keep;

    // The path's exact bytes: a name that is not valid UTF-8 is watched as it is.
    const QByteArray path = foundation::fileSystemPath(m_fileURL);
    if (path.isEmpty())
        return;

    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        qWarning("[KDFileMonitor] no inotify instance for %s: %s", path.constData(), std::strerror(errno));
        return;
    }
    const int watch = ::inotify_add_watch(fd, path.constData(), kWatchMask);
    if (watch < 0) {
        qDebug("[KDFileMonitor] cannot watch %s: %s", path.constData(), std::strerror(errno));
        ::close(fd);
        return;
    }

    m_fd = fd;
    m_watch = watch;
    m_sourceToken = std::make_shared<int>(0);
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this]() { readEvents(); });
}

void KDFileMonitor::readEvents()
{
    // Everything the kernel has queued so far is one batch.
    alignas(inotify_event) char buffer[8192];
    unsigned flags = 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->wd == m_watch || (event->mask & IN_Q_OVERFLOW))
                flags |= flagsOfEvent(*event);
            offset += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (!(flags & AllEvents))
        return;

    // Delivered from the event loop, never from inside the notifier, so the
    // delegate may stop or destroy the monitor. A batch of a watch that has
    // been cancelled meanwhile is dropped.
    std::weak_ptr<int> token = m_sourceToken;
    foundation::Dispatch::mainAsync([this, token, flags]() {
        if (token.expired())
            return;
        alertDelegateOfEvents(flags);
    });
}

void KDFileMonitor::alertDelegateOfEvents(unsigned events)
{
    // After a delete or rename the watch follows an item that is gone or has
    // moved: watch whatever is at the path now.
    if (events & (EventDelete | EventRename))
        recreateDispatchSource();
    // Nothing is touched after the delegate call: it may destroy the monitor.
    if ((events & AllEvents) && m_delegate)
        m_delegate->fileMonitorDidSeeChange(this);
}

void KDFileMonitor::recreateDispatchSource()
{
    m_keepMonitoringFile = true;
    cancelSource();
}

void KDFileMonitor::stop()
{
    m_keepMonitoringFile = false;
    cancelSource();
}

void KDFileMonitor::cancelSource()
{
    const bool hadSource = m_fd >= 0;
    m_sourceToken.reset();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.reset();
    }
    if (m_fd >= 0)
        ::close(m_fd); // removes the watch with the instance
    m_fd = -1;
    m_watch = -1;

    const bool reopen = hadSource && m_keepMonitoringFile;
    m_keepMonitoringFile = false;
    if (reopen)
        beginMonitoringFile();
}
