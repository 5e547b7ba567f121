#include "sources/cloud/dropbox/KDBrowseDropboxLoader.h"

#include "library/KDAddToFavoritesCommand.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "platform/cloud/DropboxClient.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "sources/cloud/dropbox/KDDropboxThumbnailURL.h"
#include "sources/cloud/dropbox/KNDropboxManager.h"
#include "sources/network/dlna/KNContentAnalyzer.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QDebug>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

// "Download All" is named by the entry's parent folder; "Dropbox" at the root.
QString downloadFolderName(const QString& pathDisplay)
{
    const QString parent = pathDisplay.left(qMax<qsizetype>(0, pathDisplay.lastIndexOf(u'/')));
    const QString name = parent.mid(parent.lastIndexOf(u'/') + 1);
    return name.isEmpty() || name == u"/" ? QStringLiteral("Dropbox") : name;
}

KDMediaInfoPtr fileRecord(qint32 type, const cloud::DropboxEntry& entry, const std::shared_ptr<KNDropboxURL>& url,
                          const QString& tokenUid, const QString& folder)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(type);
    media->setFilename(entry.name);
    media->setTitle(entry.name);
    media->setUrl(url);
    media->setLocation(KDMediaLocationDropbox);
    media->setServerID(tokenUid);
    media->setPath(folder);
    return media;
}

} // namespace

std::shared_ptr<KDBrowseDropboxLoader> KDBrowseDropboxLoader::loaderWithTokenUid(const QString& tokenUid,
                                                                                const QString& folder)
{
    auto loader = KDPlainLoader::loader<KDBrowseDropboxLoader>();
    loader->m_tokenUid = tokenUid;
    loader->m_folder = folder.isNull() ? QStringLiteral("") : folder;
    return loader;
}

void KDBrowseDropboxLoader::start()
{
    if (m_started) {
        // The rows already delivered stay with the list: start over in a
        // fresh loader instead of listing them again.
        errorAction();
        return;
    }
    m_started = true;
    updateResult(KDLoaderResultLoading);
    const KDDropboxServerPtr server = KNDropboxManager::shared().getServerWithTokenUid(m_tokenUid);
    if (!server || !server->client()) {
        updateResult(KDLoaderResultError);
        return;
    }
    m_videos.clear();
    m_subtitles.clear();
    m_cursors.clear();
    if (!requestPage(QString()))
        finish(KDLoaderResultError);
}

void KDBrowseDropboxLoader::errorAction()
{
    reinitWithLoader(loaderWithTokenUid(m_tokenUid, m_folder));
}

bool KDBrowseDropboxLoader::requestPage(const QString& cursor)
{
    // The account's current client: a sign-in again since the first page
    // gives a new one.
    const KDDropboxServerPtr server = KNDropboxManager::shared().getServerWithTokenUid(m_tokenUid);
    const auto client = server ? server->client() : nullptr;
    if (!client)
        return false;
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    auto answer = [weak](const std::optional<cloud::DropboxPage>& page, const cloud::DropboxError& error) {
        auto self = std::static_pointer_cast<KDBrowseDropboxLoader>(weak.lock());
        if (!self)
            return;
        if (!page)
            qDebug() << "[KDBrowseDropboxLoader] listing failed:" << error.status << error.summary;
        self->handlePage(page ? &*page : nullptr);
    };
    if (cursor.isNull())
        client->listFolder(m_folder, answer);
    else
        client->listFolderContinue(cursor, answer);
    return true;
}

void KDBrowseDropboxLoader::handlePage(const cloud::DropboxPage* page)
{
    if (!page) {
        finish(KDLoaderResultError);
        return;
    }
    QList<KDListViewElementPtr> rows;
    rows.reserve(page->entries.size());
    for (const cloud::DropboxEntry& entry : page->entries) {
        if (entry.kind == cloud::DropboxEntry::Kind::Folder) {
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(KDMediaTypeFolder);
            media->setFilename(entry.name);
            media->setLocation(KDMediaLocationDropbox);
            media->setServerID(m_tokenUid);
            media->setPath(entry.pathLower);
            rows.append(KDListViewElement::elementWithName(
                entry.name, QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
                KDBrowseDropboxCommand::commandWithTokenUid(m_tokenUid, entry.pathLower),
                {KDCommand::command<KDAddToFavoritesCommand>()}));
            continue;
        }
        if (entry.kind != cloud::DropboxEntry::Kind::File)
            continue;
        const QString extension = fileNameExtension(entry.name);
        bool native = false;
        const bool video = KNMediaFormats::videoExtensionSupported(extension, &native);
        const bool music = !video && KNMediaFormats::musicExtensionSupported(extension, &native);
        const bool image = !video && !music && KNMediaFormats::imageExtensionSupported(extension);
        if (!video && !music && !image) {
            rows.append(KDListViewElement::elementWithName(entry.name, QStringLiteral("%icons%/file.png"), nullptr,
                                                           kCellClass, nullptr));
            if (KNMediaFormats::subtitlesExtensionSupported(extension)) {
                auto subtitle = std::make_shared<KDMediaInfo>();
                subtitle->setFilename(entry.name);
                subtitle->setPath(entry.pathLower);
                m_subtitles.append(subtitle);
            }
            continue;
        }
        // One address per file; its thumbnail shares the parsed string.
        const auto url = KNDropboxURL::initWithDropboxTokenUid(m_tokenUid, entry.pathLower);
        const auto thumbnail = url && !music ? KDDropboxThumbnailURL::initWithDropboxURL(*url) : nullptr;
        const KDCommandPtr downloadAll = KDDownloadAllCommand::commandWithFolderName(downloadFolderName(entry.pathDisplay));
        if (video) {
            KDMediaInfoPtr media = fileRecord(KDMediaTypeVideo, entry, url, m_tokenUid, m_folder);
            media->setMime(KNMediaFormats::videoMimeForExtension(extension));
            media->setNative(native);
            media->setAlbumArtURL(thumbnail);
            media->setVideoID(KNVideoID::videoIDWithPath(m_tokenUid + entry.pathLower,
                                                         fileNameDeletingExtension(entry.name), entry.size));
            m_videos.append(media);
            rows.append(KDListViewElement::elementWithName(
                entry.name, QStringLiteral("%icons%/video.png"), true, KNCoverArt::coverWithUrl(thumbnail), media,
                kCellClass, KDCommand::command<KDVideoPlayerCommand>(),
                {KDCommand::command<KDVideoPlayerShuffleCommand>(), KDCommand::command<KDAddToFavoritesCommand>(),
                 KDDownloadCommand::command(), downloadAll}));
        } else if (music) {
            KDMediaInfoPtr media = fileRecord(KDMediaTypeMusic, entry, url, m_tokenUid, m_folder);
            media->setMime(KNMediaFormats::musicMimeForExtension(extension));
            media->setNative(native);
            media->setLoadMetadata(true);
            rows.append(KDListViewElement::elementWithName(
                entry.name, QStringLiteral("%icons%/music.png"), true, nullptr, media, kCellClass,
                KDCommand::command<KDMusicPlayerCommand>(),
                {KDMusicPlayerCommand::playOneCommand(), KDAddToMusicPlayerCommand::addOneCommand(),
                 KDCommand::command<KDAddToMusicPlayerCommand>(), KDCommand::command<KDAddToFavoritesCommand>(),
                 KDDownloadCommand::command(), downloadAll}));
        } else {
            KDMediaInfoPtr media = fileRecord(KDMediaTypeImage, entry, url, m_tokenUid, m_folder);
            media->setMime(KNContentAnalyzer::imageMimeFromExtension(extension));
            media->setAlbumArtURL(thumbnail);
            rows.append(KDListViewElement::elementWithName(
                entry.name, QStringLiteral("%icons%/image.png"), true, KNCoverArt::coverWithUrl(thumbnail), media,
                kCellClass, KDCommand::command<KDImagePlayerCommand>(),
                {KDCommand::command<KDAddToFavoritesCommand>(), KDDownloadCommand::command(), downloadAll}));
        }
    }
    addItems(rows);
    if (!page->hasMore) {
        finish(KDLoaderResultDone);
        return;
    }
    // A cursor seen before would list the same rows again, without end.
    if (page->cursor.isEmpty() || m_cursors.contains(page->cursor)) {
        qWarning() << "[KDBrowseDropboxLoader] the listing repeats itself; it stops here";
        finish(KDLoaderResultError);
        return;
    }
    m_cursors.insert(page->cursor);
    if (!requestPage(page->cursor))
        finish(KDLoaderResultError);
}

void KDBrowseDropboxLoader::finish(qint32 result)
{
    for (const KDMediaInfoPtr& subtitle : std::as_const(m_subtitles)) {
        for (const KDMediaInfoPtr& video : std::as_const(m_videos)) {
            if (!KNMediaFormats::video(video->filename(), subtitle->filename()))
                continue;
            if (auto url = KNDropboxURL::initWithDropboxTokenUid(m_tokenUid, subtitle->path())) {
                QVector<KNURLPtr> list = video->subtitles();
                list.append(url);
                video->setSubtitles(list);
            }
        }
    }
    m_subtitles.clear();
    m_videos.clear();
    updateResult(result);
}
