#include "player/music/KDMusicPlayerAudioInfoManager.h"

#include "model/KDMediaInfo.h"
#include "platform/foundation/Dispatch.h"
#include "player/music/KDMusicPlayerAudioInfoExtractor.h"
#include "player/music/KDMusicPlayerAudioInfoOperation.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

// The operation queue of the readings: starts operations in the order they
// were added, at most `maxConcurrentOperationCount` at once, and calls
// `whenEmpty` each time its last operation finished. Main thread.
class KDMusicPlayerAudioInfoQueue : public std::enable_shared_from_this<KDMusicPlayerAudioInfoQueue> {
public:
    explicit KDMusicPlayerAudioInfoQueue(int maxConcurrent) : m_maxConcurrent(maxConcurrent) {}

    void addOperation(const std::shared_ptr<KDMusicPlayerAudioInfoOperation>& operation)
    {
        std::weak_ptr<KDMusicPlayerAudioInfoQueue> weak = weak_from_this();
        operation->setStateObserver([weak](const QString& key) {
            if (key != QLatin1String("finished"))
                return;
            if (auto queue = weak.lock())
                queue->operationFinished();
        });
        m_waiting.append(operation);
        startWaiting();
    }

    void addItems(const QList<KDMediaInfoPtr>& items)
    {
        for (const KDMediaInfoPtr& media : items) {
            if (media && media->loadMetadata())
                addOperation(KDMusicPlayerAudioInfoOperation::initWithMedia(media));
        }
    }

    // Waiting operations finish without reading as their turn comes.
    void cancelAllOperations()
    {
        for (const auto& operation : std::as_const(m_waiting))
            operation->cancel();
    }

private:
    void startWaiting()
    {
        while (m_running < m_maxConcurrent && !m_waiting.isEmpty()) {
            const auto operation = m_waiting.takeFirst();
            ++m_running;
            operation->start(); // a cancelled one finishes within this call
        }
    }

    void operationFinished()
    {
        --m_running;
        startWaiting();
    }

    int m_maxConcurrent;
    int m_running = 0;
    QList<std::shared_ptr<KDMusicPlayerAudioInfoOperation>> m_waiting;
};

namespace {

// The readings of a list that run at once.
constexpr int kListReadings = 5;
// How many readings of a list are made ready ahead of the readers, so that a
// reader ending a reading takes the next at once, without waiting for the
// main thread to take the result.
constexpr size_t kReadyAhead = 64;

} // namespace

// The readings of one list, in list order, on at most five threads of the
// global pool at once. The readings are made ready on the main thread (the
// log-on of each record's address taken there) a few dozen ahead; each reader
// thread takes the next ready one as soon as it ends its last, so the readers
// stay busy whatever the main thread is doing, and hands every result to the
// main thread, which fills the record and tells how far from the list's start
// every record is done. A record whose address has to be made asynchronously
// first is read by an operation on the main thread, in the place of one
// reader.
class KDMusicPlayerAudioInfoListReading : public std::enable_shared_from_this<KDMusicPlayerAudioInfoListReading> {
public:
    using Progress = std::function<void(qsizetype done)>;

    KDMusicPlayerAudioInfoListReading(const QList<KDMediaInfoPtr>& list, Progress progress)
        : m_list(list), m_done(size_t(list.size()), false), m_progress(std::move(progress))
    {
    }

    // Main thread.
    void start()
    {
        const std::shared_ptr<KDMusicPlayerAudioInfoListReading> self = shared_from_this();
        foundation::Dispatch::mainAsync([self] { self->reportProgress(); });
        prepare();
        spawnReaders();
    }

    // Main thread: nothing more starts and progress hears nothing more; the
    // readings running still fill their records.
    void cancel()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_cancelled = true;
            m_ready.clear();
        }
        m_progress = nullptr;
    }

private:
    struct Ready {
        qsizetype index = 0;
        KDMusicPlayerAudioInfoExtractor::Reading reading; // empty: read by an operation
    };

    // Main thread: readings made ready up to kReadyAhead waiting; records
    // without the flag are done as they are passed.
    void prepare()
    {
        size_t waiting = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (m_cancelled)
                return;
            waiting = m_ready.size();
        }
        std::vector<Ready> made;
        for (; waiting + made.size() < kReadyAhead && m_nextToPrepare < m_list.size(); ++m_nextToPrepare) {
            const KDMediaInfoPtr& media = m_list.at(m_nextToPrepare);
            if (!media || !media->loadMetadata()) {
                markDone(m_nextToPrepare);
                continue;
            }
            made.push_back({m_nextToPrepare, KDMusicPlayerAudioInfoExtractor::readingForURL(media->url())});
        }
        if (made.empty())
            return;
        QMutexLocker lock(&m_mutex);
        for (Ready& ready : made)
            m_ready.push_back(std::move(ready));
    }

    // Main thread: a reader for every ready reading, up to five at once.
    void spawnReaders()
    {
        qsizetype readers = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (m_cancelled)
                return;
            readers = std::min<qsizetype>(kListReadings - m_inFlight, qsizetype(m_ready.size()));
            m_inFlight += int(readers);
        }
        const std::shared_ptr<KDMusicPlayerAudioInfoListReading> self = shared_from_this();
        for (qsizetype i = 0; i < readers; ++i)
            foundation::Dispatch::globalAsync([self] { self->read(); });
    }

    // A pool thread: reads ready readings until none is left.
    void read()
    {
        const std::shared_ptr<KDMusicPlayerAudioInfoListReading> self = shared_from_this();
        for (;;) {
            Ready next;
            {
                QMutexLocker lock(&m_mutex);
                if (m_cancelled || m_ready.empty()) {
                    --m_inFlight;
                    return;
                }
                next = std::move(m_ready.front());
                m_ready.pop_front();
            }
            const qsizetype index = next.index;
            if (!next.reading) {
                // This reader's place goes to the operation.
                foundation::Dispatch::mainAsync([self, index] { self->readByOperation(index); });
                return;
            }
            std::optional<KDMusicPlayerAudioInfo> info = next.reading();
            // One call on the main thread takes every result handed in
            // before it runs: the main thread is woken once for a batch, not
            // once a reading (each wake-up can cost this reader its turn on
            // a busy processor).
            bool wake = false;
            {
                QMutexLocker lock(&m_mutex);
                m_results.push_back({index, std::move(info)});
                wake = !m_takePosted;
                m_takePosted = true;
            }
            if (wake)
                foundation::Dispatch::mainAsync([self] { self->takeResults(); });
        }
    }

    // Main thread.
    void readByOperation(qsizetype index)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_cancelled) {
                --m_inFlight;
                return;
            }
        }
        const auto operation = KDMusicPlayerAudioInfoOperation::initWithMedia(m_list.at(index));
        std::weak_ptr<KDMusicPlayerAudioInfoListReading> weak = weak_from_this();
        operation->setStateObserver([weak, index](const QString& key) {
            if (key != QLatin1String("finished"))
                return;
            if (auto self = weak.lock())
                self->operationEnded(index);
        });
        operation->start();
    }

    // Main thread: the results handed in, each filled into its record.
    void takeResults()
    {
        std::vector<std::pair<qsizetype, std::optional<KDMusicPlayerAudioInfo>>> results;
        {
            QMutexLocker lock(&m_mutex);
            results.swap(m_results);
            m_takePosted = false;
        }
        for (const auto& [index, info] : results) {
            KDMusicPlayerAudioInfoOperation::fillRecord(m_list.at(index), info);
            markDone(index);
        }
        moveOn();
    }

    // Main thread: an operation ended (it filled its record itself) and
    // leaves its place.
    void operationEnded(qsizetype index)
    {
        {
            QMutexLocker lock(&m_mutex);
            --m_inFlight;
        }
        markDone(index);
        moveOn();
    }

    void moveOn()
    {
        prepare();
        spawnReaders();
        reportProgress();
    }

    void markDone(qsizetype index)
    {
        m_done[size_t(index)] = true;
        while (size_t(m_doneUpTo) < m_done.size() && m_done[size_t(m_doneUpTo)])
            ++m_doneUpTo;
    }

    void reportProgress()
    {
        if (!m_progress || m_doneUpTo == m_reported)
            return;
        m_reported = m_doneUpTo;
        // The call may cancel this reading, which drops m_progress.
        const Progress progress = m_progress;
        progress(m_reported);
    }

    // Main thread only.
    const QList<KDMediaInfoPtr> m_list;
    std::vector<bool> m_done;
    qsizetype m_doneUpTo = 0;
    qsizetype m_reported = -1;
    qsizetype m_nextToPrepare = 0;
    Progress m_progress;

    // Shared with the readers.
    QMutex m_mutex;
    std::deque<Ready> m_ready;
    int m_inFlight = 0; // readers running and operations in their place
    bool m_cancelled = false;
    // Results not yet taken by the main thread, and whether a call to take
    // them is on its way.
    std::vector<std::pair<qsizetype, std::optional<KDMusicPlayerAudioInfo>>> m_results;
    bool m_takePosted = false;
};

namespace {

QList<std::shared_ptr<KDMusicPlayerAudioInfoListReading>>& runningListReadings()
{
    static QList<std::shared_ptr<KDMusicPlayerAudioInfoListReading>> readings;
    return readings;
}

} // namespace

KDMusicPlayerAudioInfoManager::KDMusicPlayerAudioInfoManager()
    : m_queue(std::make_shared<KDMusicPlayerAudioInfoQueue>(1))
{
}

KDMusicPlayerAudioInfoManager::~KDMusicPlayerAudioInfoManager()
{
    m_queue->cancelAllOperations();
    if (m_listReading)
        m_listReading->cancel();
}

std::shared_ptr<KDMusicPlayerAudioInfoManager> KDMusicPlayerAudioInfoManager::initWithItems(
    const QList<KDMediaInfoPtr>& items)
{
    std::shared_ptr<KDMusicPlayerAudioInfoManager> manager(new KDMusicPlayerAudioInfoManager());
    std::weak_ptr<KDMusicPlayerAudioInfoManager> weak = manager;
    foundation::Dispatch::mainAsync([weak, items] {
        if (auto alive = weak.lock())
            alive->addItems(items);
    });
    return manager;
}

void KDMusicPlayerAudioInfoManager::addItems(const QList<KDMediaInfoPtr>& items)
{
    m_queue->addItems(items);
}

std::shared_ptr<KDMusicPlayerAudioInfoManager> KDMusicPlayerAudioInfoManager::initReadingInOrder(
    const QList<KDMediaInfoPtr>& list, std::function<void(qsizetype done)> progress)
{
    std::shared_ptr<KDMusicPlayerAudioInfoManager> manager(new KDMusicPlayerAudioInfoManager());
    manager->m_listReading = std::make_shared<KDMusicPlayerAudioInfoListReading>(list, std::move(progress));
    manager->m_listReading->start();
    return manager;
}

void KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(const QList<KDMediaInfoPtr>& list,
                                                                    std::function<void()> completion)
{
    // The running list readings are kept here until their last reading is
    // done (or the application object goes); the completion then runs on a
    // later turn of the main queue, as it does for a list with nothing to
    // read.
    static const bool keptUntilTheApplicationGoes =
        (qAddPostRoutine([] { runningListReadings().clear(); }), true);
    Q_UNUSED(keptUntilTheApplicationGoes);
    // Dropped from the running ones once every record is done (the call that
    // says so holds the reading while it runs).
    const auto kept = std::make_shared<const KDMusicPlayerAudioInfoListReading*>(nullptr);
    auto reading = std::make_shared<KDMusicPlayerAudioInfoListReading>(
        list, [completion = std::move(completion), size = list.size(), kept](qsizetype done) mutable {
            if (done < size)
                return;
            foundation::Dispatch::mainAsync([done = std::move(completion)] {
                if (done)
                    done();
            });
            runningListReadings().removeIf([&kept](const auto& running) { return running.get() == *kept; });
        });
    *kept = reading.get();
    runningListReadings().append(reading);
    reading->start();
}

QString KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification()
{
    return QStringLiteral("musicPlayerAudioInfoUpdated");
}
