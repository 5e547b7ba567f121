#include "library/KDDownloader.h"

#include "access/ftp/KDFTPURLProtocol.h"
#include "access/smb/KNSMBStreamURLProtocol.h"
#include "library/KDDownloadTask.h"
#include "library/KDFileDownload.h"
#include "platform/app/ApplicationDelegate.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>

namespace {

// The sessions go before the downloader, so that records dropped at the end
// cancel nothing: a background transfer goes on at the next start.
struct Shared {
    std::unique_ptr<KDDownloader> downloader;
    std::unique_ptr<net::BackgroundURLSession> backgroundSession;
    std::unique_ptr<net::BackgroundURLSession> simpleSession;
    std::unique_ptr<net::BackgroundURLSession> subtitlesSession;

    void reset()
    {
        backgroundSession.reset();
        simpleSession.reset();
        subtitlesSession.reset();
        downloader.reset();
    }
    ~Shared() { reset(); }
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

KDDownloader::DelayedCallScheduler s_scheduler;
int s_stallTimeoutMs = 0;
int s_rateWindowMs = 0;
qint64 s_minimumBytesPerSecond = 0;

net::URLSessionConfiguration withTestSettings(net::URLSessionConfiguration configuration)
{
    if (s_stallTimeoutMs > 0)
        configuration.stallTimeoutMs = s_stallTimeoutMs;
    if (s_rateWindowMs > 0)
        configuration.rateWindowMs = s_rateWindowMs;
    if (s_minimumBytesPerSecond > 0)
        configuration.minimumBytesPerSecond = s_minimumBytesPerSecond;
    return configuration;
}

// smb and ftp through our protocols, then the session's own handling.
net::URLSessionConfiguration protocolSessionConfiguration(const QString& name)
{
    net::URLSessionConfiguration configuration = net::URLSessionConfiguration::defaultSessionConfiguration(name);
    configuration.protocolClasses = {KNSMBStreamURLProtocol::protocolClass(), KDFTPURLProtocol::protocolClass()};
    return withTestSettings(configuration);
}

} // namespace

QString KDDownloader::backgroundSessionIdentifier()
{
    return QStringLiteral("com.Halvenmark.Vantroc");
}

QString KDDownloader::userDefaultsKey()
{
    return QStringLiteral("KDDownloadsListKey");
}

QString KDDownloader::listChangedNotification()
{
    return QStringLiteral("KDDownloadsListChangedNotification");
}

KDDownloader& KDDownloader::shared()
{
    VT_MAIN_THREAD_ONLY("KDDownloader");
    auto& s = ::shared();
    if (!s.downloader) {
        s.downloader.reset(new KDDownloader);
        s.downloader->load();
        // The sessions end while the application still runs their threads'
        // hand-overs; background transfers go on at the next start.
        static bool watching = false;
        if (QCoreApplication* app = QCoreApplication::instance(); app && !watching) {
            watching = true;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { ::shared().reset(); });
        }
    }
    return *s.downloader;
}

net::BackgroundURLSession& KDDownloader::backgroundSession()
{
    auto& s = ::shared();
    if (!s.backgroundSession) {
        KDDownloader& delegate = shared();
        s.backgroundSession = std::make_unique<net::BackgroundURLSession>(
            withTestSettings(net::URLSessionConfiguration::backgroundSessionConfiguration(backgroundSessionIdentifier())),
            &delegate);
        delegate.claimResumedTasks(*s.backgroundSession);
    }
    return *s.backgroundSession;
}

net::BackgroundURLSession& KDDownloader::simpleSession()
{
    auto& s = ::shared();
    if (!s.simpleSession) {
        KDDownloader& delegate = shared();
        s.simpleSession = std::make_unique<net::BackgroundURLSession>(
            protocolSessionConfiguration(QStringLiteral("simple")), &delegate);
    }
    return *s.simpleSession;
}

net::BackgroundURLSession& KDDownloader::subtitlesSession()
{
    auto& s = ::shared();
    if (!s.subtitlesSession)
        s.subtitlesSession = std::make_unique<net::BackgroundURLSession>(
            protocolSessionConfiguration(QStringLiteral("subtitles")), nullptr);
    return *s.subtitlesSession;
}

void KDDownloader::removeLeftOverFiles()
{
    auto& s = ::shared();
    if (!s.simpleSession)
        net::BackgroundURLSession::removeLeftOverFiles(protocolSessionConfiguration(QStringLiteral("simple")));
    if (!s.subtitlesSession)
        net::BackgroundURLSession::removeLeftOverFiles(protocolSessionConfiguration(QStringLiteral("subtitles")));
}

bool KDDownloader::hasBackgroundSession()
{
    return ::shared().backgroundSession != nullptr;
}

void KDDownloader::resetShared()
{
    ::shared().reset();
}

void KDDownloader::setSchedulerForTesting(DelayedCallScheduler scheduler)
{
    s_scheduler = std::move(scheduler);
}

void KDDownloader::setStallTimeoutForTesting(int milliseconds)
{
    s_stallTimeoutMs = milliseconds;
}

void KDDownloader::setMinimumRateForTesting(int windowMilliseconds, qint64 bytesPerSecond)
{
    s_rateWindowMs = windowMilliseconds;
    s_minimumBytesPerSecond = bytesPerSecond;
}

KDDownloader::KDDownloader() = default;

KDDownloader::~KDDownloader() = default;

void KDDownloader::load()
{
    KDDownload::registerArchiveClasses();
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    const QVariant stored = defaults.objectForKey(userDefaultsKey());
    if (!stored.isNull()) {
        bool complete = false;
        const QVariant root = stored.typeId() == QMetaType::QByteArray
            ? foundation::KeyedUnarchiver::unarchiveObjectWithData(stored.toByteArray(), &complete)
            : QVariant();
        for (const QVariant& item : root.toList())
            if (auto record = foundation::archivedObjectCast<KDDownload>(item))
                m_downloads.append(record);
        if (!complete) {
            qWarning("[KDDownloader] the stored list cannot be read whole");
            defaults.keepUnreadValue(userDefaultsKey(), foundation::localized("downloads"),
                                     QStringLiteral("download list that cannot be read"));
        }
    }
    save();
}

void KDDownloader::claimResumedTasks(net::BackgroundURLSession& session)
{
    const QList<net::URLSessionTaskPtr> resumed = session.allTasks();
    QSet<qint64> resumedIds;
    for (const net::URLSessionTaskPtr& task : resumed)
        resumedIds.insert(task->taskIdentifier());
    QSet<qint64> claimed;
    bool changed = false;
    for (const KDDownloadPtr& download : std::as_const(m_downloads)) {
        for (KDFileDownload* file : download->fileDownloads()) {
            const KDDownloadTaskPtr wrapper = file->downloadTask();
            if (file->state() != KDDownloadStateRunning || !wrapper || !wrapper->backgroundSession() || wrapper->task())
                continue;
            if (resumedIds.contains(wrapper->identifier())) {
                claimed.insert(wrapper->identifier());
            } else {
                file->transferLost();
                changed = true;
            }
        }
    }
    for (const net::URLSessionTaskPtr& task : resumed)
        if (!claimed.contains(task->taskIdentifier()))
            task->cancel();
    if (changed)
        save();
    if (resumed.isEmpty())
        return;
    // The application takes the resumed transfers' events, as when the
    // system wakes it for them; its handler runs after the last one.
    const QString identifier = session.identifier();
    foundation::Dispatch::mainAsync([identifier] {
        if (app::ApplicationDelegate* delegate = app::ApplicationDelegate::shared())
            delegate->handleEventsForBackgroundURLSession(identifier, [] {});
    });
}

void KDDownloader::addDownload(const KDDownloadPtr& download)
{
    if (!download)
        return;
    m_downloads.prepend(download);
    download->start();
    save();
}

void KDDownloader::restartDownload(const KDDownloadPtr& download)
{
    if (!m_downloads.contains(download))
        return;
    download->restart();
    save();
}

void KDDownloader::removeDownload(const KDDownloadPtr& download)
{
    if (!download)
        return;
    download->cancel();
    m_downloads.removeAll(download);
    save();
}

void KDDownloader::clear()
{
    const QList<KDDownloadPtr> all = m_downloads;
    for (const KDDownloadPtr& download : all)
        if (download->state() == KDDownloadStateCompleted || download->state() == KDDownloadStateFailed)
            m_downloads.removeAll(download);
    save();
}

void KDDownloader::save()
{
    QVariantList list;
    for (const KDDownloadPtr& download : std::as_const(m_downloads))
        list.append(QVariant::fromValue<foundation::CodingPtr>(download));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list)), userDefaultsKey());
    defaults.synchronize();
    foundation::NotificationCenter::defaultCenter().postNotification(listChangedNotification());
}

void KDDownloader::URLSession(net::BackgroundURLSession* session, const net::URLSessionTaskPtr& downloadTask,
                              qint64, qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
{
    if (::shared().subtitlesSession && session == ::shared().subtitlesSession.get())
        return;
    const QList<KDDownloadPtr> all = m_downloads;
    for (const KDDownloadPtr& download : all)
        if (download->addDataToTask(downloadTask, session, totalBytesWritten, totalBytesExpectedToWrite))
            return;
}

void KDDownloader::URLSession(net::BackgroundURLSession* session, const net::URLSessionTaskPtr& downloadTask,
                              const QString& didFinishDownloadingToURL)
{
    const QList<KDDownloadPtr> all = m_downloads;
    for (const KDDownloadPtr& download : all)
        if (download->taskCompleted(downloadTask, session, didFinishDownloadingToURL))
            break;
    save();
}

void KDDownloader::URLSession(net::BackgroundURLSession* session, const net::URLSessionTaskPtr& task,
                              const net::URLSessionError& didCompleteWithError)
{
    // A transfer that ended well was detached from its record by the file
    // event, so only transfers that ended without a file still match.
    const QList<KDDownloadPtr> all = m_downloads;
    for (const KDDownloadPtr& download : all)
        if (download->taskFailed(task, session, didCompleteWithError.reason))
            break;
    save();
}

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
