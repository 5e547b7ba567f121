#include "player/music/KDMusicPlayerAudioInfoManager.h"

#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/library/TagReader.h"
#include "sources/local/KDLocalURL.h"
#include "sources/local/KDiDocumentURL.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QUuid>

#include <optional>
#include <utility>

namespace {

constexpr int kMaximumReads = 5;

// What one read found, in plain values: the records themselves are only
// touched on the main thread.
struct AudioInfo {
    QString title;
    QString artist;
    QString album;
    qint32 duration = 0;
    qint32 trackNumber = 0;
    QString coverFile;
};

// The reads of one call. Lives on the main thread; reading threads only hold
// it to hand their result back. A record is released (on the main thread) as
// soon as its result is applied, and the completion when it has run, so
// nothing of the model is destroyed on a reading thread.
struct Batch {
    QList<KDMediaInfoPtr> records;
    qsizetype remaining = 0;
    std::function<void()> completion;
};

QThreadPool& readingPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(kMaximumReads);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void(const QString&)>& readHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// The local file behind a record's address: Documents files and files
// picked or handed over. Other sources are not read here.
QString localFileOf(const KDMediaInfo& media)
{
    const KNURLPtr url = media.url();
    if (!url)
        return {};
    if (auto local = std::dynamic_pointer_cast<KDLocalURL>(url))
        return local->url().isLocalFile() ? local->url().toLocalFile() : QString();
    if (auto picked = std::dynamic_pointer_cast<KDiDocumentURL>(url)) {
        picked->startAccessingSecurityScopedResource();
        return picked->url().isLocalFile() ? picked->url().toLocalFile() : QString();
    }
    return {};
}

// Writes the attached picture to a new file of its own among the caches; the
// record that gets the path deletes the file when it goes away.
QString writeCover(const QByteArray& picture)
{
    const QString folder = KDUtils::cacheFile(QStringLiteral("Artwork"));
    if (!foundation::PrivateFiles::makeFolder(folder))
        return {};
    const QString path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !foundation::PrivateFiles::restrict(file)
        || file.write(picture) != picture.size()) {
        qDebug() << "[KDMusicPlayerAudioInfoManager] cover not written:" << path;
        file.remove();
        return {};
    }
    return path;
}

std::optional<AudioInfo> readAudioInfo(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<library::FileTags> tags = library::readFileTags(path);
    if (!tags)
        return std::nullopt;
    AudioInfo info;
    info.title = tags->title;
    info.artist = tags->artist;
    info.album = tags->album;
    info.duration = qint32(tags->duration); // whole seconds, toward zero
    info.trackNumber = tags->track;
    if (tags->hasArtwork) {
        const QByteArray picture = library::readAttachedPicture(path);
        if (!picture.isEmpty())
            info.coverFile = writeCover(picture);
    }
    return info;
}

void applyAudioInfo(const KDMediaInfoPtr& media, const AudioInfo& info)
{
    media->setLoadMetadata(false);
    if (!info.title.isEmpty())
        media->setTitle(info.title);
    media->setArtist(info.artist);
    media->setAlbum(info.album);
    media->setDuration(info.duration);
    const QString previousCover = media->albumArtFile();
    media->setAlbumArtFile(info.coverFile);
    if (!previousCover.isEmpty() && previousCover != info.coverFile)
        QFile::remove(previousCover); // the record owned it
    media->setTrackNumber(info.trackNumber);
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), QVariant::fromValue(media), media.get());
}

} // namespace

QString KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification()
{
    return QStringLiteral("musicPlayerAudioInfoUpdated");
}

void KDMusicPlayerAudioInfoManager::setReadHookForTesting(std::function<void(const QString& path)> hook)
{
    QMutexLocker lock(&hookMutex());
    readHook() = std::move(hook);
}

void KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(const QList<KDMediaInfoPtr>& list,
                                                                    std::function<void()> completion)
{
    auto batch = std::make_shared<Batch>();
    QStringList paths;
    for (const KDMediaInfoPtr& media : list) {
        if (!media || !media->loadMetadata())
            continue;
        batch->records.append(media);
        paths.append(localFileOf(*media));
    }
    if (batch->records.isEmpty()) {
        foundation::Dispatch::mainAsync(std::move(completion));
        return;
    }
    batch->remaining = batch->records.size();
    batch->completion = std::move(completion);

    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = paths.at(i);
        readingPool().start([batch, i, path] {
            std::function<void(const QString&)> hook;
            {
                QMutexLocker lock(&hookMutex());
                hook = readHook();
            }
            if (hook)
                hook(path);
            std::optional<AudioInfo> info = readAudioInfo(path);
            if (!info)
                qDebug() << "[KDMusicPlayerAudioInfoManager] tags not read:" << (path.isEmpty() ? "not a local file" : path);
            foundation::Dispatch::mainAsync([batch, i, info = std::move(info)] {
                KDMediaInfoPtr media = std::exchange(batch->records[i], nullptr);
                if (info)
                    applyAudioInfo(media, *info);
                media.reset();
                if (--batch->remaining == 0) {
                    std::function<void()> done = std::move(batch->completion);
                    batch->completion = nullptr;
                    if (done)
                        done();
                }
            });
        });
    }
}
