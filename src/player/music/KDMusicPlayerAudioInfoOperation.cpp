/*
 * Carries one reading from start to finish: start() passes the record's URL to the extractor,
 * whose completion fills the record through fillRecord() and then lets complete() report the end.
 * The observer has to be set before start(), since a cancelled operation reports "finished" inside
 * that call. fillRecord() needs no operation, so list readings apply their results through it too.
 */
#include "player/music/KDMusicPlayerAudioInfoOperation.h"

#include "model/KDMediaInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "player/music/KDMusicPlayerAudioInfoExtractor.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"

#include <QFile>

std::shared_ptr<KDMusicPlayerAudioInfoOperation> KDMusicPlayerAudioInfoOperation::initWithMedia(KDMediaInfoPtr media)
{
    return std::shared_ptr<KDMusicPlayerAudioInfoOperation>(new KDMusicPlayerAudioInfoOperation(std::move(media)));
}

KDMusicPlayerAudioInfoOperation::KDMusicPlayerAudioInfoOperation(KDMediaInfoPtr media) : m_media(std::move(media)) {}

void KDMusicPlayerAudioInfoOperation::setExecuting(bool executing)
{
    m_executing = executing;
    if (m_observer)
        m_observer(QStringLiteral("executing"));
}

void KDMusicPlayerAudioInfoOperation::setFinished(bool finished)
{
    m_finished = finished;
    if (m_observer)
        m_observer(QStringLiteral("finished"));
}

void KDMusicPlayerAudioInfoOperation::start()
{
    if (m_executing || m_finished)
        return;
    if (m_cancelled) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    const KNURLPtr url = m_media ? m_media->url() : nullptr;
    // The completion holds this pointer, so the operation outlives the queue's own reference,
    // which is dropped before start() is called.
    auto self = shared_from_this();
    KDMusicPlayerAudioInfoExtractor::extractFromURL(url, [self](const std::optional<KDMusicPlayerAudioInfo>& info) {
        fillRecord(self->m_media, info);
        self->complete();
    });
}

void KDMusicPlayerAudioInfoOperation::fillRecord(const KDMediaInfoPtr& media,
                                                 const std::optional<KDMusicPlayerAudioInfo>& info)
{
    if (!info || !media)
        return;
    media->setLoadMetadata(false);
    if (!info->name.isNull())
        media->setTitle(info->name);
    // Unlike the title, artist and album are overwritten even with null, so values from before the
    // reading do not survive.
    media->setArtist(info->artist);
    media->setAlbum(info->album);
    media->setDuration(info->duration);
    // The record owns its cover file: one it held before goes now.
    const QString previousCover = media->albumArtFile();
    media->setAlbumArtFile(info->coverFile);
    // An unchanged path is spared, as removing it would delete the cover just assigned.
    if (!previousCover.isEmpty() && previousCover != info->coverFile)
        QFile::remove(previousCover);
    media->setTrackNumber(info->trackNumber);
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), QVariant::fromValue(media), media.get());
}

void KDMusicPlayerAudioInfoOperation::complete()
{
    // Executing is cleared first because the queue starts its next operation from within the
    // "finished" call.
    setExecuting(false);
    setFinished(true);
}
