#include "platform/foundation/FileWriteQueue.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QSet>
#include <QThreadPool>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace foundation {

namespace {

struct Write {
    QString path;
    std::function<void()> run;
};

class Queue {
public:
    void enqueue(const QString& path, std::function<void()> run)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        bool replaced = false;
        for (Write& queued : m_queued) {
            if (queued.path == path) {
                queued.run = std::move(run);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            m_queued.push_back(Write{path, std::move(run)});
        if (!startDrain(lock)) {
            // No pool takes work any more: write here and now.
            lock.unlock();
            flush(&path);
        }
    }

    // Writes what is queued for `path` (every file when null) on this thread
    // and waits for such writes running elsewhere.
    void flush(const QString* path)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            Write next;
            if (take(path, &next)) {
                run(std::move(next), lock);
                continue;
            }
            const bool running = path ? m_busy.contains(*path) : !m_busy.isEmpty();
            const bool waiting = path ? isQueued(*path) : !m_queued.empty();
            if (!running && !waiting)
                return;
            m_ended.wait(lock);
        }
    }

private:
    // Takes the first queued write for a file no write is running for.
    bool take(const QString* path, Write* out)
    {
        for (auto it = m_queued.begin(); it != m_queued.end(); ++it) {
            if ((path && it->path != *path) || m_busy.contains(it->path))
                continue;
            *out = std::move(*it);
            m_queued.erase(it);
            return true;
        }
        return false;
    }

    bool isQueued(const QString& path) const
    {
        for (const Write& queued : m_queued)
            if (queued.path == path)
                return true;
        return false;
    }

    void run(Write write, std::unique_lock<std::mutex>& lock)
    {
        m_busy.insert(write.path);
        lock.unlock();
        write.run();
        write.run = nullptr; // whatever it holds goes before others are told
        lock.lock();
        m_busy.remove(write.path);
        m_ended.notify_all();
        // A write queued while its file was being written by a flush waits
        // for the next drain.
        startDrain(lock);
    }

    // On the pool: writes until nothing is left that can start.
    void drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Write next;
        while (take(nullptr, &next))
            run(std::move(next), lock);
        m_draining = false;
    }

    // Starts a drain on the application's pool when writes wait and none runs; false
    // when no pool can take it.
    bool startDrain(std::unique_lock<std::mutex>&)
    {
        if (m_draining || m_queued.empty())
            return true;
        QThreadPool* pool = foundation::Dispatch::pool();
        if (!pool)
            return false;
        m_draining = true;
        pool->start([this] { drain(); });
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::deque<Write> m_queued;
    QSet<QString> m_busy;
    bool m_draining = false;
};

// Never destroyed: a drain may still run on the pool while static objects go.
Queue& queue()
{
    static Queue* instance = new Queue;
    return *instance;
}

void flushEverything()
{
    queue().flush(nullptr);
}

// Queued writes go out when the application object is destroyed and, for a
// program that ends without one, when the process exits.
void flushAtTheEnd()
{
    static const bool registered = (qAddPostRoutine(&flushEverything), std::atexit(&flushEverything), true);
    Q_UNUSED(registered);
}

} // namespace

void FileWriteQueue::enqueue(const QString& path, std::function<void()> write)
{
    if (!write)
        return;
    flushAtTheEnd();
    queue().enqueue(path, std::move(write));
}

void FileWriteQueue::flush(const QString& path)
{
    queue().flush(&path);
}

void FileWriteQueue::flushAll()
{
    flushEverything();
}

} // namespace foundation
