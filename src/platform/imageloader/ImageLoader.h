#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace imageloader {

// What one load gives: the picture decoded for display (null after a
// failure), the upright size of the whole picture from its header, and a short
// reason after a failure.
struct LoadResult {
    QImage image;
    QSize fullSize;
    QString error;
};

// A load in progress; cancel() drops it (its completion never runs then).
class LoadOperation {
public:
    virtual ~LoadOperation() = default;
    virtual void cancel() = 0;
};
using LoadOperationPtr = std::shared_ptr<LoadOperation>;

// The shared picture loader. Pictures are always decoded scaled to the size
// they show at (device pixels), or only the part of them that shows; the
// 64-megapixel header cap of platform/image still refuses larger sources.
//
// - File addresses are decoded straight from the file on the global pool.
// - Other addresses are downloaded through one net::NetworkAccessManager, made
//   on the first download with ImageLoaderProtocolProvider's classes (smb
//   pictures load through them): "Accept: image/*;q=0.8", a 15 s time-out for
//   each request, at most 6 downloads at once (the rest wait in order), the
//   raw bytes kept in a disk cache when a folder is set.
// - A marked address (TokenAddress.h) is sent to the address before the
//   marker with "Authorization: Bearer <token>". Redirects are followed here,
//   at most 10, to http and https only and never from https to http: the
//   header goes only to the same origin. Caches, failure list
//   and log lines use the token-free address.
// - Decoded pictures stay in a memory cache bounded in bytes.
// - An address whose download failed for a lasting reason (anything but a
//   time-out, a cancel, an unknown or unreachable host, a lost connection) is
//   not fetched again: its later loads fail at once. The last 1024 such
//   addresses are remembered (a host on the network can give ever new
//   addresses, as icons of servers it announces); an older one is tried again.
//
// Progress and completion run on the main thread, the completion always after
// load() has returned. Main thread only.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 received, qint64 expected)>;
    using Completion = std::function<void(const LoadResult& result)>;

    static constexpr int kDownloadTimeoutMs = 15000;
    static constexpr int kMaxConcurrentDownloads = 6;
    static constexpr int kMaxRedirects = 10;
    static constexpr qint64 kDefaultMemoryCacheBytes = 48LL * 1024 * 1024;
    // A picture whose download grows past this fails at once (for good).
    static constexpr qint64 kDefaultMaximumDownloadBytes = 128LL * 1024 * 1024;
    static constexpr char kAcceptHeader[] = "image/*;q=0.8";
    static constexpr int kMaxFailedAddresses = 1024;

    static ImageLoader& shared();
    // Tests: a fresh shared loader (the old one is dropped with its session).
    static void resetShared();

    // Loads `address` scaled to fit `maxSize` (an empty size: whole size);
    // with a non-empty `region` (upright full-size coordinates) only that part.
    LoadOperationPtr load(const QUrl& address, const QSize& maxSize, Progress progress, Completion completion,
                          const QRect& region = {});

    void clearMemoryCache();
    qint64 memoryCacheBytes() const;
    void setMemoryCacheLimit(qint64 bytes);
    // The folder of the disk cache; set before the first download.
    void setDiskCacheDirectory(const QString& path);
    // Tests may shorten the time-out.
    void setDownloadTimeout(int ms);
    // Tests may lower the largest download.
    void setMaximumDownloadBytes(qint64 bytes);
    bool hasFailed(const QUrl& address) const;
    int runningDownloads() const;

    ~ImageLoader() override;

private:
    ImageLoader();
    struct Private;
    struct Job;
    friend struct Job;
    std::unique_ptr<Private> d;
};

} // namespace imageloader
