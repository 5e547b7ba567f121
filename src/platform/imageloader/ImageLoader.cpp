/*
 * Loads pictures for display without blocking the caller. load() answers from the memory cache or
 * the list of failed addresses when it can, hands local files to the decoding pool, and queues
 * other addresses as downloads. pump() gives waiting jobs a slot, send() makes one request, and
 * replyFinished() either follows a redirect through send() again or passes the body to decode().
 * succeed() fills the cache, fail() may extend the failure list, and both free the slot before
 * complete() runs the caller's function. Pool tasks return their result through a queued call, so
 * Private's state changes on the loader's own thread.
 */
#include "platform/imageloader/ImageLoader.h"

#include "platform/foundation/Dispatch.h"
#include "platform/image/ImageDecoding.h"
#include "platform/imageloader/ImageLoaderProtocolProvider.h"
#include "platform/imageloader/TokenAddress.h"
#include "platform/net/NetworkAccessManager.h"

#include <QBuffer>
#include <QCache>
#include <QDebug>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <deque>

namespace imageloader {

namespace {

std::unique_ptr<ImageLoader>& sharedLoader()
{
    static std::unique_ptr<ImageLoader> loader;
    return loader;
}

// Failures that may pass by themselves; every other one is lasting.
bool isPassingFailure(QNetworkReply::NetworkError error)
{
    // HTTP errors such as 404 fall to the default and are lasting. Time-outs and oversized bodies
    // made by this loader's own abort() are told apart by the job's flags before this is asked.
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(-1) == b.port(-1);
}

QString cacheKey(const QUrl& url, const QSize& maxSize, const QRect& region)
{
    // Size and region belong to the key because the cached picture is already scaled and cut; one
    // address shown at two sizes takes two entries.
    return QStringLiteral("%1|%2x%3|%4,%5,%6x%7")
        .arg(url.toString(QUrl::FullyEncoded))
        .arg(maxSize.width())
        .arg(maxSize.height())
        .arg(region.x())
        .arg(region.y())
        .arg(region.width())
        .arg(region.height());
}

// The full size is kept beside the image because the scaled image no longer tells it.
struct CacheEntry {
    QImage image;
    QSize fullSize;
};

} // namespace

// One call of load(). The caller's handle, the waiting queue, the reply's connections and the pool
// task share ownership, so a job outlives whichever of them ends first.
struct ImageLoader::Job : LoadOperation {
    QPointer<ImageLoader> loader; // null once the loader is gone
    QUrl url;      // token-free
    QString token; // sent only to url's origin
    QUrl current;  // the address being requested (after redirects)
    // Size and region are read on a pool thread while decoding, so they must not change once
    // load() has set them.
    QSize maxSize;
    QRect region;
    QString key;
    Progress progress;
    Completion completion;
    bool cancelled = false;
    // This flag and tooLarge are set just before abort(), so that replyFinished() can tell the
    // loader's own aborts from other errors.
    bool timedOut = false;
    bool tooLarge = false;
    // True while the job holds a download slot; local files never take one.
    bool running = false;
    int redirects = 0;
    // The request in progress, replaced at each redirect; replyFinished() ignores a reply that is
    // not this one.
    QPointer<QNetworkReply> reply;

    void cancel() override;
};

struct ImageLoader::Private {
    ImageLoader* q = nullptr;
    net::NetworkAccessManager* session = nullptr;
    QCache<QString, CacheEntry> cache;
    // The set answers lookups and the deque below gives the order of removal; both must change
    // together.
    QSet<QString> failed;
    std::deque<QString> failedInOrder; // the same, oldest first
    std::deque<std::shared_ptr<Job>> waiting;
    int running = 0;
    int timeoutMs = kDownloadTimeoutMs;
    qint64 maximumBytes = kDefaultMaximumDownloadBytes;
    QString diskCacheDirectory;

    net::NetworkAccessManager* networkSession()
    {
        // The session is made once, so protocol classes or a cache folder set after the first
        // request do not reach it.
        if (session)
            return session;
        session = new net::NetworkAccessManager(q);
        session->setProtocolClasses(ImageLoaderProtocolProvider::shared().protocolClasses());
        if (!diskCacheDirectory.isEmpty()) {
            auto* disk = new QNetworkDiskCache(session);
            disk->setCacheDirectory(diskCacheDirectory);
            session->setCache(disk);
        }
        return session;
    }

    void pump()
    {
        while (running < kMaxConcurrentDownloads && !waiting.empty()) {
            std::shared_ptr<Job> job = waiting.front();
            waiting.pop_front();
            ++running;
            job->running = true;
            send(job);
        }
    }

    void send(const std::shared_ptr<Job>& job)
    {
        QNetworkRequest request(job->current);
        request.setRawHeader("Accept", kAcceptHeader);
        // Manual, so that each hop comes back to replyFinished(), where it is counted and checked
        // and where send() decides afresh about the token.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Compared with the first address, not the previous hop: a redirect to another host drops
        // the header, and one back to the first origin carries it again.
        if (!job->token.isEmpty() && sameOrigin(job->current, job->url))
            request.setRawHeader("Authorization", "Bearer " + job->token.toUtf8());
        QNetworkReply* reply = networkSession()->get(request);
        job->reply = reply;
        // The time-out counts from the request and from every piece of data.
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [job, reply] {
            // Set before abort(), because abort() finishes the reply and replyFinished() reads the
            // flag then.
            job->timedOut = true;
            reply->abort();
        });
        timer->start(timeoutMs);
        const qint64 maximumBytes = this->maximumBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [job, timer, reply, maximumBytes](qint64 received, qint64 expected) {
            // A body without end (or just too big) is not kept in memory.
            if (received > maximumBytes || expected > maximumBytes) {
                // A declared length above the limit stops the download early. Without a declared
                // length `expected` is -1, and the bytes received decide.
                job->tooLarge = true;
                reply->abort();
                return;
            }
            timer->start();
            if (!job->cancelled && job->progress && expected > 0)
                job->progress(received, expected);
        });
        // The loader is the context object, so its destructor can cut this connection with
        // disconnect().
        QObject::connect(reply, &QNetworkReply::finished, q, [this, job, reply] { replyFinished(job, reply); });
    }

    void release(const std::shared_ptr<Job>& job)
    {
        // The flag gives each slot back once. A local file arrives here without a slot, and then
        // the count stays as it is.
        if (job->running) {
            job->running = false;
            --running;
        }
        pump();
    }

    void replyFinished(const std::shared_ptr<Job>& job, QNetworkReply* reply)
    {
        reply->deleteLater();
        // The reply lives on until the event loop deletes it; a timer left running could still
        // abort it.
        for (QTimer* timer : reply->findChildren<QTimer*>())
            timer->stop();
        if (job->reply != reply)
            return;
        job->reply = nullptr;
        if (job->cancelled) {
            release(job);
            return;
        }
        // Replies of other protocols carry no status; it reads as 0 and skips the redirect branch.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (status >= 300 && status < 400 && !location.isEmpty()) {
            // Counted before the comparison: hops 1 to 10 are followed and the 11th fails.
            if (++job->redirects > kMaxRedirects) {
                fail(job, QStringLiteral("too many redirects"), true);
                return;
            }
            const QUrl target = job->current.resolved(QUrl::fromEncoded(location));
            // Only to http and https, and never from https down to http.
            const QString scheme = target.scheme();
            if (!target.isValid() || target.host().isEmpty()
                || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                || (job->current.scheme() == QLatin1String("https") && scheme != QLatin1String("https"))) {
                fail(job, QStringLiteral("redirect refused"), true);
                return;
            }
            job->current = target;
            // The job keeps its slot across the redirect and does not queue again.
            send(job);
            return;
        }
        if (job->timedOut) {
            fail(job, QStringLiteral("timed out"), false);
            return;
        }
        // Must come before the general error check: the abort reports a cancel, which would count
        // as passing and let the same large picture be fetched again.
        if (job->tooLarge) {
            fail(job, QStringLiteral("more than %1 bytes").arg(maximumBytes), true);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            fail(job, reply->errorString(), !isPassingFailure(reply->error()));
            return;
        }
        // The slot stays taken until decoding ends, so at most kMaxConcurrentDownloads bodies are
        // downloading or being decoded.
        decode(job, reply->readAll());
    }

    void decode(const std::shared_ptr<Job>& job, QByteArray data)
    {
        QPointer<ImageLoader> guard(q);
        const QString what = job->url.toString(QUrl::RemoveUserInfo);
        foundation::Dispatch::pool()->start([guard, job, data = std::move(data), what] {
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            imagedecoding::ScaledPicture picture = imagedecoding::readScaled(&buffer, what, job->maxSize, job->region);
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, job, picture = std::move(picture)] {
                    if (!guard)
                        return;
                    Private* self = guard->d.get();
                    if (picture.image.isNull())
                        self->fail(job, QStringLiteral("not a readable picture"), true);
                    else
                        self->succeed(job, picture.image, picture.fullSize);
                },
                Qt::QueuedConnection);
        });
    }

    void decodeFile(const std::shared_ptr<Job>& job)
    {
        QPointer<ImageLoader> guard(q);
        const QString path = job->url.toLocalFile();
        foundation::Dispatch::pool()->start([guard, job, path] {
            imagedecoding::ScaledPicture picture = imagedecoding::readScaledFile(path, job->maxSize, job->region);
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, job, picture = std::move(picture)] {
                    if (!guard)
                        return;
                    Private* self = guard->d.get();
                    if (picture.image.isNull()) {
                        // Goes to complete() and not fail(), so a local file never enters the
                        // failure list and a later load reads it again.
                        self->complete(job, {{}, picture.fullSize, QStringLiteral("not a readable picture")});
                    } else {
                        self->succeed(job, picture.image, picture.fullSize);
                    }
                },
                Qt::QueuedConnection);
        });
    }

    void succeed(const std::shared_ptr<Job>& job, const QImage& image, const QSize& fullSize)
    {
        auto* entry = new CacheEntry{image, fullSize};
        // Costs are in KiB, like the cache's limit: an 800x600 picture of 4 bytes a pixel is
        // 1920000 bytes, cost 1875. The minimum of 1 makes tiny pictures count. The cache owns the
        // entry and may drop it at once, so `entry` is not used afterwards.
        cache.insert(job->key, entry, std::max<qsizetype>(1, image.sizeInBytes() / 1024));
        // A job cancelled during decoding still gets here: its picture is cached and its slot
        // freed, and complete() stays silent.
        release(job);
        complete(job, {image, fullSize, {}});
    }

    void fail(const std::shared_ptr<Job>& job, const QString& error, bool lasting)
    {
        qInfo().noquote() << "[ImageLoader] cannot load" << job->url.toString(QUrl::RemoveUserInfo) << ":" << error
                          << (lasting ? "(not tried again)" : "");
        if (lasting) {
            const QString address = job->url.toString(QUrl::FullyEncoded);
            // A second entry for one address would let the deque's older copy remove it from the
            // set too early.
            if (!failed.contains(address)) {
                failed.insert(address);
                failedInOrder.push_back(address);
                if (failedInOrder.size() > size_t(kMaxFailedAddresses)) {
                    failed.remove(failedInOrder.front());
                    failedInOrder.pop_front();
                }
            }
        }
        release(job);
        complete(job, {{}, {}, error});
    }

    void complete(const std::shared_ptr<Job>& job, const LoadResult& result)
    {
        if (job->cancelled || !job->completion)
            return;
        // Moved out and cleared before the call, so it runs at most once, and a completion that
        // cancels its own job finds nothing left to drop.
        Completion completion = std::move(job->completion);
        job->completion = nullptr;
        job->progress = nullptr;
        completion(result);
    }
};

// The caller must hold its handle during this call, since the waiting queue may own the only other
// reference. Aborting a running reply leads to replyFinished(), which frees the slot; a decode
// under way runs to its end.
void ImageLoader::Job::cancel()
{
    if (cancelled)
        return;
    cancelled = true;
    completion = nullptr;
    progress = nullptr;
    if (!loader)
        return;
    Private* d = loader->d.get();
    for (auto it = d->waiting.begin(); it != d->waiting.end(); ++it) {
        if (it->get() == this) {
            d->waiting.erase(it);
            break;
        }
    }
    if (reply)
        reply->abort();
}

ImageLoader::ImageLoader()
    : d(std::make_unique<Private>())
{
    d->q = this;
    d->cache.setMaxCost(kDefaultMemoryCacheBytes / 1024);
}

ImageLoader::~ImageLoader()
{
    d->waiting.clear();
    // Replies still running end without reaching this loader.
    if (d->session) {
        for (QNetworkReply* reply : d->session->findChildren<QNetworkReply*>())
            reply->disconnect(this);
        // Deleted here although the loader is its parent: child objects are deleted after `d` is
        // gone, and this way the session ends while the state still exists.
        delete d->session;
        d->session = nullptr;
    }
}

ImageLoader& ImageLoader::shared()
{
    std::unique_ptr<ImageLoader>& loader = sharedLoader();
    if (!loader)
        loader.reset(new ImageLoader);
    return *loader;
}

void ImageLoader::resetShared()
{
    sharedLoader().reset();
}

LoadOperationPtr ImageLoader::load(const QUrl& address, const QSize& maxSize, Progress progress, Completion completion,
                                   const QRect& region)
{
    auto job = std::make_shared<Job>();
    job->loader = this;
    // Split first, so that the cache key, failure list and log lines get the address without its
    // token.
    const TokenAddress split = splitTokenAddress(address);
    job->url = split.url;
    job->token = split.token;
    job->current = split.url;
    job->maxSize = maxSize;
    job->region = region;
    job->key = cacheKey(split.url, maxSize, region);
    job->progress = std::move(progress);
    job->completion = std::move(completion);

    LoadResult immediate;
    bool answered = false;
    if (CacheEntry* entry = d->cache.object(job->key)) {
        immediate = {entry->image, entry->fullSize, {}};
        answered = true;
    } else if (!split.url.isValid() || split.url.isEmpty()) {
        immediate.error = QStringLiteral("no address");
        answered = true;
    } else if (d->failed.contains(split.url.toString(QUrl::FullyEncoded))) {
        immediate.error = QStringLiteral("failed before");
        answered = true;
    }
    if (answered) {
        // Queued even though the answer is known, so the completion never runs inside load().
        QMetaObject::invokeMethod(
            this, [this, job, immediate] { d->complete(job, immediate); }, Qt::QueuedConnection);
        return job;
    }
    if (split.url.isLocalFile()) {
        d->decodeFile(job);
    } else {
        d->waiting.push_back(job);
        d->pump();
    }
    return job;
}

void ImageLoader::clearMemoryCache()
{
    d->cache.clear();
}

qint64 ImageLoader::memoryCacheBytes() const
{
    qint64 bytes = 0;
    for (const QString& key : d->cache.keys())
        bytes += d->cache.object(key)->image.sizeInBytes();
    return bytes;
}

void ImageLoader::setMemoryCacheLimit(qint64 bytes)
{
    // Bytes become whole KiB with a minimum of 1; lowering the limit evicts entries at once.
    d->cache.setMaxCost(std::max<qint64>(1, bytes / 1024));
}

void ImageLoader::setDiskCacheDirectory(const QString& path)
{
    d->diskCacheDirectory = path;
}

void ImageLoader::setDownloadTimeout(int ms)
{
    d->timeoutMs = ms;
}

void ImageLoader::setMaximumDownloadBytes(qint64 bytes)
{
    d->maximumBytes = bytes;
}

bool ImageLoader::hasFailed(const QUrl& address) const
{
    return d->failed.contains(splitTokenAddress(address).url.toString(QUrl::FullyEncoded));
}

int ImageLoader::runningDownloads() const
{
    return d->running;
}

} // namespace imageloader
