#include "library/KDDownloadTask.h"

#include "library/KDDownloader.h"

#include <QNetworkRequest>

std::shared_ptr<KDDownloadTask> KDDownloadTask::downloadTaskForURL(const QUrl& url, const QString& token)
{
    auto wrapper = std::make_shared<KDDownloadTask>();
    // QUrl keeps schemes in lower case: "HTTP:" is http here too.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QNetworkRequest request(url);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
        wrapper->m_task = KDDownloader::backgroundSession().downloadTaskWithRequest(request);
        wrapper->m_backgroundSession = true;
    } else {
        wrapper->m_task = KDDownloader::simpleSession().downloadTaskWithRequest(QNetworkRequest(url));
        wrapper->m_backgroundSession = false;
    }
    wrapper->m_identifier = wrapper->m_task->taskIdentifier();
    return wrapper;
}

KDDownloadTask::KDDownloadTask() = default;

KDDownloadTask::~KDDownloadTask()
{
    if (m_task) {
        m_task->cancel();
        return;
    }
    // A wrapper read back that has not met its resumed transfer yet.
    if (m_backgroundSession && m_identifier >= 0 && KDDownloader::hasBackgroundSession()) {
        for (const net::URLSessionTaskPtr& task : KDDownloader::backgroundSession().allTasks())
            if (task->taskIdentifier() == m_identifier)
                task->cancel();
    }
}

void KDDownloadTask::resume()
{
    if (m_task)
        m_task->resume();
}

bool KDDownloadTask::isEqualToTask(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session)
{
    if (!task)
        return false;
    if (m_task)
        return m_task == task;
    if (m_backgroundSession && KDDownloader::hasBackgroundSession() && session == &KDDownloader::backgroundSession()
        && m_identifier == task->taskIdentifier()) {
        m_task = task;
        return true;
    }
    return false;
}

QString KDDownloadTask::archiveClassName()
{
    return QStringLiteral("KDDownloadTask");
}

void KDDownloadTask::registerArchiveClass()
{
    foundation::KeyedUnarchiver::registerClass(archiveClassName(), [](foundation::KeyedUnarchiver& coder) {
        auto wrapper = std::make_shared<KDDownloadTask>();
        wrapper->m_identifier = coder.containsValueForKey(QStringLiteral("identifier"))
            ? coder.decodeInt64(QStringLiteral("identifier"))
            : -1;
        wrapper->m_backgroundSession = coder.decodeBool(QStringLiteral("backgroundSession"));
        return std::static_pointer_cast<foundation::Coding>(wrapper);
    });
}

QStringList KDDownloadTask::archiveClassChain() const
{
    return {archiveClassName(), QStringLiteral("NSObject")};
}

void KDDownloadTask::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeInt64(m_identifier, QStringLiteral("identifier"));
    coder.encodeBool(m_backgroundSession, QStringLiteral("backgroundSession"));
}
