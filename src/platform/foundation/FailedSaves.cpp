/*
 * Keeps the process-wide list of stores whose latest save or load failed, keyed by file path, and
 * drives their retries. The static functions forward to one shared List; a failure adds or
 * replaces an entry, may post the notification and makes sure one delayed call is pending on the
 * main thread. When that call fires, tick() runs the stored retries, which report back through the
 * same functions, and schedules the next round while entries remain. One mutex guards the map and
 * the scheduling state, and retries run only after it is released.
 */
#include "platform/foundation/FailedSaves.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QMap>
#include <QVariantMap>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace foundation {

namespace {

constexpr int kRetryIntervalMs = 5000;

struct Listed {
    FailedSaves::Kind kind = FailedSaves::Kind::Settings;
    QString reason;
    bool unread = false;
    std::function<void()> retry;
};

class List {
public:
    void failed(const QString& file, FailedSaves::Kind kind, const QString& reason, std::function<void()> retry,
                bool unread)
    {
        bool announce = false;
        bool newlyListed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Looked up before the insert below, which overwrites the old entry and its unread
            // flag.
            const auto before = m_listed.constFind(file);
            newlyListed = before == m_listed.cend();
            // A file that could not be read is told at once, whatever else was told before.
            const bool newlyUnread = unread && (newlyListed || !before->unread);
            // The whole entry is replaced, so failed() after unread() clears the flag: unread(),
            // failed(), unread() on one path announces the first and the third call.
            m_listed.insert(file, Listed{kind, reason, unread, std::move(retry)});
            if (!m_announced || newlyUnread) {
                m_announced = true;
                announce = true;
            }
            // Does nothing while a call is pending, so repeated failures do not push the next
            // retry back.
            scheduleLocked();
        }
        if (newlyListed)
            qWarning().noquote() << "[FailedSaves]" << file << (unread ? "cannot be read" : "is not saved")
                                 << "(" + reason + ") - it is tried again every" << intervalMs() / 1000.0
                                 << "s and at quit";
        // Once the application has gone (writes flushed as the process ends) nobody is left to tell.
        if (announce && QCoreApplication::instance()) {
            QVariantMap info {{FailedSaves::whatKey(), FailedSaves::what(kind)}, {FailedSaves::reasonKey(), reason}};
            if (unread)
                info.insert(FailedSaves::fileKey(), file);
            // Posted from the event loop even when the failure happened on the main thread, so
            // observers do not run inside the failing save.
            Dispatch::mainAsync([info] {
                NotificationCenter::defaultCenter().postNotification(FailedSaves::saveFailedNotification(), nullptr,
                                                                     info);
            });
        }
    }

    void succeeded(const QString& file)
    {
        bool wasListed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            wasListed = m_listed.remove(file) > 0;
            // Everything is on the disk again: the next failure is news.
            if (m_listed.isEmpty())
                settledLocked();
        }
        if (wasListed)
            qInfo().noquote() << "[FailedSaves]" << file << "is saved";
    }

    void forget(const QString& file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listed.remove(file);
        if (m_listed.isEmpty())
            settledLocked();
    }

    void retryAll()
    {
        runRetries();
        // A retry may only queue its write, so the flush has to come after the retries to cover
        // it.
        FileWriteQueue::flushAll();
    }

    bool isListed(const QString& file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listed.contains(file);
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_listed.size());
    }

    QList<FailedSaves::Entry> listed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<FailedSaves::Entry> entries;
        for (auto it = m_listed.cbegin(); it != m_listed.cend(); ++it)
            entries.append(FailedSaves::Entry{it.key(), it->kind, it->reason, it->unread});
        return entries;
    }

    // Takes no lock: scheduleLocked() calls it with m_mutex held, and locking that mutex twice on
    // one thread would deadlock; hence the atomic.
    int intervalMs() const
    {
        const int set = m_intervalMs.load();
        return set > 0 ? set : kRetryIntervalMs;
    }
    void setIntervalMs(int ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_intervalMs = ms;
        // Cancelled first because scheduleLocked() returns early while a call is pending; the wait
        // then starts afresh with the new interval.
        cancelLocked();
        scheduleLocked();
    }

private:
    void runRetries()
    {
        // Copied out under the lock and run after it: a retry may call failed() or succeeded() at
        // once, which lock m_mutex and change the map.
        std::vector<std::function<void()>> retries;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Listed& listed : std::as_const(m_listed))
                retries.push_back(listed.retry);
        }
        for (const auto& retry : retries) {
            if (retry)
                retry();
        }
    }

    // On the main thread, every interval while stores are listed.
    void tick()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cleared before the retries run, so that one failing at once can schedule the next
            // round.
            m_scheduled = false;
            m_call.reset();
            if (m_listed.isEmpty())
                return;
        }
        runRetries();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Covers retries that report later from another thread: their stores are still listed now.
        // If a retry has scheduled already, this changes nothing.
        scheduleLocked();
    }

    // Without an application there is no main thread to retry on; retryAll() still does.
    void scheduleLocked()
    {
        if (m_scheduled || m_listed.isEmpty() || !QCoreApplication::instance())
            return;
        m_call = Dispatch::mainAfter(intervalMs(), [this] { tick(); });
        // Stays false if the call is not pending, which lets the next failure try to schedule
        // again.
        m_scheduled = m_call->isPending();
    }

    void cancelLocked()
    {
        if (m_call)
            m_call->cancel();
        m_call.reset();
        m_scheduled = false;
    }

    // Nothing is listed any more: no retry is due, and the next failure is news.
    void settledLocked()
    {
        cancelLocked();
        m_announced = false;
    }

    std::mutex m_mutex;
    QMap<QString, Listed> m_listed;
    // True from the first announcement until the list is empty again.
    bool m_announced = false;
    bool m_scheduled = false;
    std::optional<Dispatch::DelayedCall> m_call;
    // 0 or less stands for kRetryIntervalMs.
    std::atomic<int> m_intervalMs{0};
};

// Never destroyed: stores report from their destructors as static objects go.
List& list()
{
    static List* instance = new List;
    return *instance;
}

} // namespace

QString FailedSaves::saveFailedNotification()
{
    return QStringLiteral("VTSaveFailedNotification");
}

QString FailedSaves::whatKey()
{
    return QStringLiteral("what");
}

QString FailedSaves::reasonKey()
{
    return QStringLiteral("reason");
}

QString FailedSaves::fileKey()
{
    return QStringLiteral("file");
}

QString FailedSaves::what(Kind kind)
{
    // Settings shares the final return with any value outside the enum.
    switch (kind) {
    case Kind::Secrets:
        return QStringLiteral("secrets");
    case Kind::MusicQueue:
        return QStringLiteral("music queue");
    case Kind::Settings:
        break;
    }
    return QStringLiteral("settings");
}

void FailedSaves::failed(const QString& file, Kind kind, const QString& reason, std::function<void()> retry)
{
    list().failed(file, kind, reason, std::move(retry), false);
}

void FailedSaves::unread(const QString& file, Kind kind, const QString& reason, std::function<void()> retry)
{
    list().failed(file, kind, reason, std::move(retry), true);
}

void FailedSaves::succeeded(const QString& file)
{
    list().succeeded(file);
}

void FailedSaves::forget(const QString& file)
{
    list().forget(file);
}

void FailedSaves::retryAll()
{
    list().retryAll();
}

bool FailedSaves::isListed(const QString& file)
{
    return list().isListed(file);
}

int FailedSaves::count()
{
    return list().count();
}

QList<FailedSaves::Entry> FailedSaves::listed()
{
    return list().listed();
}

int FailedSaves::retryIntervalMs()
{
    return list().intervalMs();
}

void FailedSaves::setRetryIntervalMs(int ms)
{
    list().setIntervalMs(ms);
}

} // namespace foundation
