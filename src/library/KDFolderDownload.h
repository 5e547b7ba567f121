#pragma once

#include "library/KDDownload.h"
#include "library/KDFileDownload.h"

#include <QList>

// Every listed file of one kind downloaded into a new folder of Documents
// whose suffix makes the Documents browser list it as a music (".music"),
// picture (".images") or video (".videos") folder. It owns its file records,
// is their parent and sums their states: completed when all completed,
// failed when all ended and one failed (the folder then goes when none
// completed). Cancelling removes only what this download wrote, and the
// folder only when that leaves it empty. Stored with the base keys and
// "files", "mediaType" and "folderName". Main thread only.
class KDFolderDownload : public KDDownload, public KDParentDownloadDelegate {
public:
    static std::shared_ptr<KDFolderDownload> folderDownloadWithName(const QString& name, qint32 mediaType,
                                                                   const QList<KDFileDownloadPtr>& files);

    qint32 mediaType() const { return m_mediaType; }
    QList<KDFileDownloadPtr> files() const { return m_files; }
    QString folderName() const { return m_folderName; }

    QString parentFolderName() const override { return m_folderName; }
    void downloadStateUpdated(KDFileDownload* download) override;

    void showError();
    bool createFolder();
    void deleteFolder();
    void updateProgress();

    void start() override;
    void restart() override;
    void cancel() override;
    bool addDataToTask(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session, qint64 bytesWritten,
                       qint64 bytesExpectedToWrite) override;
    bool taskCompleted(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                       const QString& fileLocation) override;
    bool taskFailed(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                    const QString& reason) override;
    QList<KDFileDownload*> fileDownloads() override;

    static QString archiveClassName(); // "KDFolderDownload"
    static void registerArchiveClass();
    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

    KDFolderDownload();
    ~KDFolderDownload() override;

private:
    qint32 m_mediaType = 0;
    QList<KDFileDownloadPtr> m_files;
    QString m_folderName;
};

using KDFolderDownloadPtr = std::shared_ptr<KDFolderDownload>;
