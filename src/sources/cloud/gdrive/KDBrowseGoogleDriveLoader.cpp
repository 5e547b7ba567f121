/*
 * Lists one Drive folder and turns its files into rows that carry the matching commands. start()
 * looks up the account and requests the first page; handlePage() adds that page's rows and
 * requests the next one until no page token is left. Videos and subtitle files are collected
 * across the pages, since a subtitle may arrive on a different page from its video, and are paired
 * after the last one. A loader runs once: a second start or a retry hands the list to a new loader
 * with the same account and folder.
 */
#include "sources/cloud/gdrive/KDBrowseGoogleDriveLoader.h"

#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/gdrive/KNGoogleDriveThumbnailURL.h"
#include "browser/KDRowActions.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "viewer/KDImagePlayerCommand.h"

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

bool isFolderType(const QString& mimeType)
{
    // Google's folder type ends in ".folder".
    return fileNameExtension(mimeType) == u"folder";
}

// Null when the record has no album art address, which record() sets just for files with a
// thumbnail.
std::shared_ptr<KNCoverArt> coverOf(const KDMediaInfoPtr& media)
{
    return media->albumArtURL() ? KNCoverArt::coverWithUrl(media->albumArtURL()) : nullptr;
}

} // namespace

std::shared_ptr<KDBrowseGoogleDriveLoader> KDBrowseGoogleDriveLoader::loaderWithServerId(const QString& serverId,
                                                                                       const QString& folderId,
                                                                                       const QString& folderName)
{
    auto loader = KDPlainLoader::loader<KDBrowseGoogleDriveLoader>();
    loader->m_serverId = serverId;
    // Applies the same default as the browse command, so a loader created directly with an empty
    // id also lists the root.
    loader->m_folderId = folderId.isEmpty() ? QStringLiteral("root") : folderId;
    loader->m_folderName = folderName;
    return loader;
}

void KDBrowseGoogleDriveLoader::start()
{
    if (m_started) {
        // The rows already delivered stay with the list: start over in a
        // fresh loader instead of listing them again.
        errorAction();
        return;
    }
    // Stays set after an error too, so a later start() goes through errorAction() and a fresh
    // loader.
    m_started = true;
    updateResult(KDLoaderResultLoading);
    m_videos.clear();
    m_subtitles.clear();
    m_server = KNGoogleDriveManager::shared().serverWithId(m_serverId);
    if (!m_server) {
        updateResult(KDLoaderResultError);
        return;
    }
    requestPage(QString());
}

void KDBrowseGoogleDriveLoader::errorAction()
{
    reinitWithLoader(loaderWithServerId(m_serverId, m_folderId, m_folderName));
}

void KDBrowseGoogleDriveLoader::requestPage(const QString& pageToken)
{
    // The answer may come after the list has been closed. A weak pointer lets the loader go in the
    // meantime, and the late answer is then dropped; a shared one would keep it alive until the
    // request ended.
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    m_server->listFiles(m_folderId, pageToken, [weak](const std::optional<cloud::DriveFileList>& list) {
        if (auto self = std::static_pointer_cast<KDBrowseGoogleDriveLoader>(weak.lock()))
            self->handlePage(list);
    });
}

void KDBrowseGoogleDriveLoader::handlePage(const std::optional<cloud::DriveFileList>& list)
{
    // No list means that the page failed. Returning here ends the chain of requests and skips
    // attachSubtitles(), while rows already added stay.
    if (!list) {
        updateResult(KDLoaderResultError);
        return;
    }
    QList<KDListViewElementPtr> rows;
    for (const cloud::DriveFile& file : list->files) {
        if (isFolderType(file.mimeType)) {
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(KDMediaTypeFolder);
            media->setFilename(file.name);
            media->setLocation(KDMediaLocationGoogleDrive);
            media->setServerID(m_serverId);
            // A folder's record has its own id as path, whereas the file records below have the id
            // of the folder that contains them.
            media->setPath(file.id);
            rows.append(KDListViewElement::elementWithName(
                file.name, QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
                KDBrowseGoogleDriveCommand::commandWithServerId(m_serverId, file.id, file.name),
                KDRowActions::present({KDRowActions::addToFavorites()})));
            continue;
        }
        const QString extension = fileNameExtension(file.name);
        // Builds the part that video, music and image records share. It captures the loop's file
        // by reference, so it must not be used beyond this iteration.
        auto record = [&](qint32 type) {
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(type);
            media->setFilename(file.name);
            media->setTitle(file.name);
            media->setUrl(KNGoogleDriveURL::initWithServerId(m_serverId, file.id));
            media->setMime(file.mimeType);
            media->setLocation(KDMediaLocationGoogleDrive);
            media->setServerID(m_serverId);
            media->setPath(m_folderId);
            if (file.hasThumbnail)
                media->setAlbumArtURL(KNGoogleDriveThumbnailURL::initWithServerId(m_serverId, file.id));
            return media;
        };
        // The actions every playable file's row ends with.
        const QList<KDCommandPtr> fileActions = KDRowActions::present(
            {KDRowActions::addToFavorites(), KDRowActions::download(), KDRowActions::downloadAll(m_folderName)});
        // The support checks may change this flag through the pointer. It is set to true again
        // before the music check so that the video check's answer does not carry over. The order
        // of the checks matters as well: an extension accepted by two of them gets the first one's
        // kind of row.
        bool native = true;
        if (KNMediaFormats::videoExtensionSupported(extension, &native)) {
            KDMediaInfoPtr media = record(KDMediaTypeVideo);
            media->setNative(native);
            // Joins the folder id and the file id: file "f1" in folder "root" gives "root/f1". The
            // same file opened under another folder id therefore has a different path here.
            media->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("%1/%2").arg(m_folderId, file.id),
                                                         fileNameDeletingExtension(file.name), file.size));
            // The list and the row share this record, which is how subtitles attached later reach
            // a row that has already been delivered.
            m_videos.append(media);
            rows.append(KDListViewElement::elementWithName(
                file.name, QStringLiteral("%icons%/video.png"), true, coverOf(media),
                media, kCellClass, KDCommand::command<KDVideoPlayerCommand>(),
                QList<KDCommandPtr>{KDCommand::command<KDVideoPlayerShuffleCommand>()} + fileActions));
        } else if (native = true; KNMediaFormats::musicExtensionSupported(extension, &native)) {
            KDMediaInfoPtr media = record(KDMediaTypeMusic);
            media->setNative(native);
            media->setLoadMetadata(true);
            rows.append(KDListViewElement::elementWithName(
                file.name, QStringLiteral("%icons%/music.png"), true, nullptr, media, kCellClass,
                KDCommand::command<KDMusicPlayerCommand>(),
                QList<KDCommandPtr>{KDMusicPlayerCommand::playOneCommand(), KDAddToMusicPlayerCommand::addOneCommand(),
                                    KDCommand::command<KDAddToMusicPlayerCommand>()}
                    + fileActions));
        } else if (KNMediaFormats::imageExtensionSupported(extension)) {
            KDMediaInfoPtr media = record(KDMediaTypeImage);
            rows.append(KDListViewElement::elementWithName(
                file.name, QStringLiteral("%icons%/image.png"), true, coverOf(media),
                media, kCellClass, KDCommand::command<KDImagePlayerCommand>(),
                fileActions));
        } else {
            rows.append(KDListViewElement::elementWithName(file.name, QStringLiteral("%icons%/file.png"), nullptr,
                                                           kCellClass, nullptr));
            if (KNMediaFormats::subtitlesExtensionSupported(extension)) {
                // Serves as a plain carrier of name and file id until attachSubtitles(). Its path
                // is the subtitle's own id, unlike the path in the playable records.
                auto subtitle = std::make_shared<KDMediaInfo>();
                subtitle->setFilename(file.name);
                subtitle->setPath(file.id);
                m_subtitles.append(subtitle);
            }
        }
    }
    if (!rows.isEmpty())
        addItems(rows);
    if (!list->nextPageToken.isEmpty()) {
        // Requested after this page's rows were added, so the rows keep the order of the pages.
        requestPage(list->nextPageToken);
        return;
    }
    updateResult(KDLoaderResultDone);
    // Runs after the Done state is set, so code reacting to that state may still see videos
    // without their subtitles.
    attachSubtitles();
}

void KDBrowseGoogleDriveLoader::attachSubtitles()
{
    // Compares each subtitle with each video by file name. One subtitle can go to several videos,
    // and one video can collect several subtitles in listing order.
    for (const KDMediaInfoPtr& subtitle : std::as_const(m_subtitles)) {
        for (const KDMediaInfoPtr& video : std::as_const(m_videos)) {
            if (!KNMediaFormats::video(video->filename(), subtitle->filename()))
                continue;
            if (auto url = KNGoogleDriveURL::initWithServerId(m_serverId, subtitle->path())) {
                // subtitles() is read into a local list, extended and set back, which keeps the
                // entries added by earlier matches.
                QVector<KNURLPtr> list = video->subtitles();
                list.append(url);
                video->setSubtitles(list);
            }
        }
    }
    // Drops the loader's references; the video records live on in their rows.
    m_subtitles.clear();
    m_videos.clear();
}
