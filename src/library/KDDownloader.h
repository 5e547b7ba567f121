#pragma once

#include "platform/net/BackgroundURLSession.h"

#include <QString>

#include <functional>
#include <memory>

// The process-wide download manager and the URL sessions that carry its
// transfers. Main thread only.
class KDDownloader : public net::BackgroundURLSessionDelegate {
public:
    // The fixed identifier of the background session: "com.Halvenmark.Vantroc".
    static QString backgroundSessionIdentifier();
    // Delay between the background session's end of events and the report to
    // the application delegate.
    static constexpr int kFinishEventsReportDelayMs = 5000;

    // The one downloader, created on first use.
    static KDDownloader& shared();
    // The background session, created once; the shared downloader (created
    // first when needed) is its delegate.
    static net::BackgroundURLSession& backgroundSession();
    static bool hasBackgroundSession();
    // Tests: drops the background session and the downloader.
    static void resetShared();
    // Tests: schedules the delayed report instead of a main-thread timer (an
    // empty function brings the timer back).
    using DelayedCallScheduler = std::function<void(int milliseconds, std::function<void()> call)>;
    static void setSchedulerForTesting(DelayedCallScheduler scheduler);

    ~KDDownloader() override;
    KDDownloader(const KDDownloader&) = delete;
    KDDownloader& operator=(const KDDownloader&) = delete;

    // 5 seconds later, on the main thread: the application delegate is told
    // (backgroundURLSessionDidFinishEventsForBackgroundURLSession) when it
    // takes that message.
    void URLSessionDidFinishEventsForBackgroundURLSession(net::BackgroundURLSession* session) override;

private:
    KDDownloader();
};
