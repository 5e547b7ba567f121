#include "player/music/KDMusicPlayerAudioInfoManager.h"

#include "model/KDMediaInfo.h"
#include "platform/foundation/Dispatch.h"
#include "player/music/KDMusicPlayerAudioInfoOperation.h"

#include <QCoreApplication>
#include <QList>

#include <utility>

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

    bool isEmpty() const { return m_waiting.isEmpty() && m_running == 0; }

    std::function<void()> whenEmpty;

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
        runWhenEmpty();
    }

public:
    // Runs `whenEmpty` once, when nothing waits or runs.
    void runWhenEmpty()
    {
        if (isEmpty() && whenEmpty)
            std::exchange(whenEmpty, nullptr)();
    }

private:

    int m_maxConcurrent;
    int m_running = 0;
    QList<std::shared_ptr<KDMusicPlayerAudioInfoOperation>> m_waiting;
};

namespace {

QList<std::shared_ptr<KDMusicPlayerAudioInfoQueue>>& runningListQueues()
{
    static QList<std::shared_ptr<KDMusicPlayerAudioInfoQueue>> queues;
    return queues;
}

} // namespace

KDMusicPlayerAudioInfoManager::KDMusicPlayerAudioInfoManager()
    : m_queue(std::make_shared<KDMusicPlayerAudioInfoQueue>(1))
{
}

KDMusicPlayerAudioInfoManager::~KDMusicPlayerAudioInfoManager()
{
    m_queue->cancelAllOperations();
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

void KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(const QList<KDMediaInfoPtr>& list,
                                                                    std::function<void()> completion)
{
    auto queue = std::make_shared<KDMusicPlayerAudioInfoQueue>(5);
    // The running list queues are kept here until their last reading is done
    // (or the application object goes); the completion then runs on a later
    // turn of the main queue, as it does for a list with nothing to read.
    static const bool keptUntilTheApplicationGoes =
        (qAddPostRoutine([] { runningListQueues().clear(); }), true);
    Q_UNUSED(keptUntilTheApplicationGoes);
    runningListQueues().append(queue);
    queue->whenEmpty = [kept = queue.get(), completion = std::move(completion)]() mutable {
        foundation::Dispatch::mainAsync([done = std::move(completion)] {
            if (done)
                done();
        });
        // The caller holds the queue while this runs.
        runningListQueues().removeIf([kept](const auto& queue) { return queue.get() == kept; });
    };
    queue->addItems(list);
    queue->runWhenEmpty();
}

QString KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification()
{
    return QStringLiteral("musicPlayerAudioInfoUpdated");
}
