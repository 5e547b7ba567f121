#include "model/KNHTTPThumbnailURL.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>

struct KNHTTPThumbnailURL::Tasks {
    mutable QMutex mutex;
    QSet<quint64> ids;
};

namespace {

// A thumbnail body past this size is a failure; a body without end is not
// kept in memory.
constexpr qint64 kMaximumBytes = 32LL * 1024 * 1024;

// The one network session of all thumbnail objects: a QNetworkAccessManager
// living on a thread of its own with an event loop, so downloads progress
// whatever the caller's thread does.
class ThumbnailSession {
public:
    static ThumbnailSession* shared()
    {
        static ThumbnailSession* session = new ThumbnailSession;
        return session;
    }

    // A task number for start(), unique for the process.
    quint64 nextTaskID() { return m_nextID.fetch_add(1); }

    // Starts the download `id` of `url`. `onFinished` runs on the session
    // thread when the download ends, however it ends.
    void start(quint64 id, const QUrl& url, std::function<void(QNetworkReply*)> onFinished)
    {
        QMetaObject::invokeMethod(
            m_context,
            [this, id, url, onFinished = std::move(onFinished)]() {
                if (m_stopped)
                    return;
                if (!m_manager)
                    m_manager = new QNetworkAccessManager(m_context);
                QNetworkReply* reply = m_manager->get(QNetworkRequest(url));
                m_running.insert(id, reply);
                QObject::connect(reply, &QNetworkReply::downloadProgress, m_context,
                                 [reply](qint64 received, qint64 expected) {
                                     if (received > kMaximumBytes || expected > kMaximumBytes)
                                         reply->abort();
                                 });
                QObject::connect(reply, &QNetworkReply::finished, m_context, [this, id, reply, onFinished]() {
                    m_running.remove(id);
                    reply->deleteLater();
                    onFinished(reply);
                });
            },
            Qt::QueuedConnection);
    }

    // Aborts a running download; its finish handler then runs with an error.
    void cancel(quint64 id)
    {
        QMetaObject::invokeMethod(
            m_context,
            [this, id]() {
                if (QNetworkReply* reply = m_running.value(id))
                    reply->abort();
            },
            Qt::QueuedConnection);
    }

private:
    ThumbnailSession()
    {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("KNHTTPThumbnailURL"));
        m_context = new QObject;
        m_context->moveToThread(m_thread);
        m_thread->start();
        qAddPostRoutine(&ThumbnailSession::shutdown);
    }

    // Runs while the application object goes away: drops running downloads
    // without calling their blocks and ends the thread, so no thread outlives
    // the application.
    static void shutdown()
    {
        ThumbnailSession* self = shared();
        QMetaObject::invokeMethod(
            self->m_context,
            [self]() {
                self->m_stopped = true;
                for (QNetworkReply* reply : std::as_const(self->m_running)) {
                    QObject::disconnect(reply, nullptr, self->m_context, nullptr);
                    reply->abort();
                }
                self->m_running.clear();
                delete self->m_manager;
                self->m_manager = nullptr;
            },
            Qt::BlockingQueuedConnection);
        self->m_thread->quit();
        self->m_thread->wait();
    }

    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    // Touched only on the session thread.
    QNetworkAccessManager* m_manager = nullptr;
    QHash<quint64, QNetworkReply*> m_running;
    bool m_stopped = false;
    std::atomic<quint64> m_nextID {1};
};

// Calls `fn` later on the main thread, when there is an application object.
void onMainQueue(std::function<void()> fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

KNHTTPThumbnailURL::KNHTTPThumbnailURL(const QUrl& url, const QString& string)
    : KNHTTPURL(url, string)
    , m_tasks(std::make_shared<Tasks>())
{
}

std::shared_ptr<KNHTTPThumbnailURL> KNHTTPThumbnailURL::initWithString(const QString& string)
{
    QUrl url;
    QString parsed;
    if (!parseHTTP(string, &url, &parsed))
        return nullptr;
    return std::shared_ptr<KNHTTPThumbnailURL>(new KNHTTPThumbnailURL(url, parsed));
}

KNHTTPThumbnailURL::~KNHTTPThumbnailURL()
{
    QSet<quint64> running;
    {
        QMutexLocker lock(&m_tasks->mutex);
        running.swap(m_tasks->ids);
    }
    for (quint64 id : std::as_const(running))
        ThumbnailSession::shared()->cancel(id);
}

QSet<quint64> KNHTTPThumbnailURL::downloadTasksList() const
{
    QMutexLocker lock(&m_tasks->mutex);
    return m_tasks->ids;
}

void KNHTTPThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    ThumbnailSession* session = ThumbnailSession::shared();
    const quint64 taskID = session->nextTaskID();
    {
        QMutexLocker lock(&m_tasks->mutex);
        m_tasks->ids.insert(taskID);
    }
    // The handler holds the task list weakly: the object may be gone by then.
    std::weak_ptr<Tasks> weakTasks = m_tasks;
    session->start(taskID, url(), [weakTasks, taskID, completion](QNetworkReply* reply) {
        onMainQueue([weakTasks, taskID]() {
            if (auto tasks = weakTasks.lock()) {
                QMutexLocker lock(&tasks->mutex);
                tasks->ids.remove(taskID);
            }
        });
        if (!completion)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            completion(QUrl(), QImage());
            return;
        }
        const QString folder = foundation::AppHome::tmpPath();
        foundation::PrivateFiles::makeFolder(folder);
        QTemporaryFile file(folder + QStringLiteral("/thumbnail-XXXXXX"));
        const QByteArray body = reply->readAll();
        if (!file.open() || file.write(body) != body.size() || !file.flush()) {
            qWarning().noquote() << "[KNHTTPThumbnailURL] cannot write a temporary file in" << folder;
            completion(QUrl(), QImage());
            return;
        }
        file.close();
        completion(QUrl::fromLocalFile(file.fileName()), QImage());
    });
}
