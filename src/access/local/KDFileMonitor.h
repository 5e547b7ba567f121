#pragma once

#include <QUrl>

#include <memory>

class KDFileMonitor;
class QSocketNotifier;

// Receives the change reports of a KDFileMonitor, always on the main thread.
class KDFileMonitorDelegate {
public:
    virtual ~KDFileMonitorDelegate() = default;
    virtual void fileMonitorDidSeeChange(KDFileMonitor* monitor) = 0;
};

// Watches one file or folder (inotify) and tells its delegate, on the main
// thread, whenever the kernel reports a change to it.
//
// For a watched folder a change is: an entry added, removed or renamed inside
// it (also moved in or out), or a change of the folder itself (its attributes,
// its deletion, its move). Attribute and content changes of the entries, and
// anything inside sub-folders, are not changes of the folder and are not
// reported; so a delegate that marks every entry of the folder on each report
// does not make the monitor report again. For a watched file: writes,
// attribute changes (link count included), deletion and moves.
//
// When the watched item is deleted or moved away, the path is opened again
// just before the report is delivered: an item that exists at the path by then
// is watched from then on; otherwise watching ends there.
//
// A path that cannot be watched (missing, no permission, not a local file)
// leaves the monitor silent; creation never fails.
//
// Lives on the main thread: create, use and destroy it there. The delegate is
// not owned; its owner clears it (setDelegate(nullptr)) or stops the monitor
// before going away. After stop() or destruction nothing more is reported,
// also no report that was already on its way.
class KDFileMonitor {
public:
    // Vnode-style event flags of one batch of kernel events.
    enum Event : unsigned {
        EventDelete = 0x01,
        EventWrite = 0x02,
        EventExtend = 0x04,
        EventAttrib = 0x08,
        EventLink = 0x10,
        EventRename = 0x20,
        EventRevoke = 0x40,
        AllEvents = 0x7F,
    };

    // Stores the URL and starts watching.
    explicit KDFileMonitor(const QUrl& fileURL);
    static std::shared_ptr<KDFileMonitor> initWithURL(const QUrl& fileURL);
    ~KDFileMonitor();

    KDFileMonitor(const KDFileMonitor&) = delete;
    KDFileMonitor& operator=(const KDFileMonitor&) = delete;

    QUrl fileURL() const { return m_fileURL; }

    KDFileMonitorDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDFileMonitorDelegate* delegate) { m_delegate = delegate; }

    // True while a kernel watch is in place.
    bool isMonitoring() const;

    // Opens the path and starts watching it (replacing any earlier watch).
    void beginMonitoringFile();
    // Handles one batch of events: re-opens the path after a delete or
    // rename, then reports to the delegate.
    void alertDelegateOfEvents(unsigned events);
    // Drops the current watch and opens the path again.
    void recreateDispatchSource();
    // Ends watching; afterwards nothing more is reported.
    void stop();

private:
    void cancelSource();
    void readEvents();

    QUrl m_fileURL;
    KDFileMonitorDelegate* m_delegate = nullptr;
    bool m_keepMonitoringFile = false;

    int m_fd = -1;
    int m_watch = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Alive while the current watch is; reports queued for the main thread
    // hold it weakly and are dropped once the watch is cancelled.
    std::shared_ptr<int> m_sourceToken;
};
