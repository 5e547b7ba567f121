#include "library/KDDownload.h"

#include "library/KDDownloadTask.h"
#include "library/KDFileDownload.h"
#include "library/KDFolderDownload.h"

KDDownload::KDDownload() = default;

KDDownload::~KDDownload() = default;

bool KDDownload::addDataToTask(const net::URLSessionTaskPtr&, net::BackgroundURLSession*, qint64, qint64)
{
    return false;
}

bool KDDownload::taskCompleted(const net::URLSessionTaskPtr&, net::BackgroundURLSession*, const QString&)
{
    return false;
}

bool KDDownload::taskFailed(const net::URLSessionTaskPtr&, net::BackgroundURLSession*, const QString&)
{
    return false;
}

void KDDownload::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(m_name, QStringLiteral("name"));
    coder.encodeInt32(m_state, QStringLiteral("state"));
}

void KDDownload::decodeBase(foundation::KeyedUnarchiver& coder)
{
    m_name = coder.decodeString(QStringLiteral("name"));
    m_state = coder.decodeInt32(QStringLiteral("state"));
}

void KDDownload::notifyDelegate()
{
    if (m_delegate)
        m_delegate->downloadProgressUpdated(this);
}

void KDDownload::registerArchiveClasses()
{
    KDDownloadTask::registerArchiveClass();
    KDFileDownload::registerArchiveClass();
    KDFolderDownload::registerArchiveClass();
}
