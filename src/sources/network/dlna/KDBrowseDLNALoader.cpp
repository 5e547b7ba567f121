/*
 * Reads a server's folder, or the results of a search, page by page on a background thread and
 * turns each object into a list row. start() and errorAction() run on the main thread and go
 * through runFrom(), which takes the sort order there and queues browseThread(). The worker holds
 * the loader only weakly while a request is under way, so closing the list destroys the loader,
 * whose destructor aborts the request through the shared abort object. Rows, the index for a retry
 * and the result are then handed back in that order. A changed sort order or openAgain() replaces
 * the loader with a fresh one instead of reusing its state.
 */
#include "sources/network/dlna/KDBrowseDLNALoader.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KDDLNAObjectCheck.h"
#include "browser/KDRowActions.h"
#include "library/KDCheckedDLNAPlayCommand.h"
#include "model/KDMediaInfo.h"
#include "model/KDURLsManager.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"
#include "model/KNVideoID.h"
#include "model/NSStringAdditions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/upnp/HttpClient.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "settings/KDDLNASettings.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/dlna/KDDiagnosticsCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QDebug>
#include <QSet>

#include <atomic>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

// Rows read beyond this start index are handed over in batches, not page by page.
constexpr qint32 kPageByPageUntil = 301;
// A batch is handed over once it holds more rows than this.
constexpr qsizetype kBatchRows = 100;

// Atomic because the worker thread reads it while another thread may set it; 0 selects the
// default.
std::atomic<qint32> s_rowLimit{0};

// Identifies a page by its objects, so that a server serving the same page
// again is noticed.
size_t pageSignature(const QList<KNDLNAMediaItemPtr>& items)
{
    // The line break keeps the ids apart: without it the pages "1", "23" and "12", "3" would give
    // the same text. The order of the objects counts too.
    QStringList ids;
    ids.reserve(items.size());
    for (const KNDLNAMediaItemPtr& item : items)
        ids.append(item->objectID);
    return qHash(ids.join(QChar(u'\n')));
}

// The address of an item in a scheme the players are never handed (rtsp,
// file, smb... from the server): kept as written, it yields no address, so
// opening the item ends in the player's own failure alert.
class UnopenableAddress : public KNURL {
public:
    explicit UnopenableAddress(const QString& text)
        : m_text(text)
    {
    }
    QString string() const override { return m_text; }
    void generateURLWithCompletion(URLCompletion completion) override
    {
        if (completion)
            completion(QUrl(), QString());
    }

private:
    QString m_text;
};

KNThumbnailURLPtr thumbnail(const QString& address)
{
    return address.isEmpty() ? nullptr : KNHTTPThumbnailURL::initWithString(address);
}

} // namespace

std::shared_ptr<KDBrowseDLNALoader> KDBrowseDLNALoader::loaderWithServer(const QString& serverName,
                                                                       const QString& serverUuid,
                                                                       const QString& folderUuid,
                                                                       const QString& fullPath,
                                                                       const QString& searchString)
{
    auto loader = KDPlainLoader::loader<KDBrowseDLNALoader>();
    loader->m_serverName = serverName;
    loader->m_serverUuid = serverUuid;
    loader->m_folderUuid = folderUuid;
    loader->m_fullPath = fullPath;
    loader->m_searchString = searchString;
    // Held by the loader and by its worker, so the worker can still ask whether it was aborted
    // after the loader is gone.
    loader->m_abort = std::make_shared<upnp::Abort>();
    // The observer holds the loader weakly, or the registration would keep it alive and its
    // destructor, which removes the observer, would never run.
    std::weak_ptr<KDBrowseDLNALoader> weak = loader;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDDLNASettings::currentSortingFlagChangedNotification(), nullptr,
        [weak](const foundation::Notification&) {
            if (auto self = weak.lock())
                self->sortingFlagChanged();
        },
        loader.get());
    return loader;
}

qint32 KDBrowseDLNALoader::rowLimit()
{
    const qint32 limit = s_rowLimit;
    return limit > 0 ? limit : defaultRowLimit;
}

void KDBrowseDLNALoader::setRowLimitForTesting(qint32 rows)
{
    // A negative number becomes 0, which brings back the default.
    s_rowLimit = qMax(0, rows);
}

// The address is looked up once here, on the main thread, and the worker copies it; a retry
// through errorAction() uses the same one. The retry index is cleared so that errorAction() does
// nothing until a run has stored one.
void KDBrowseDLNALoader::start()
{
    updateResult(KDLoaderResultLoading);
    m_serverIP = KDDLNABrowser::shared().ipAddressForServerWithUUID(m_serverUuid);
    m_lastStartIndex.reset();
    runFrom(0);
}

// Goes on from the index where the last run stopped, so the rows already handed over stay in the
// list. There is no index before a run has ended, nor after a server has said that it cannot
// search.
void KDBrowseDLNALoader::errorAction()
{
    if (!m_lastStartIndex)
        return;
    updateResult(KDLoaderResultLoading);
    runFrom(*m_lastStartIndex);
}

// Copies what identifies the list and its two options, but no progress: the new loader has its own
// abort object and no retry index.
std::shared_ptr<KDBrowseDLNALoader> KDBrowseDLNALoader::freshLoader() const
{
    auto fresh = loaderWithServer(m_serverName, m_serverUuid, m_folderUuid, m_fullPath, m_searchString);
    fresh->setChecksTitle(m_checksTitle);
    fresh->setFixAliasOffered(m_fixAliasOffered);
    return fresh;
}

// The whole list is read again from the first row, since going on from the current index would mix
// two sort orders.
void KDBrowseDLNALoader::sortingFlagChanged()
{
    reinitWithLoader(freshLoader());
}

void KDBrowseDLNALoader::openAgain()
{
    // The folder's id may name another folder now: the fresh list asks
    // first, as a favourite's does.
    auto fresh = freshLoader();
    // The same cases that browseThread() accepts for the check: the root, search results and a
    // folder without a path have no title to compare.
    if (m_searchString.isNull() && m_folderUuid != QLatin1String("0") && !m_fullPath.isEmpty())
        fresh->setChecksTitle(true);
    reinitWithLoader(fresh);
}

// The flag is both the user's choice and a bit in the server's capabilities. A flag below the
// first real one, or one whose bit the server lacks, gives a null string, so no sorting is asked
// for. The leading "+" means ascending.
QString KDBrowseDLNALoader::getSortCriteria() const
{
    const int flag = KDDLNASettings::shared().currentSortingFlag();
    if (flag < KDDLNASortingFlagName
        || !(KDDLNABrowser::shared().sortCapabilitiesForServerWithUUID(m_serverUuid) & flag))
        return QString();
    switch (flag) {
    case KDDLNASortingFlagName:
        return QStringLiteral("+dc:title");
    case KDDLNASortingFlagAlbum:
        return QStringLiteral("+upnp:album");
    case KDDLNASortingFlagArtist:
        return QStringLiteral("+upnp:artist");
    case KDDLNASortingFlagTrackN:
        return QStringLiteral("+upnp:originalTrackNumber");
    case KDDLNASortingFlagDate:
        return QStringLiteral("+dc:date");
    default:
        return QString();
    }
}

void KDBrowseDLNALoader::runFrom(qint32 start)
{
    // The settings and the server list belong to the main thread: the
    // criteria are taken here, once per run.
    const QString sort = getSortCriteria();
    // The queued job gets a weak pointer, so a list closed before the job starts is not kept alive
    // by it.
    std::weak_ptr<KDBrowseDLNALoader> weak = std::static_pointer_cast<KDBrowseDLNALoader>(shared_from_this());
    foundation::Dispatch::globalAsync([weak, abort = m_abort, start, sort] { browseThread(weak, abort, start, sort); });
}

KDBrowseDLNALoader::~KDBrowseDLNALoader()
{
    // A page still on its way is given up on, its connection closed.
    if (m_abort)
        m_abort->abort();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Static, because it must outlive the loader: it locks the weak pointer for short stretches and
// gives the reference back before each slow request. After letGo() `self` is null and must be
// locked again before use.
void KDBrowseDLNALoader::browseThread(const std::weak_ptr<KDBrowseDLNALoader>& weak,
                                      const std::shared_ptr<upnp::Abort>& abort, qint32 start, const QString& sort)
{
    // The loader is let go on the main thread, where it was made.
    const auto letGo = [](std::shared_ptr<KDBrowseDLNALoader>& loader) {
        if (loader)
            foundation::Dispatch::mainAsync([loader = std::move(loader)] {});
    };
    std::shared_ptr<KDBrowseDLNALoader> self = weak.lock();
    if (!self)
        return;
    // Copied so that the requests below can run without holding the loader.
    const QString serverUuid = self->m_serverUuid;
    const QString folderUuid = self->m_folderUuid;
    // An empty text becomes null, because the tests below tell browsing from searching by
    // isNull().
    const QString search = self->m_searchString.isEmpty() ? QString() : self->m_searchString;
    const QString serverIP = self->m_serverIP;
    bool searchRowWanted = folderUuid == QLatin1String("0") && search.isEmpty();
    const QString fullPath = self->m_fullPath;
    // Checked only when reading from the first row, so a retry further down the list does not ask
    // again.
    if (start == 0 && self->m_checksTitle && search.isNull() && folderUuid != QLatin1String("0")
        && !fullPath.isEmpty()) {
        const bool fixAlias = self->m_fixAliasOffered;
        letGo(self);
        KDDLNAObjectCheck::Remembered folder;
        folder.objectID = folderUuid;
        folder.type = KNDLNAMediaItemTypeFolder;
        folder.path = fullPath;
        KNDLNAMediaItemPtr now;
        // Only the verdict `other` stops the list; with any other verdict the folder is read as
        // usual.
        const KDDLNAObjectCheck::Verdict verdict =
            KDDLNAObjectCheck::check(serverUuid, serverIP, folder, &now, abort.get());
        self = weak.lock();
        if (!self || abort->isAborted()) {
            letGo(self);
            return;
        }
        if (verdict == KDDLNAObjectCheck::Verdict::other) {
            qInfo().noquote() << "[KDBrowseDLNALoader] the stored folder id" << folderUuid << "names"
                              << (now ? QStringLiteral("another object") : QStringLiteral("no object"))
                              << "on the server now";
            // The last part of the path: "Music/Jazz/Live" gives "Live".
            const QString title = fullPath.section(u'/', -1);
            // A retry starts at 0 and therefore repeats the title check.
            foundation::Dispatch::mainAsync([run = self] { run->m_lastStartIndex = 0; });
            self->updateResult(KDLoaderResultError,
                               fixAlias ? foundation::localized("\"%1\" has moved on the server; use \"Fix Alias...\"").arg(title)
                                        : foundation::localized("\"%1\" has moved on the server.").arg(title));
            letGo(self);
            return;
        }
    }
    QList<KDListViewElementPtr> batch;
    // Read once, so the limit cannot change in the middle of a run.
    const qint32 limit = rowLimit();
    qint32 rowsRead = 0;
    QSet<size_t> pagesSeen;
    // The container's update id when its first page was read: a row tapped
    // later holds it against the server's.
    QString updateID;
    for (;;) {
        // While a page is on its way only the list holds the loader: leaving
        // the list ends the loader, which aborts the request.
        letGo(self);
        QList<KNDLNAMediaItemPtr> items;
        QString error;
        // Taken before the call, because browse() gets a pointer to `start` and may move it on.
        const bool firstPage = start == 0;
        QString pageUpdateID;
        // The result steers the loop: above zero there is more to read, zero ends the list, below
        // zero is a failure.
        qint32 left = KDDLNABrowser::shared().browse(serverUuid, folderUuid, sort, search, &start, items, error,
                                                     serverIP, abort.get(), &pageUpdateID);
        if (firstPage && search.isNull())
            updateID = pageUpdateID;
        // The list may have been closed during the request; its results are then dropped.
        self = weak.lock();
        if (!self || abort->isAborted()) {
            letGo(self);
            return;
        }
        // A server that pages on without end: what came so far is the list.
        if (left > 0 && !items.isEmpty()) {
            const size_t signature = pageSignature(items);
            // The repeated page is thrown away and the run ends as done, not as an error, with the
            // rows read before it. Pages are compared only while the server claims to have more.
            if (pagesSeen.contains(signature)) {
                qInfo().noquote() << "[KDBrowseDLNALoader] a page repeats an earlier one at" << start
                                  << "; paging stops";
                items.clear();
                left = 0;
            }
            pagesSeen.insert(signature);
        }
        // Cuts the page to what still fits. With a limit of 1000, 950 rows read and a page of 100,
        // 50 rows are kept and the run ends as done. Earlier passes stayed below the limit, so the
        // remainder is above zero. The server's last page is not cut, as nothing follows it.
        if (left > 0 && rowsRead + items.size() >= limit) {
            qInfo().noquote() << "[KDBrowseDLNALoader] paging stops at" << limit << "rows";
            items = items.mid(0, limit - rowsRead);
            left = 0;
        }
        rowsRead += qint32(items.size());
        for (const KNDLNAMediaItemPtr& item : std::as_const(items))
            batch.append(self->rowForItem(item, updateID));
        // Waits for the first batch that has rows, so an empty root shows no search row.
        if (searchRowWanted && !batch.isEmpty()) {
            batch.prepend(KDListViewElement::elementWithName(
                stringWithRoundBrackets(foundation::localized("Search")), QStringLiteral("%icons%/search.png"),
                nullptr, kCellClass, KDSearchDLNACommand::commandWithServerName(self->m_serverName, serverUuid)));
            searchRowWanted = false;
        }
        if (left <= 0) {
            // Queued in this order: the rows, where a retry starts, the result.
            // A server that cannot search fails every retry the same way:
            // the error says so and offers none.
            self->addItems(batch);
            const bool cannotSearch = left == KDDLNABrowser::kBrowseCannotSearch;
            // Without an index errorAction() returns at once, so clicking the error starts
            // nothing.
            const std::optional<qint32> stoppedAt = cannotSearch ? std::nullopt : std::optional<qint32>(start);
            foundation::Dispatch::mainAsync([run = self, stoppedAt] { run->m_lastStartIndex = stoppedAt; });
            self->updateResult(left < 0 ? KDLoaderResultError : KDLoaderResultDone,
                               cannotSearch ? foundation::localized("Search is not supported by this server")
                                            : foundation::localized("Click to retry"));
            letGo(self);
            return;
        }
        // If pages hold 50 rows and `start` moves on by 50, each page up to start 300 is handed
        // over at once. At 350 and 400 the batch holds 50 and 100 rows and waits; at 450 it holds
        // 150, more than 100, and goes out.
        if (!batch.isEmpty() && (start < kPageByPageUntil || batch.size() > kBatchRows)) {
            self->addItems(batch);
            batch.clear();
        }
    }
}

// Called on the worker thread for each object read. The update id is empty for search results and
// for a run that did not begin at the first page.
KDListViewElementPtr KDBrowseDLNALoader::rowForItem(const KNDLNAMediaItemPtr& item, const QString& updateID) const
{
    // At the root the path is just the name; below it, "Music" and "Jazz" give "Music/Jazz".
    // Without a folder path, search results also get only their name.
    const QString path = m_fullPath.isEmpty() ? item->name : m_fullPath + QStringLiteral("/%1").arg(item->name);
    auto media = std::make_shared<KDMediaInfo>();
    media->setLocation(KDMediaLocationDLNA);
    media->setServerID(m_serverName);
    media->setPath(path);
    media->setFilename(item->name);
    media->setAlbumArtURL(thumbnail(item->icon));

    if (item->type == KNDLNAMediaItemTypeFolder) {
        media->setType(KDMediaTypeFolder);
        media->setObjectID(item->objectID);
        return KDListViewElement::elementWithName(
            item->name, QStringLiteral("%icons%/folder.png"), false,
            KNCoverArt::coverWithUrl(media->albumArtURL(), QStringLiteral("%icons%/folderSmall.png")), media,
            kCellClass, KDBrowseDLNACommand::commandWithServerName(m_serverName, m_serverUuid, item->objectID, path),
            KDRowActions::present({KDRowActions::addToFavorites()}));
    }
    // Other kinds get a row without media or command. The casts further down rely on this test,
    // since they choose the item's class by its type alone.
    if (item->type != KNDLNAMediaItemTypeMusic && item->type != KNDLNAMediaItemTypeVideo
        && item->type != KNDLNAMediaItemTypeImage)
        return KDListViewElement::elementWithName(item->name, QStringLiteral("%icons%/unknown.png"), nullptr,
                                                  kCellClass, nullptr);

    media->setTitle(item->name);
    media->setMime(item->mime);
    media->setDidl(item->didl);
    // A file's media carries the id of the folder it was listed from, unlike a folder row, which
    // carries its own. The file's own id goes to the diagnostics command below.
    media->setObjectID(m_folderUuid);
    // Three cases follow: an address that opens, one that is kept but cannot be opened, and none
    // at all, where the media has no URL.
    bool opens = false;
    if (!item->url.isEmpty()) {
        KNURLPtr address = KNHTTPURL::initWithString(item->url);
        opens = address != nullptr;
        media->setUrl(opens ? address : std::make_shared<UnopenableAddress>(item->url));
    }

    QString icon;
    KDCommandPtr command;
    QList<KDCommandPtr> extras;
    if (item->type == KNDLNAMediaItemTypeMusic) {
        const auto& music = static_cast<const KNDLNAMusicMediaItem&>(*item);
        media->setType(KDMediaTypeMusic);
        media->setAlbum(music.album);
        media->setArtist(music.artist);
        media->setNative(music.native);
        media->setDuration(music.duration);
        icon = QStringLiteral("%icons%/music.png");
        command = KDCommand::command<KDMusicPlayerCommand>();
        extras = {KDMusicPlayerCommand::playOneCommand(), KDAddToMusicPlayerCommand::addOneCommand(),
                  KDCommand::command<KDAddToMusicPlayerCommand>()};
    } else if (item->type == KNDLNAMediaItemTypeVideo) {
        const auto& video = static_cast<const KNDLNAVideoMediaItem&>(*item);
        media->setType(KDMediaTypeVideo);
        // If the conversion yields nothing, the video gets an empty subtitle list.
        media->setSubtitles(KDURLsManager::convertToURLsArray(video.subtitles).value_or(QVector<KNURLPtr>()));
        media->setNative(video.native);
        media->setDuration(video.duration);
        // Built from server name, path, file name and size, for example "NAS/Movies/A.mkv". The
        // object id is not part of it, so renumbering on the server does not change it.
        media->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("%1/%2").arg(m_serverName, path), item->name,
                                                     video.size));
        icon = QStringLiteral("%icons%/video.png");
        command = KDCommand::command<KDVideoPlayerCommand>();
        extras = {KDCommand::command<KDVideoPlayerShuffleCommand>()};
    } else {
        const auto& image = static_cast<const KNDLNAImageMediaItem&>(*item);
        media->setType(KDMediaTypeImage);
        media->setWidth(image.width);
        media->setHeight(image.height);
        icon = QStringLiteral("%icons%/image.png");
        command = KDCommand::command<KDImagePlayerCommand>();
    }
    const KDCommandPtr diagnostics = KDDiagnosticsCommand::commandWithServerID(m_serverUuid, item->objectID);
    if (opens) {
        // The server may renumber its objects while the list is shown: a tap
        // plays only once the server confirms the row.
        const std::weak_ptr<KDBrowseDLNALoader> weak = std::static_pointer_cast<KDBrowseDLNALoader>(
            std::const_pointer_cast<KDPlainLoader>(weak_from_this().lock()));
        command = KDCheckedDLNAPlayCommand::commandForListRow(command, m_serverUuid, updateID, [weak] {
            if (const auto loader = weak.lock())
                loader->openAgain();
        });
        // At the root there is no folder title, so the server's name stands in for it.
        const QString folderName = m_fullPath.isEmpty() ? m_serverName : m_fullPath.section(u'/', -1);
        extras << KDRowActions::present({KDRowActions::addToFavorites(), KDRowActions::download(),
                                         KDRowActions::downloadAll(folderName)})
               << diagnostics;
    } else {
        // An address that cannot be opened keeps the play command, which
        // then reports the failure; without any address there is nothing to run.
        if (!media->url())
            command = nullptr;
        // Replaces the extras chosen by type above: queueing, shuffling and downloading all need
        // an address that opens, so only diagnostics remains.
        extras = {diagnostics};
    }
    return KDListViewElement::elementWithName(item->name, icon, true, KNCoverArt::coverWithUrl(media->albumArtURL()),
                                              media, kCellClass, command, extras);
}
