#include "library/KDDownloader.h"

#include "platform/app/ApplicationDelegate.h"
#include "platform/foundation/Dispatch.h"

namespace {

struct Shared {
    std::unique_ptr<KDDownloader> downloader;
    std::unique_ptr<net::BackgroundURLSession> backgroundSession;
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

KDDownloader::DelayedCallScheduler s_scheduler;

} // namespace

QString KDDownloader::backgroundSessionIdentifier()
{
    return QStringLiteral("com.Halvenmark.Vantroc");
}

KDDownloader& KDDownloader::shared()
{
    auto& s = ::shared();
    if (!s.downloader)
        s.downloader.reset(new KDDownloader);
    return *s.downloader;
}

net::BackgroundURLSession& KDDownloader::backgroundSession()
{
    auto& s = ::shared();
    if (!s.backgroundSession) {
        KDDownloader& delegate = shared();
        s.backgroundSession = std::make_unique<net::BackgroundURLSession>(backgroundSessionIdentifier(), &delegate);
    }
    return *s.backgroundSession;
}

bool KDDownloader::hasBackgroundSession()
{
    return ::shared().backgroundSession != nullptr;
}

void KDDownloader::resetShared()
{
    auto& s = ::shared();
    s.backgroundSession.reset();
    s.downloader.reset();
}

void KDDownloader::setSchedulerForTesting(DelayedCallScheduler scheduler)
{
    s_scheduler = std::move(scheduler);
}

KDDownloader::KDDownloader() = default;

KDDownloader::~KDDownloader() = default;

void KDDownloader::URLSessionDidFinishEventsForBackgroundURLSession(net::BackgroundURLSession*)
{
    // The delegate in place when the delay ends is the one told.
    auto report = []() {
        auto* receiver = dynamic_cast<app::BackgroundURLSessionEventsReceiver*>(app::ApplicationDelegate::shared());
        if (receiver)
            receiver->backgroundURLSessionDidFinishEventsForBackgroundURLSession();
    };
    if (s_scheduler)
        s_scheduler(kFinishEventsReportDelayMs, report);
    else
        foundation::Dispatch::mainAfter(kFinishEventsReportDelayMs, report);
}
