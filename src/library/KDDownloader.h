#pragma once

#include "library/KDDownload.h"
#include "platform/net/BackgroundURLSession.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The process-wide download manager: the list of download records (newest
// first, kept as a keyed archive under "KDDownloadsListKey" and saved whole
// on every change, restart, completion and failure, each save announced with
// "KDDownloadsListChangedNotification") and the three URL sessions that
// carry the transfers:
// - the background session ("com.Halvenmark.Vantroc"): http and https, its
//   transfers resumed after a quit or crash;
// - the simple session: smb and ftp through our URL-loading protocols, its
//   transfers ending with the process;
// - the subtitles session: made like the simple one, tasks reporting through
//   their completions.
// Session events reach the records here, on the main thread; the first record
// that accepts an event takes it. When the background session is made, the
// records read back meet their resumed transfers: a running record whose
// transfer the session lacks fails, a transfer no record claims is cancelled,
// and the application delegate is told to take the session's events.
// Main thread only.
class KDDownloader : public net::BackgroundURLSessionDelegate {
public:
    // The fixed identifier of the background session: "com.Halvenmark.Vantroc".
    static QString backgroundSessionIdentifier();
    static QString userDefaultsKey();           // "KDDownloadsListKey"
    static QString listChangedNotification();   // "KDDownloadsListChangedNotification"
    // Delay between the background session's end of events and the report to
    // the application delegate.
    static constexpr int kFinishEventsReportDelayMs = 5000;

    // The one downloader, created on first use (it reads the list).
    static KDDownloader& shared();
    // The sessions, each created once; the downloader comes first.
    static net::BackgroundURLSession& backgroundSession();
    static net::BackgroundURLSession& simpleSession();
    static net::BackgroundURLSession& subtitlesSession();
    static bool hasBackgroundSession();
    // At start: removes the partial files that transfers of the simple and
    // subtitles sessions left when the program ended with them running (it
    // was killed): those sessions never resume a transfer. A session already
    // made in this process is left alone.
    static void removeLeftOverFiles();
    // Tests: drops the sessions (transfers of the background one stay for
    // the next), then the downloader, as the end of the process would.
    static void resetShared();
    // Tests: schedules the delayed report instead of a main-thread timer (an
    // empty function brings the timer back).
    using DelayedCallScheduler = std::function<void(int milliseconds, std::function<void()> call)>;
    static void setSchedulerForTesting(DelayedCallScheduler scheduler);
    // Tests: the stall time-out of sessions made from now on (0: the default).
    static void setStallTimeoutForTesting(int milliseconds);
    // Tests: the rate window and floor of sessions made from now on (0: the defaults).
    static void setMinimumRateForTesting(int windowMilliseconds, qint64 bytesPerSecond);

    ~KDDownloader() override;
    KDDownloader(const KDDownloader&) = delete;
    KDDownloader& operator=(const KDDownloader&) = delete;

    QList<KDDownloadPtr> allDownloads() const { return m_downloads; }
    // Puts the record first, starts it, saves.
    void addDownload(const KDDownloadPtr& download);
    // Restarts a listed record, saves.
    void restartDownload(const KDDownloadPtr& download);
    // Cancels the record, takes it out, saves.
    void removeDownload(const KDDownloadPtr& download);
    // Takes completed and failed records out (nothing is cancelled or deleted), saves.
    void clear();
    void save();

    void URLSessionDidFinishEventsForBackgroundURLSession(net::BackgroundURLSession* session) override;
    void URLSession(net::BackgroundURLSession* session, const net::URLSessionTaskPtr& downloadTask,
                    qint64 didWriteData, qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) override;
    void URLSession(net::BackgroundURLSession* session, const net::URLSessionTaskPtr& downloadTask,
                    const QString& didFinishDownloadingToURL) override;
    void URLSession(net::BackgroundURLSession* session, const net::URLSessionTaskPtr& task,
                    const net::URLSessionError& didCompleteWithError) override;

private:
    KDDownloader();
    void load();
    void claimResumedTasks(net::BackgroundURLSession& session);

    QList<KDDownloadPtr> m_downloads;
};
