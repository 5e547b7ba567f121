/*
 * Lists one OneDrive folder page by page and turns its items into rows with their media records
 * and commands. Each page is converted on pool threads while the listing goes on, and the results
 * return to the main thread, where they wait under their page number. When the listing has ended
 * and no page is outstanding, the pages are joined, subtitles are matched to videos over the whole
 * folder, and the rows are delivered in one go. A listing error drops what was collected.
 */
#include "sources/cloud/onedrive/KDBrowseOneDriveLoader.h"

#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"
#include "access/cloud/onedrive/KNOneDriveThumbnailURL.h"
#include "browser/KDRowActions.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "platform/foundation/Dispatch.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <algorithm>
#include <utility>
#include <vector>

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

// Runs the listing at most once per loader. An unknown account ends in the error state without any
// request.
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
    // The callbacks hold the loader weakly, so a list that is closed during a long listing can
    // release it; late pages and the end of the listing are then ignored.
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    auto loader = [weak] { return std::static_pointer_cast<KDBrowseOneDriveLoader>(weak.lock()); };
    server->graphManager()->listChildrenPages(
        m_remoteDriveId, m_folderId,
        [loader](const QList<cloud::GraphDriveItem>& items) {
            if (auto self = loader())
                self->makePageRows(items);
        },
        [loader](KNOneDriveGraphManager::GraphError error) {
            // The end is queued to the main thread, where the finished pages also arrive, so the
            // counters and the page store need no lock there.
            foundation::Dispatch::mainAsync([loader, error] {
                if (auto self = loader())
                    self->listingEnded(error);
            });
        });
}

void KDBrowseOneDriveLoader::makePageRows(const QList<cloud::GraphDriveItem>& items)
{
    // A page's rows are made on the pool, in slices on several threads at
    // once, while this thread takes the next page; they come back here in
    // the pages' order.
    const qsizetype page = m_pagesAsked++;
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    // The pool job gets copies of the ids and the folder name, and so never touches the loader,
    // which may be gone by the time the job runs.
    const RowSource source{m_serverId, m_remoteDriveId, m_folderId, m_folderName};
    foundation::Dispatch::globalAsync([weak, page, source, items] {
        constexpr qsizetype kSlice = 400;
        // Rounds up: 1000 items make (1000 + 399) / 400 = 3 slices, 400 items make 1, and an empty
        // page makes 0.
        const qsizetype slices = (items.size() + kSlice - 1) / kSlice;
        // An empty page still gets one empty part and is still reported back; otherwise the count
        // of made pages would never catch up with the count of pages asked.
        std::vector<PageRows> parts(size_t(std::max<qsizetype>(slices, 1)));
        if (slices > 0) {
            foundation::Dispatch::apply(slices, int(std::min<qsizetype>(slices - 1, 3)), [&](long long slice) {
                // Each slice writes to its own part only, so the threads share no list. The
                // captures by reference rely on apply() returning after the last slice is done.
                PageRows& part = parts[size_t(slice)];
                // With 1000 items, slice 2 starts at 800 and takes min(400, 200) = 200 items.
                const qsizetype from = qsizetype(slice) * kSlice;
                part.rows = buildRows(source, {items.constData() + from, size_t(std::min(kSlice, items.size() - from))},
                                      part.videos, part.subtitles);
            });
        }
        // Joining the parts by slice number restores the order of the items in the page, whichever
        // slice finished first.
        auto done = std::make_shared<PageRows>();
        for (PageRows& part : parts) {
            done->rows += std::move(part.rows);
            done->videos += std::move(part.videos);
            done->subtitles += std::move(part.subtitles);
        }
        foundation::Dispatch::mainAsync([weak, page, done] {
            if (auto self = std::static_pointer_cast<KDBrowseOneDriveLoader>(weak.lock()))
                self->pageRowsMade(page, std::move(*done));
        });
    });
}

void KDBrowseOneDriveLoader::pageRowsMade(qsizetype page, PageRows rows)
{
    // Pages may finish out of turn, page 1 before page 0 for example, so each is filed under its
    // number rather than appended.
    m_pages[page] = std::move(rows);
    ++m_pagesMade;
    deliverWhenComplete();
}

// After an error, pages still being made may arrive and be filed, but m_listed stays false and
// nothing is delivered from them.
void KDBrowseOneDriveLoader::listingEnded(KNOneDriveGraphManager::GraphError error)
{
    if (error != KNOneDriveGraphManager::GraphError::None || !delegate()) {
        m_pages.clear();
        updateResult(KDLoaderResultError);
        return;
    }
    // The listing can end before or after the last rows are made. Both this method and
    // pageRowsMade() therefore try the delivery, and whichever comes last succeeds.
    m_listed = true;
    deliverWhenComplete();
}

void KDBrowseOneDriveLoader::deliverWhenComplete()
{
    // The rows go to the list once the last page is in and every page's
    // rows are made.
    if (!m_listed || m_pagesMade < m_pagesAsked)
        return;
    // Cleared so that the delivery happens once. With 3 pages asked and 2 made the method has
    // returned above; a listing that gave no page at all passes with 0 of 0 and delivers an empty
    // list.
    m_listed = false;
    PageRows all;
    for (auto& [page, rows] : m_pages) {
        all.rows += std::move(rows.rows);
        all.videos += std::move(rows.videos);
        all.subtitles += std::move(rows.subtitles);
    }
    m_pages.clear();
    // Checked again, because the delegate may have gone while the last rows were being made.
    if (!delegate()) {
        updateResult(KDLoaderResultError);
        return;
    }
    // Waits for the joined lists because a subtitle and its video may be on different pages. The
    // videos are the same record objects the rows hold, so the rows have their subtitles before
    // they are handed over.
    attachSubtitles(all.subtitles, all.videos);
    addItems(all.rows);
    updateResult(KDLoaderResultDone);
}

void KDBrowseOneDriveLoader::errorAction()
{
    // The replacement gets the same four values but starts with fresh counters and m_started
    // unset, so its start() really lists again.
    reinitWithLoader(loaderWithServerId(m_serverId, m_remoteDriveId, m_folderId, m_folderName));
}

// The direct way from items to rows: one pass on the calling thread, without slices, with the same
// row building and subtitle matching as the paged way.
QList<KDListViewElementPtr> KDBrowseOneDriveLoader::makeElements(const QList<cloud::GraphDriveItem>& items) const
{
    QList<KDMediaInfoPtr> videos;
    QList<KDMediaInfoPtr> subtitles;
    const QList<KDListViewElementPtr> rows =
        buildRows({m_serverId, m_remoteDriveId, m_folderId, m_folderName}, {items.constData(), size_t(items.size())},
                  videos, subtitles);
    attachSubtitles(subtitles, videos);
    return rows;
}

// Runs on pool threads, several at once, so it takes everything from its arguments and nothing
// from a loader. Each item gives exactly one row, in order; videos and subtitles are also appended
// to the two output lists for the later matching.
QList<KDListViewElementPtr> KDBrowseOneDriveLoader::buildRows(const RowSource& source,
                                                              std::span<const cloud::GraphDriveItem> items,
                                                              QList<KDMediaInfoPtr>& videos,
                                                              QList<KDMediaInfoPtr>& subtitles)
{
    QList<KDListViewElementPtr> rows;
    rows.reserve(qsizetype(items.size()));
    // The commands hold nothing of the row they run for (playing is handed
    // the list and the row's place in it): the rows of a slice share them,
    // and the lists holding them.
    const KDCommandPtr favorite = KDRowActions::addToFavorites();
    const QList<KDCommandPtr> folderExtras = KDRowActions::present({favorite});
    const QList<KDCommandPtr> fileExtras =
        KDRowActions::present({favorite, KDRowActions::download(), KDRowActions::downloadAll(source.folderName)});
    const KDCommandPtr videoPlay = KDCommand::command<KDVideoPlayerCommand>();
    const KDCommandPtr musicPlay = KDCommand::command<KDMusicPlayerCommand>();
    const QList<KDCommandPtr> musicExtras = QList<KDCommandPtr>{KDMusicPlayerCommand::playOneCommand(),
                                                                KDAddToMusicPlayerCommand::addOneCommand(),
                                                                KDCommand::command<KDAddToMusicPlayerCommand>()}
        + fileExtras;
    // Stands for the folder in the video ids: a file "42" in the root gets the path "OneDrive/42",
    // and in folder "F" it gets "F/42".
    const QString videoFolder = source.folderId.isEmpty() ? QStringLiteral("OneDrive") : source.folderId;
    for (const cloud::GraphDriveItem& item : items) {
        // A folder shared from another drive may appear as an item that only points to it, so the
        // remote side is asked as well.
        if (item.isFolder || (item.hasRemoteItem && item.remoteIsFolder)) {
            // Drive and id must belong together. An entry "A" that points to item "B" on drive "D"
            // opens as "B" on "D"; a plain folder keeps its own id and the drive being listed. An
            // empty drive means the account's own.
            const QString drive = !item.remoteParentDriveId.isEmpty() ? item.remoteParentDriveId : source.remoteDriveId;
            const QString identifier = item.hasRemoteItem && !item.remoteItemId.isEmpty() ? item.remoteItemId : item.id;
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(KDMediaTypeFolder);
            media->setFilename(item.name);
            media->setLocation(KDMediaLocationOneDrive);
            media->setServerID(source.serverId);
            if (!drive.isEmpty())
                media->setObjectID(drive);
            media->setPath(identifier);
            rows.append(KDListViewElement::elementWithName(
                item.name, QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
                KDBrowseOneDriveCommand::initWithServerId(source.serverId, drive, identifier, item.name), folderExtras));
            continue;
        }
        const QString extension = fileNameExtension(item.name);
        // Fills what video, music and image records have in common. Files are recorded with the
        // listed drive and folder, whereas a folder row above carries its own id as the path.
        auto record = [&](qint32 type) {
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(type);
            media->setFilename(item.name);
            media->setTitle(item.name);
            // One address per file; its thumbnail shares the built string.
            const auto url = KNOneDriveURL::initWithServerId(source.serverId, source.remoteDriveId, item.id);
            media->setUrl(url);
            // Without a file address there is nothing to derive a thumbnail from, and the record
            // gets no cover address.
            media->setAlbumArtURL(url ? KNOneDriveThumbnailURL::initWithOneDriveURL(*url) : nullptr);
            media->setMime(item.fileMimeType);
            media->setLocation(KDMediaLocationOneDrive);
            media->setServerID(source.serverId);
            if (!source.remoteDriveId.isEmpty())
                media->setObjectID(source.remoteDriveId);
            if (!source.folderId.isEmpty())
                media->setPath(source.folderId);
            return media;
        };
        // The cover is made from the thumbnail once the list asks for it: the
        // rows of a long folder that are never shown make none (a cover is an
        // object of the main thread, costly to make here).
        auto covered = [](KDListViewElementPtr row, const KDMediaInfoPtr& media) {
            // Only the address is set on the row; no image is loaded at this point.
            row->setCoverURL(media->albumArtURL());
            return row;
        };
        // Set by the music check below and read only in the music branch.
        bool native = false;
        // The kinds are tried in a fixed order, so an extension accepted as both video and music
        // becomes a video.
        if (KNMediaFormats::videoExtensionSupported(extension)) {
            KDMediaInfoPtr media = record(KDMediaTypeVideo);
            media->setNative(false);
            // Written in place: a + of three texts makes a temporary and grows it.
            QString pathID(videoFolder.size() + 1 + item.id.size(), Qt::Uninitialized);
            *std::copy(videoFolder.cbegin(), videoFolder.cend(), pathID.data()) = u'/';
            // Starts one past the slash. For "OneDrive" and "42" the text has 8 + 1 + 2 = 11
            // characters, with the slash at index 8 and the id from index 9. The size must match
            // exactly, because the buffer starts uninitialized.
            std::copy(item.id.cbegin(), item.id.cend(), pathID.data() + videoFolder.size() + 1);
            // The id is made from the folder path, the name without its extension and the size.
            media->setVideoID(KNVideoID::videoIDWithPath(
                pathID, item.name.isEmpty() ? QString() : fileNameDeletingExtension(item.name), item.size));
            videos.append(media);
            rows.append(covered(KDListViewElement::elementWithName(item.name, QStringLiteral("%icons%/video.png"), true,
                                                                   nullptr, media, kCellClass,
                                                                   videoPlay, fileExtras),
                                media));
        } else if (KNMediaFormats::musicExtensionSupported(extension, &native)) {
            KDMediaInfoPtr media = record(KDMediaTypeMusic);
            media->setNative(native);
            // Tags that came with the listing are used directly; a file without them is marked for
            // loading its metadata instead.
            if (item.audio) {
                media->setTitle(item.audio->title.value_or(QString()));
                media->setAlbum(item.audio->album.value_or(QString()));
                media->setArtist(item.audio->artist.value_or(QString()));
                media->setDuration(item.audio->durationMs / 1000); // truncated to whole seconds
            } else {
                media->setLoadMetadata(true);
            }
            rows.append(covered(
                KDListViewElement::elementWithName(
                    item.name, QStringLiteral("%icons%/music.png"), true, nullptr, media, kCellClass,
                    musicPlay, musicExtras),
                media));
        } else if (KNMediaFormats::imageExtensionSupported(extension)) {
            KDMediaInfoPtr media = record(KDMediaTypeImage);
            rows.append(covered(KDListViewElement::elementWithName(item.name, QStringLiteral("%icons%/image.png"), true,
                                                                   nullptr, media, kCellClass,
                                                                   KDCommand::command<KDImagePlayerCommand>(), fileExtras),
                                media));
        } else {
            // A subtitle file keeps its plain row and is also remembered with its name and item
            // id. The id sits in the path field, where attachSubtitles() reads it back.
            if (KNMediaFormats::subtitlesExtensionSupported(extension.toLower())) {
                auto subtitle = std::make_shared<KDMediaInfo>();
                subtitle->setFilename(item.name);
                subtitle->setPath(item.id);
                subtitles.append(subtitle);
            }
            // Files of no playable kind are shown without a media record and without a command.
            rows.append(KDListViewElement::elementWithName(item.name, QStringLiteral("%icons%/file.png"), nullptr,
                                                           kCellClass, nullptr));
        }
    }
    return rows;
}

// Compares each subtitle with each video by file name. One subtitle may go to several videos, and
// one video may collect several subtitles, in the order they were listed.
void KDBrowseOneDriveLoader::attachSubtitles(const QList<KDMediaInfoPtr>& subtitles,
                                             const QList<KDMediaInfoPtr>& videos) const
{
    for (const KDMediaInfoPtr& subtitle : subtitles) {
        for (const KDMediaInfoPtr& video : videos) {
            if (!KNMediaFormats::video(video->filename(), subtitle->filename()))
                continue;
            if (auto url = KNOneDriveURL::initWithServerId(m_serverId, m_remoteDriveId, subtitle->path())) {
                // The list is a copy: the new address is added behind those already attached and
                // reaches the video only through setSubtitles().
                QVector<KNURLPtr> list = video->subtitles();
                list.append(url);
                video->setSubtitles(list);
            }
        }
    }
}
