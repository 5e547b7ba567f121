#pragma once

#include "platform/foundation/KeyedArchiver.h"
#include "platform/net/BackgroundURLSession.h"

#include <QList>
#include <QString>

#include <memory>

class KDDownload;
class KDFileDownload;

enum KDDownloadState : qint32 {
    KDDownloadStateRunning = 0, // also: not started yet
    KDDownloadStateCompleted = 1,
    KDDownloadStateFailed = 2, // failed or cancelled
};

// The view that shows a record: told whenever its progress, text or state
// changed.
class KDDownloadDelegate {
public:
    virtual ~KDDownloadDelegate() = default;
    virtual void downloadProgressUpdated(KDDownload* download) = 0;
};

// The owner of file records (a folder download).
class KDParentDownloadDelegate {
public:
    virtual ~KDParentDownloadDelegate() = default;
    virtual void downloadStateUpdated(KDFileDownload* download) = 0;
    // The folder inside Documents the files save into; null for Documents.
    virtual QString parentFolderName() const = 0;
};

// One entry of the downloads list: a file (KDFileDownload) or a set of files
// in a new folder (KDFolderDownload). Stored with "name" and "state"; the
// progress and its text are set again when a record is read back. Main
// thread only.
class KDDownload : public foundation::Coding, public std::enable_shared_from_this<KDDownload> {
public:
    ~KDDownload() override;

    qint32 state() const { return m_state; }
    float progress() const { return m_progress; }
    QString name() const { return m_name; }
    QString progressText() const { return m_progressText; }
    // Not owned; the view clears it before it goes.
    KDDownloadDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDDownloadDelegate* delegate) { m_delegate = delegate; }

    virtual void start() {}
    virtual void restart() {}
    virtual void cancel() {}

    // Session events; each answers whether the event belonged to a transfer
    // of this record. `reason` says why a transfer failed (may be empty).
    virtual bool addDataToTask(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                               qint64 bytesWritten, qint64 bytesExpectedToWrite);
    virtual bool taskCompleted(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                               const QString& fileLocation);
    virtual bool taskFailed(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                            const QString& reason);

    // The file records of this record: itself, or a folder's files.
    virtual QList<KDFileDownload*> fileDownloads() = 0;

    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

    // Registers the decoders of every record class with the unarchiver.
    static void registerArchiveClasses();

protected:
    KDDownload();
    void decodeBase(foundation::KeyedUnarchiver& coder);
    void notifyDelegate();

    qint32 m_state = KDDownloadStateRunning;
    float m_progress = 0;
    KDDownloadDelegate* m_delegate = nullptr;
    QString m_name;
    QString m_progressText;
};

using KDDownloadPtr = std::shared_ptr<KDDownload>;
