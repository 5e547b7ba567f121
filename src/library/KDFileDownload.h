#pragma once

#include "library/KDDownload.h"
#include "library/KDDownloadTask.h"
#include "model/KNURL.h"

#include <QStringList>
#include <QVector>

// One media file downloaded into Documents (or into its folder download's
// folder) under a free name, with its external subtitle files beside it.
// The address comes from the record's URL object when it starts; the
// transfer runs in a KDDownloadTask. Stored with the base keys and "url",
// "extension", "subtitlesURLs", "downloadTask" and "savedPaths" (what it
// wrote, relative to Documents, so that its folder download removes only
// those). Main thread only.
class KDFileDownload : public KDDownload {
public:
    // `filename` and `extension` pass through KNUtils::fixFilenameChars;
    // "", "." and ".." become "_".
    static std::shared_ptr<KDFileDownload> fileDownloadWithURL(const KNURLPtr& url, const QString& filename,
                                                               const QString& extension,
                                                               const QVector<KNURLPtr>& subtitlesURLs);

    KNURLPtr url() const { return m_url; }
    QString extension() const { return m_extension; }
    QVector<KNURLPtr> subtitlesURLs() const { return m_subtitlesURLs; }
    KDDownloadTaskPtr downloadTask() const { return m_downloadTask; }
    // Files this record saved, relative to Documents.
    QStringList savedPaths() const { return m_savedPaths; }
    // The reason of the last failure (empty when none is known).
    QString failureReason() const { return m_failureReason; }

    // Not owned: the folder download that owns this record.
    KDParentDownloadDelegate* parentDelegate() const { return m_parentDelegate; }
    void setParentDelegate(KDParentDownloadDelegate* parent) { m_parentDelegate = parent; }

    void start() override;
    void restart() override;
    void cancel() override;
    bool addDataToTask(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session, qint64 bytesWritten,
                       qint64 bytesExpectedToWrite) override;
    bool taskCompleted(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                       const QString& fileLocation) override;
    bool taskFailed(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                    const QString& reason) override;
    QList<KDFileDownload*> fileDownloads() override { return {this}; }

    // A running record whose background transfer the session no longer has.
    void transferLost();
    // Removes the files this record saved.
    void deleteSavedFiles();

    // Announces the failure (a record of its own only).
    void showError();

    // A free subtitle file name for base name `filename`; `counter` is shared
    // by the subtitles of one file.
    QString generateSubtitlesName(int& counter, const QString& filename) const;

    // The progress text for `written` of `expected` bytes (expected < 1: no
    // size given), and the bar value.
    static QString progressTextFor(qint64 written, qint64 expected, float* progress);

    static QString archiveClassName(); // "KDFileDownload"
    static void registerArchiveClass();
    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

    KDFileDownload();

private:
    QString destinationPath(const QString& file) const;
    void fail(const QString& reason);
    void notifyAll();
    void fetchSubtitles(const QString& baseName);

    KDParentDownloadDelegate* m_parentDelegate = nullptr;
    KNURLPtr m_url;
    QString m_extension;
    QVector<KNURLPtr> m_subtitlesURLs;
    KDDownloadTaskPtr m_downloadTask;
    QStringList m_savedPaths;
    QString m_failureReason;
};

using KDFileDownloadPtr = std::shared_ptr<KDFileDownload>;
