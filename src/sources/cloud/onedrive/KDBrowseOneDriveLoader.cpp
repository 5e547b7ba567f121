#include "sources/cloud/onedrive/KDBrowseOneDriveLoader.h"

#include "library/KDAddToFavoritesCommand.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "platform/foundation/Dispatch.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/cloud/onedrive/KDOneDriveManager.h"
#include "sources/cloud/onedrive/KNOneDriveGraphManager.h"
#include "sources/cloud/onedrive/KNOneDriveThumbnailURL.h"
#include "viewer/KDImagePlayerCommand.h"

#include <utility>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

} // namespace

std::shared_ptr<KDBrowseOneDriveLoader> KDBrowseOneDriveLoader::loaderWithServerId(const QString& serverId,
                                                                                 const QString& remoteDriveId,
                                                                                 const QString& folderId,
                                                                                 const QString& folderName)
{
    auto loader = KDPlainLoader::loader<KDBrowseOneDriveLoader>();
    loader->m_serverId = serverId;
    loader->m_remoteDriveId = remoteDriveId;
    loader->m_folderId = folderId;
    loader->m_folderName = folderName;
    return loader;
}

void KDBrowseOneDriveLoader::start()
{
    if (m_started) {
        errorAction(); // the delivered rows stay with the list: start over in a fresh loader
        return;
    }
    m_started = true;
    updateResult(KDLoaderResultLoading);
    const KDOneDriveServerPtr server = KDOneDriveManager::shared().serverWithIdentifier(m_serverId);
    if (!server) {
        updateResult(KDLoaderResultError);
        return;
    }
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    auto loader = [weak] { return std::static_pointer_cast<KDBrowseOneDriveLoader>(weak.lock()); };
    server->graphManager()->listChildrenPages(
        m_remoteDriveId, m_folderId,
        [loader](const QList<cloud::GraphDriveItem>& items) {
            if (auto self = loader())
                self->m_rows += self->buildRows(items, self->m_videos, self->m_subtitles);
        },
        [loader](KNOneDriveGraphManager::GraphError error) {
            foundation::Dispatch::mainAsync([loader, error] {
                auto self = loader();
                if (!self)
                    return;
                const QList<KDListViewElementPtr> rows = std::exchange(self->m_rows, {});
                const QList<KDMediaInfoPtr> videos = std::exchange(self->m_videos, {});
                const QList<KDMediaInfoPtr> subtitles = std::exchange(self->m_subtitles, {});
                if (error != KNOneDriveGraphManager::GraphError::None || !self->delegate()) {
                    self->updateResult(KDLoaderResultError);
                    return;
                }
                self->attachSubtitles(subtitles, videos);
                self->addItems(rows);
                self->updateResult(KDLoaderResultDone);
            });
        });
}

void KDBrowseOneDriveLoader::errorAction()
{
    reinitWithLoader(loaderWithServerId(m_serverId, m_remoteDriveId, m_folderId, m_folderName));
}

QList<KDListViewElementPtr> KDBrowseOneDriveLoader::makeElements(const QList<cloud::GraphDriveItem>& items) const
{
    QList<KDMediaInfoPtr> videos;
    QList<KDMediaInfoPtr> subtitles;
    const QList<KDListViewElementPtr> rows = buildRows(items, videos, subtitles);
    attachSubtitles(subtitles, videos);
    return rows;
}

QList<KDListViewElementPtr> KDBrowseOneDriveLoader::buildRows(const QList<cloud::GraphDriveItem>& items,
                                                              QList<KDMediaInfoPtr>& videos,
                                                              QList<KDMediaInfoPtr>& subtitles) const
{
    QList<KDListViewElementPtr> rows;
    rows.reserve(items.size());
    // The extra commands hold nothing of the row they run for: the rows of
    // a page share them, and the lists holding them.
    const KDCommandPtr favorite = KDCommand::command<KDAddToFavoritesCommand>();
    const KDCommandPtr downloadAll = KDDownloadAllCommand::commandWithFolderName(m_folderName);
    const QList<KDCommandPtr> folderExtras{favorite};
    const QList<KDCommandPtr> fileExtras{favorite, KDDownloadCommand::command(), downloadAll};
    const QString videoFolder = m_folderId.isEmpty() ? QStringLiteral("OneDrive") : m_folderId;
    for (const cloud::GraphDriveItem& item : items) {
        if (item.isFolder || (item.hasRemoteItem && item.remoteIsFolder)) {
            const QString drive = !item.remoteParentDriveId.isEmpty() ? item.remoteParentDriveId : m_remoteDriveId;
            const QString identifier = item.hasRemoteItem && !item.remoteItemId.isEmpty() ? item.remoteItemId : item.id;
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(KDMediaTypeFolder);
            media->setFilename(item.name);
            media->setLocation(KDMediaLocationOneDrive);
            media->setServerID(m_serverId);
            if (!drive.isEmpty())
                media->setObjectID(drive);
            media->setPath(identifier);
            rows.append(KDListViewElement::elementWithName(
                item.name, QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
                KDBrowseOneDriveCommand::initWithServerId(m_serverId, drive, identifier, item.name), folderExtras));
            continue;
        }
        const QString extension = fileNameExtension(item.name);
        auto record = [&](qint32 type) {
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(type);
            media->setFilename(item.name);
            media->setTitle(item.name);
            // One address per file; its thumbnail shares the built string.
            const auto url = KNOneDriveURL::initWithServerId(m_serverId, m_remoteDriveId, item.id);
            media->setUrl(url);
            media->setAlbumArtURL(url ? KNOneDriveThumbnailURL::initWithOneDriveURL(*url) : nullptr);
            media->setMime(item.fileMimeType);
            media->setLocation(KDMediaLocationOneDrive);
            media->setServerID(m_serverId);
            if (!m_remoteDriveId.isEmpty())
                media->setObjectID(m_remoteDriveId);
            if (!m_folderId.isEmpty())
                media->setPath(m_folderId);
            return media;
        };
        auto cover = [](const KDMediaInfoPtr& media) {
            return media->albumArtURL() ? KNCoverArt::coverWithUrl(media->albumArtURL()) : nullptr;
        };
        bool native = false;
        if (KNMediaFormats::videoExtensionSupported(extension)) {
            KDMediaInfoPtr media = record(KDMediaTypeVideo);
            media->setNative(false);
            media->setVideoID(KNVideoID::videoIDWithPath(
                videoFolder + u'/' + item.id,
                item.name.isEmpty() ? QString() : fileNameDeletingExtension(item.name), item.size));
            videos.append(media);
            rows.append(KDListViewElement::elementWithName(
                item.name, QStringLiteral("%icons%/video.png"), true, cover(media), media, kCellClass,
                KDCommand::command<KDVideoPlayerCommand>(), fileExtras));
        } else if (KNMediaFormats::musicExtensionSupported(extension, &native)) {
            KDMediaInfoPtr media = record(KDMediaTypeMusic);
            media->setNative(native);
            if (item.audio) {
                media->setTitle(item.audio->title.value_or(QString()));
                media->setAlbum(item.audio->album.value_or(QString()));
                media->setArtist(item.audio->artist.value_or(QString()));
                media->setDuration(item.audio->durationMs / 1000); // truncated to whole seconds
            } else {
                media->setLoadMetadata(true);
            }
            rows.append(KDListViewElement::elementWithName(
                item.name, QStringLiteral("%icons%/music.png"), true, cover(media), media, kCellClass,
                KDCommand::command<KDMusicPlayerCommand>(),
                {KDMusicPlayerCommand::playOneCommand(), KDAddToMusicPlayerCommand::addOneCommand(),
                 KDCommand::command<KDAddToMusicPlayerCommand>(), favorite, KDDownloadCommand::command(), downloadAll}));
        } else if (KNMediaFormats::imageExtensionSupported(extension)) {
            KDMediaInfoPtr media = record(KDMediaTypeImage);
            rows.append(KDListViewElement::elementWithName(
                item.name, QStringLiteral("%icons%/image.png"), true, cover(media), media, kCellClass,
                KDCommand::command<KDImagePlayerCommand>(), fileExtras));
        } else {
            if (KNMediaFormats::subtitlesExtensionSupported(extension.toLower())) {
                auto subtitle = std::make_shared<KDMediaInfo>();
                subtitle->setFilename(item.name);
                subtitle->setPath(item.id);
                subtitles.append(subtitle);
            }
            rows.append(KDListViewElement::elementWithName(item.name, QStringLiteral("%icons%/file.png"), nullptr,
                                                           kCellClass, nullptr));
        }
    }
    return rows;
}

void KDBrowseOneDriveLoader::attachSubtitles(const QList<KDMediaInfoPtr>& subtitles,
                                             const QList<KDMediaInfoPtr>& videos) const
{
    for (const KDMediaInfoPtr& subtitle : subtitles) {
        for (const KDMediaInfoPtr& video : videos) {
            if (!KNMediaFormats::video(video->filename(), subtitle->filename()))
                continue;
            if (auto url = KNOneDriveURL::initWithServerId(m_serverId, m_remoteDriveId, subtitle->path())) {
                QVector<KNURLPtr> list = video->subtitles();
                list.append(url);
                video->setSubtitles(list);
            }
        }
    }
}
