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
#include "platform/foundation/Dispatch.h"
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

#include <utility>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

// "Download All" is named by the entry's parent folder; "Dropbox" at the root.
QStringView downloadFolderName(const QString& pathDisplay)
{
    const QStringView parent = QStringView(pathDisplay).left(qMax<qsizetype>(0, pathDisplay.lastIndexOf(u'/')));
    const QStringView name = parent.mid(parent.lastIndexOf(u'/') + 1);
    return name.isEmpty() || name == u"/" ? QStringView(u"Dropbox") : name;
}

// The extra commands of a page's rows. They hold nothing of the row they
// run for, so the rows of one folder share them (and the lists holding
// them) instead of each making its own.
class SharedExtras {
public:
    const QList<KDCommandPtr>& folder() const { return m_folder; }
    const QList<KDCommandPtr>& video(const QString& pathDisplay) { return forFolder(pathDisplay).m_video; }
    const QList<KDCommandPtr>& image(const QString& pathDisplay) { return forFolder(pathDisplay).m_image; }
    const KDCommandPtr& favorite() const { return m_favorite; }
    const KDCommandPtr& downloadAll(const QString& pathDisplay) { return forFolder(pathDisplay).m_downloadAll; }

private:
    SharedExtras& forFolder(const QString& pathDisplay)
    {
        const QStringView name = downloadFolderName(pathDisplay);
        if (m_downloadAll && name == m_folderName)
            return *this;
        m_folderName = name.toString();
        m_downloadAll = KDDownloadAllCommand::commandWithFolderName(m_folderName);
        m_video = {m_shuffle, m_favorite, KDDownloadCommand::command(), m_downloadAll};
        m_image = {m_favorite, KDDownloadCommand::command(), m_downloadAll};
        return *this;
    }

    KDCommandPtr m_favorite = KDCommand::command<KDAddToFavoritesCommand>();
    KDCommandPtr m_shuffle = KDCommand::command<KDVideoPlayerShuffleCommand>();
    QList<KDCommandPtr> m_folder{m_favorite};
    QString m_folderName;
    KDCommandPtr m_downloadAll;
    QList<KDCommandPtr> m_video;
    QList<KDCommandPtr> m_image;
};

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
    auto answer = [weak](const std::optional<cloud::DropboxPageReader>& page, const cloud::DropboxError& error) {
        auto self = std::static_pointer_cast<KDBrowseDropboxLoader>(weak.lock());
        if (!self)
            return;
        if (!page)
            qDebug() << "[KDBrowseDropboxLoader] listing failed:" << error.status << error.summary;
        if (self->m_page) {
            // This page's rows come first.
            self->m_waitingAnswer = page;
            return;
        }
        self->handlePage(page ? &*page : nullptr);
    };
    if (cursor.isNull())
        client->listFolder(m_folder, answer);
    else
        client->listFolderContinue(cursor, answer);
    return true;
}

// One page on its way to the list: its entries, the rows made so far and
// what follows once they are delivered.
struct KDBrowseDropboxLoader::PageWork {
    cloud::DropboxPageReader page;
    QList<cloud::DropboxEntry> entries;
    qsizetype next = 0;
    QList<KDListViewElementPtr> rows;
    SharedExtras extras;
    bool hasMore = false;
    bool repeats = false;
    bool requested = false;
};

void KDBrowseDropboxLoader::handlePage(const cloud::DropboxPageReader* page)
{
    if (!page) {
        finish(KDLoaderResultError);
        return;
    }
    // The next page is asked for before this one's rows are made, so the
    // service works on it meanwhile; its answer waits until these rows are
    // delivered.
    auto work = std::make_shared<PageWork>();
    work->hasMore = page->hasMore();
    if (work->hasMore) {
        // A cursor seen before would list the same rows again, without end.
        work->repeats = page->cursor().isEmpty() || m_cursors.contains(page->cursor());
        if (!work->repeats) {
            m_cursors.insert(page->cursor());
            work->requested = requestPage(page->cursor());
        }
    }
    work->page = *page;
    m_page = std::move(work);
    continueRows();
}

void KDBrowseDropboxLoader::continueRows()
{
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    foundation::Dispatch::mainAsync([weak] {
        if (auto self = std::static_pointer_cast<KDBrowseDropboxLoader>(weak.lock()))
            self->makeRows();
    });
}

void KDBrowseDropboxLoader::makeRows()
{
    // The page is read and its rows made a slice at a time from the event
    // loop: in between, the network layer (which takes a request's body on
    // this thread) sends the next request.
    constexpr qsizetype kSlice = 200;
    PageWork& work = *m_page;
    if (work.next == 0 && work.entries.isEmpty()) {
        work.entries = std::exchange(work.page, {}).entries();
        work.rows.reserve(work.entries.size());
    }
    const qsizetype end = qMin(work.entries.size(), work.next + kSlice);
    for (; work.next < end; ++work.next)
        appendRow(work, work.entries.at(work.next));
    if (work.next < work.entries.size()) {
        continueRows();
        return;
    }
    const std::shared_ptr<PageWork> done = std::exchange(m_page, nullptr);
    addItems(done->rows);
    if (!done->hasMore) {
        finish(KDLoaderResultDone);
        return;
    }
    if (done->repeats) {
        qWarning() << "[KDBrowseDropboxLoader] the listing repeats itself; it stops here";
        finish(KDLoaderResultError);
        return;
    }
    if (!done->requested) {
        finish(KDLoaderResultError);
        return;
    }
    if (m_waitingAnswer) {
        const auto answer = std::exchange(m_waitingAnswer, std::nullopt);
        handlePage(*answer ? &**answer : nullptr);
    }
}

void KDBrowseDropboxLoader::appendRow(PageWork& work, const cloud::DropboxEntry& entry)
{
    QList<KDListViewElementPtr>& rows = work.rows;
    SharedExtras& extras = work.extras;
    if (entry.kind == cloud::DropboxEntry::Kind::Folder) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeFolder);
        media->setFilename(entry.name);
        media->setLocation(KDMediaLocationDropbox);
        media->setServerID(m_tokenUid);
        media->setPath(entry.pathLower);
        rows.append(KDListViewElement::elementWithName(
            entry.name, QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
            KDBrowseDropboxCommand::commandWithTokenUid(m_tokenUid, entry.pathLower), extras.folder()));
        return;
    }
    if (entry.kind != cloud::DropboxEntry::Kind::File)
        return;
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
        return;
    }
    // One address per file; its thumbnail shares the parsed string.
    const auto url = KNDropboxURL::initWithDropboxTokenUid(m_tokenUid, entry.pathLower);
    const auto thumbnail = url && !music ? KDDropboxThumbnailURL::initWithDropboxURL(*url) : nullptr;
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
            kCellClass, KDCommand::command<KDVideoPlayerCommand>(), extras.video(entry.pathDisplay)));
    } else if (music) {
        KDMediaInfoPtr media = fileRecord(KDMediaTypeMusic, entry, url, m_tokenUid, m_folder);
        media->setMime(KNMediaFormats::musicMimeForExtension(extension));
        media->setNative(native);
        media->setLoadMetadata(true);
        rows.append(KDListViewElement::elementWithName(
            entry.name, QStringLiteral("%icons%/music.png"), true, nullptr, media, kCellClass,
            KDCommand::command<KDMusicPlayerCommand>(),
            {KDMusicPlayerCommand::playOneCommand(), KDAddToMusicPlayerCommand::addOneCommand(),
             KDCommand::command<KDAddToMusicPlayerCommand>(), extras.favorite(), KDDownloadCommand::command(),
             extras.downloadAll(entry.pathDisplay)}));
    } else {
        KDMediaInfoPtr media = fileRecord(KDMediaTypeImage, entry, url, m_tokenUid, m_folder);
        media->setMime(KNContentAnalyzer::imageMimeFromExtension(extension));
        media->setAlbumArtURL(thumbnail);
        rows.append(KDListViewElement::elementWithName(
            entry.name, QStringLiteral("%icons%/image.png"), true, KNCoverArt::coverWithUrl(thumbnail), media,
            kCellClass, KDCommand::command<KDImagePlayerCommand>(), extras.image(entry.pathDisplay)));
    }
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
