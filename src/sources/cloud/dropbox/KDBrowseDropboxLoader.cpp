#include "sources/cloud/dropbox/KDBrowseDropboxLoader.h"

#include "access/cloud/dropbox/KDDropboxThumbnailURL.h"
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/dlna/KNContentAnalyzer.h"
#include "browser/KDRowActions.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "platform/cloud/DropboxClient.h"
#include "platform/foundation/Dispatch.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

// "Download All" is named by the entry's parent folder; "Dropbox" at the root.
QStringView downloadFolderName(const QString& pathDisplay)
{
    const QStringView parent = QStringView(pathDisplay).left(qMax<qsizetype>(0, pathDisplay.lastIndexOf(u'/')));
    const QStringView name = parent.mid(parent.lastIndexOf(u'/') + 1);
    return name.isEmpty() || name == u"/" ? QStringView(u"Dropbox") : name;
}

} // namespace

// The commands of a page's rows. They hold nothing of the row they run for
// (playing is handed the list and the row's place in it), so the rows of one
// folder share them (and the lists holding them) instead of each making its
// own.
class KDBrowseDropboxLoader::SharedExtras {
public:
    const KDCommandPtr& videoPlay() const { return m_videoPlay; }
    const KDCommandPtr& musicPlay() const { return m_musicPlay; }
    const KDCommandPtr& imagePlay() const { return m_imagePlay; }
    const QList<KDCommandPtr>& folder() const { return m_folder; }
    const QList<KDCommandPtr>& video(const QString& pathDisplay) { return forFolder(pathDisplay).m_video; }
    const QList<KDCommandPtr>& music(const QString& pathDisplay) { return forFolder(pathDisplay).m_music; }
    const QList<KDCommandPtr>& image(const QString& pathDisplay) { return forFolder(pathDisplay).m_image; }

    // Makes the commands of the folder of `pathDisplay` now.
    void prepare(const QString& pathDisplay) { forFolder(pathDisplay); }

private:
    SharedExtras& forFolder(const QString& pathDisplay)
    {
        const QStringView name = downloadFolderName(pathDisplay);
        if (m_hasFolder && name == m_folderName)
            return *this;
        m_hasFolder = true;
        m_folderName = name.toString();
        m_image = KDRowActions::present({m_favorite, m_download, KDRowActions::downloadAll(m_folderName)});
        m_video = QList<KDCommandPtr>{m_shuffle} + m_image;
        m_music = QList<KDCommandPtr>{m_musicPlayOne, m_musicAddOne, m_musicAdd} + m_image;
        return *this;
    }

    KDCommandPtr m_videoPlay = KDCommand::command<KDVideoPlayerCommand>();
    KDCommandPtr m_musicPlay = KDCommand::command<KDMusicPlayerCommand>();
    KDCommandPtr m_imagePlay = KDCommand::command<KDImagePlayerCommand>();
    KDCommandPtr m_favorite = KDRowActions::addToFavorites();
    KDCommandPtr m_shuffle = KDCommand::command<KDVideoPlayerShuffleCommand>();
    KDCommandPtr m_download = KDRowActions::download();
    KDCommandPtr m_musicPlayOne = KDMusicPlayerCommand::playOneCommand();
    KDCommandPtr m_musicAddOne = KDAddToMusicPlayerCommand::addOneCommand();
    KDCommandPtr m_musicAdd = KDCommand::command<KDAddToMusicPlayerCommand>();
    QList<KDCommandPtr> m_folder = KDRowActions::present({m_favorite});
    bool m_hasFolder = false;
    QString m_folderName;
    QList<KDCommandPtr> m_video;
    QList<KDCommandPtr> m_music;
    QList<KDCommandPtr> m_image;
};

namespace {

// `row` with its cover made from `thumbnail` once the list asks for it: the
// rows of a long folder that are never shown make none.
KDListViewElementPtr coverRow(KDListViewElementPtr row, const std::shared_ptr<KDDropboxThumbnailURL>& thumbnail)
{
    row->setCoverURL(thumbnail);
    return row;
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
    auto answer = [weak](const std::optional<cloud::DropboxPageReader>& page, const cloud::DropboxError& error) {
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

// The rows of a page, with the videos and subtitle files among them, and
// what follows once they are delivered.
struct KDBrowseDropboxLoader::PageRows {
    QList<KDListViewElementPtr> rows;
    QList<KDMediaInfoPtr> videos;
    QList<KDMediaInfoPtr> subtitles;
    bool failed = false; // the page did not come
    bool hasMore = false;
    bool repeats = false;
    bool requested = false;
};

void KDBrowseDropboxLoader::handlePage(const cloud::DropboxPageReader* page)
{
    // Pages are numbered as they come; their rows reach the list in that
    // order, a page that did not come ending the listing after the rows
    // before it.
    if (m_ended)
        return;
    const qsizetype number = m_pagesReceived++;
    if (!page) {
        PageRows failed;
        failed.failed = true;
        pageRowsMade(number, std::move(failed));
        return;
    }
    // The next page is asked for before this one's rows are made, so the
    // service works on it meanwhile.
    PageRows next;
    next.hasMore = page->hasMore();
    if (next.hasMore) {
        // A cursor seen before would list the same rows again, without end.
        next.repeats = page->cursor().isEmpty() || m_cursors.contains(page->cursor());
        if (!next.repeats) {
            m_cursors.insert(page->cursor());
            next.requested = requestPage(page->cursor());
        }
    }
    // The page is parsed and its rows made on the pool, in slices on several
    // threads at once, while this thread (where the network layer takes a
    // request's body) sends the next request and takes its answer. A text
    // that proves not to be a page ends the listing there, as one that did
    // not come.
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    foundation::Dispatch::globalAsync([weak, number, next, page = *page, tokenUid = m_tokenUid,
                                       folder = m_folder]() mutable {
        // (A page that does not parse has no entries.)
        const bool parsed = page.parse();
        // Slices of about a quarter of a full page: the threads at work
        // share the page evenly, and a slice left over for one of them is
        // short.
        constexpr qsizetype kSlice = 250;
        const qsizetype slices = (page.size() + kSlice - 1) / kSlice;
        std::vector<PageRows> parts(size_t(std::max<qsizetype>(slices, 1)));
        if (slices > 0) {
            // Made once for the page: every slice's copy holds the same commands.
            SharedExtras shared;
            shared.prepare(page.entries(0, 1).constFirst().pathDisplay);
            // While more pages come, this thread and three helpers leave
            // cores to the network and the list; the rows of the last page
            // are all that is left to wait for, and take every core.
            const int helpers = next.hasMore ? 3 : std::max(3, QThread::idealThreadCount() - 1);
            foundation::Dispatch::apply(slices, int(std::min<qsizetype>(slices - 1, helpers)), [&](long long slice) {
                PageRows& part = parts[size_t(slice)];
                SharedExtras extras = shared;
                const QList<cloud::DropboxEntry> entries = page.entries(qsizetype(slice) * kSlice, kSlice);
                part.rows.reserve(entries.size());
                for (const cloud::DropboxEntry& entry : entries)
                    appendRow(part, extras, entry, tokenUid, folder);
            });
        }
        auto done = std::make_shared<PageRows>(next);
        done->failed = !parsed;
        done->rows.reserve(page.size());
        for (PageRows& part : parts) {
            done->rows += std::move(part.rows);
            done->videos += std::move(part.videos);
            done->subtitles += std::move(part.subtitles);
        }
        foundation::Dispatch::mainAsync([weak, number, done] {
            if (auto self = std::static_pointer_cast<KDBrowseDropboxLoader>(weak.lock()))
                self->pageRowsMade(number, std::move(*done));
        });
    });
}

void KDBrowseDropboxLoader::pageRowsMade(qsizetype number, PageRows page)
{
    if (m_ended)
        return;
    m_made.emplace(number, std::move(page));
    for (auto it = m_made.find(m_pagesDelivered); it != m_made.end(); it = m_made.find(m_pagesDelivered)) {
        PageRows done = std::move(it->second);
        m_made.erase(it);
        ++m_pagesDelivered;
        if (done.failed) {
            finish(KDLoaderResultError);
            return;
        }
        m_videos += std::move(done.videos);
        m_subtitles += std::move(done.subtitles);
        addItems(done.rows);
        if (!done.hasMore) {
            finish(KDLoaderResultDone);
            return;
        }
        if (done.repeats) {
            qWarning() << "[KDBrowseDropboxLoader] the listing repeats itself; it stops here";
            finish(KDLoaderResultError);
            return;
        }
        if (!done.requested) {
            finish(KDLoaderResultError);
            return;
        }
    }
}

void KDBrowseDropboxLoader::appendRow(PageRows& page, SharedExtras& extras, const cloud::DropboxEntry& entry,
                                      const QString& tokenUid, const QString& folder)
{
    QList<KDListViewElementPtr>& rows = page.rows;
    if (entry.kind == cloud::DropboxEntry::Kind::Folder) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeFolder);
        media->setFilename(entry.name);
        media->setLocation(KDMediaLocationDropbox);
        media->setServerID(tokenUid);
        media->setPath(entry.pathLower);
        rows.append(KDListViewElement::elementWithName(
            entry.name, QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
            KDBrowseDropboxCommand::commandWithTokenUid(tokenUid, entry.pathLower), extras.folder()));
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
            page.subtitles.append(subtitle);
        }
        return;
    }
    // One address per file; its thumbnail shares the parsed string.
    const auto url = KNDropboxURL::initWithDropboxTokenUid(tokenUid, entry.pathLower);
    const auto thumbnail = url && !music ? KDDropboxThumbnailURL::initWithDropboxURL(*url) : nullptr;
    if (video) {
        KDMediaInfoPtr media = fileRecord(KDMediaTypeVideo, entry, url, tokenUid, folder);
        media->setMime(KNMediaFormats::videoMimeForExtension(extension));
        media->setNative(native);
        media->setAlbumArtURL(thumbnail);
        // Written in place: a + of two texts leaves the room of a growing one.
        QString pathID(tokenUid.size() + entry.pathLower.size(), Qt::Uninitialized);
        std::copy(entry.pathLower.cbegin(), entry.pathLower.cend(),
                  std::copy(tokenUid.cbegin(), tokenUid.cend(), pathID.data()));
        media->setVideoID(KNVideoID::videoIDWithPath(pathID,
                                                     fileNameDeletingExtension(entry.name), entry.size));
        page.videos.append(media);
        rows.append(coverRow(KDListViewElement::elementWithName(entry.name, QStringLiteral("%icons%/video.png"), true,
                                                                nullptr, media, kCellClass, extras.videoPlay(),
                                                                extras.video(entry.pathDisplay)),
                             thumbnail));
    } else if (music) {
        KDMediaInfoPtr media = fileRecord(KDMediaTypeMusic, entry, url, tokenUid, folder);
        media->setMime(KNMediaFormats::musicMimeForExtension(extension));
        media->setNative(native);
        media->setLoadMetadata(true);
        rows.append(KDListViewElement::elementWithName(entry.name, QStringLiteral("%icons%/music.png"), true, nullptr,
                                                       media, kCellClass, extras.musicPlay(),
                                                       extras.music(entry.pathDisplay)));
    } else {
        KDMediaInfoPtr media = fileRecord(KDMediaTypeImage, entry, url, tokenUid, folder);
        media->setMime(KNContentAnalyzer::imageMimeFromExtension(extension));
        media->setAlbumArtURL(thumbnail);
        rows.append(coverRow(KDListViewElement::elementWithName(entry.name, QStringLiteral("%icons%/image.png"), true,
                                                                nullptr, media, kCellClass, extras.imagePlay(),
                                                                extras.image(entry.pathDisplay)),
                             thumbnail));
    }
}

void KDBrowseDropboxLoader::finish(qint32 result)
{
    m_ended = true;
    m_made.clear();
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
