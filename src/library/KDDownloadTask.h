#pragma once

#include "platform/foundation/KeyedArchiver.h"
#include "platform/net/BackgroundURLSession.h"

#include <QString>
#include <QUrl>

#include <memory>

// One transfer of a file record, archivable so that the record finds its
// transfer again after a restart: http and https go to the downloader's
// background session (whose transfers outlive the process), every other
// scheme (smb, ftp) to its simple session (whose transfers end with it).
// Dropping the wrapper cancels its live task. Main thread only.
class KDDownloadTask : public foundation::Coding {
public:
    // A new wrapper with a task for `url`, not yet running. A token becomes
    // "Authorization: Bearer <token>" for http(s) and is not used otherwise.
    static std::shared_ptr<KDDownloadTask> downloadTaskForURL(const QUrl& url, const QString& token);

    KDDownloadTask();
    ~KDDownloadTask() override;
    KDDownloadTask(const KDDownloadTask&) = delete;
    KDDownloadTask& operator=(const KDDownloadTask&) = delete;

    bool backgroundSession() const { return m_backgroundSession; }
    qint64 identifier() const { return m_identifier; }
    net::URLSessionTaskPtr task() const { return m_task; }

    void resume();

    // Whether a session event about `task` of `session` concerns this
    // wrapper: its own live task, or, for a wrapper read back without one,
    // the background session's task of its identifier, which it then adopts.
    bool isEqualToTask(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session);

    static QString archiveClassName(); // "KDDownloadTask"
    static void registerArchiveClass();
    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

private:
    bool m_backgroundSession = false;
    qint64 m_identifier = -1;
    net::URLSessionTaskPtr m_task;
};

using KDDownloadTaskPtr = std::shared_ptr<KDDownloadTask>;
