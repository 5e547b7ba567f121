/*
 * Lists one SMB folder and turns its entries into rows with commands that fit their kind. start
 * hands the work to a KNSMB3Browser, whose callback runs processFiles on a pool thread; that
 * builds the rows, attaches subtitles and reports the result. The address, login and server fields
 * are set in loaderWithUrl before start, and processFiles only reads them. Delete commands carry
 * this loader's uuid, and their notification brings control back to smbFileDeleted, which replaces
 * the loader with a new one.
 */
#include "sources/network/smb/KDBrowseSMBLoader.h"

#include "access/dlna/KNContentAnalyzer.h"
#include "access/smb/KNSMBURL.h"
#include "browser/KDRowActions.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "sources/network/ServerFailure.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "sources/network/smb/KDDeleteSMBCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QUuid>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

} // namespace

// The uuid is new for each loader, so two lists of the same folder can tell their delete
// notifications apart.
KDBrowseSMBLoader::KDBrowseSMBLoader()
    : m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    // The handler captures a bare this, so the registration must not outlive the loader. The last
    // argument is the key by which the destructor removes it.
    foundation::NotificationCenter::defaultCenter().addObserver(
        fileDeletedNotification(), nullptr,
        [this](const foundation::Notification& notification) { smbFileDeleted(notification.value.toString()); },
        this);
}

KDBrowseSMBLoader::~KDBrowseSMBLoader()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

QString KDBrowseSMBLoader::fileDeletedNotification()
{
    return QStringLiteral("KDSMBFileDeletedNotification");
}

std::shared_ptr<KDBrowseSMBLoader> KDBrowseSMBLoader::loaderWithUrl(const QUrl& url, const QString& user,
                                                                   const QString& password, qint32 location,
                                                                   const QString& serverId,
                                                                   qint64 numberOfPathComponentsInHost)
{
    auto loader = KDPlainLoader::loader<KDBrowseSMBLoader>();
    loader->m_url = url;
    loader->m_user = user;
    loader->m_password = password;
    loader->m_location = location;
    loader->m_serverId = serverId;
    loader->m_numberOfPathComponentsInHost = numberOfPathComponentsInHost;
    return loader;
}

void KDBrowseSMBLoader::start()
{
    // Set before the browser exists, because its callback runs on another thread and could
    // otherwise have its final result overwritten by "loading".
    updateResult(KDLoaderResultLoading);
    // The rows are made on the pool thread that listed the folder, as many as
    // it holds; the list gets them, and the result, on the main thread.
    std::weak_ptr<KDBrowseSMBLoader> weak = std::static_pointer_cast<KDBrowseSMBLoader>(shared_from_this());
    // The loader owns the browser, so a strong pointer in the callback would let the two keep each
    // other alive. If the list has dropped the loader meanwhile, lock gives null and the listing
    // is ignored.
    m_browser = KNSMB3Browser::initWithUrl(
        m_url, m_user, m_password,
        [weak](const QList<KNSMB3ItemPtr>& items, bool finished, int error) {
            std::shared_ptr<KDBrowseSMBLoader> self = weak.lock();
            if (!self)
                return;
            self->processFiles(items, finished, error);
            // The loader is let go on the main thread, where it was made.
            foundation::Dispatch::mainAsync([self = std::move(self)] {});
        },
        KNSMB3Browser::CompletionThread::Pool);
    // No browser means no callback will come, so the error state has to be set here.
    if (!m_browser)
        updateResult(KDLoaderResultError);
}

// Example with 1 host component: "/public/films/a.mkv" splits into "public", "films" and "a.mkv",
// and the result is "films/a.mkv". A path with no more parts than the host field, such as
// "/public", comes back unchanged, with its leading "/".
QString KDBrowseSMBLoader::pathFromString(const QString& string) const
{
    if (m_numberOfPathComponentsInHost <= 0)
        return string;
    const QStringList components = string.split(u'/', Qt::SkipEmptyParts);
    if (components.size() <= m_numberOfPathComponentsInHost)
        return string;
    return components.mid(m_numberOfPathComponentsInHost).join(u'/');
}

void KDBrowseSMBLoader::processFiles(const QList<KNSMB3ItemPtr>& items, bool finished, int error)
{
    const QStringList folderParts = m_url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    // Names the group for "download all": the last path part, or the host when the share list is
    // shown and the path has no parts.
    const QString folderName = folderParts.isEmpty() ? m_url.host() : folderParts.last();

    // Joins an entry's address with the loader's login, so that the delete command can take the
    // log-on from it later. Entries for which no address can be formed get no row.
    const auto entryURL = [this](const KNSMB3Item& item) { return KNSMBURL::initWithUrl(item.url(), m_user, m_password); };

    QList<KDListViewElementPtr> rows;
    for (const KNSMB3ItemPtr& item : items) {
        const std::shared_ptr<KNSMBURL> url = entryURL(*item);
        if (!url)
            continue;
        const QString title = item->title();
        const QString path = pathFromString(item->url().path(QUrl::FullyDecoded));
        const auto deleteCommand = KDDeleteSMBCommand::commandWithUrl(url, title, m_uuid);
        if (item->isFolder()) {
            auto media = std::make_shared<KDMediaInfo>();
            media->setType(KDMediaTypeFolder);
            media->setFilename(title);
            media->setLocation(m_location);
            media->setServerID(m_serverId);
            media->setPath(path);
            // The folder's own command gets the same location, server id and component count, so
            // record paths further down are shortened by the same prefix.
            rows.append(KDListViewElement::elementWithName(
                title, QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
                KDBrowseSMBCommand::commandWithUrl(item->url(), m_user, m_password, m_location, m_serverId,
                                                   m_numberOfPathComponentsInHost),
                KDRowActions::present({KDRowActions::addToFavorites()}) << deleteCommand));
            continue;
        }
        const QString extension = fileNameExtension(title);
        auto media = std::make_shared<KDMediaInfo>();
        media->setFilename(title);
        media->setTitle(fileNameDeletingExtension(title));
        media->setUrl(url);
        media->setLocation(m_location);
        media->setServerID(m_serverId);
        media->setPath(path);
        QString icon;
        KDCommandPtr command;
        QList<KDCommandPtr> extras;
        // The first matching test wins, so the order matters for an extension that more than one
        // of them accepts.
        if (KNMediaFormats::videoExtensionSupported(extension)) {
            media->setType(KDMediaTypeVideo);
            media->setNative(false);
            // The id is made from the address and the title, so setTitle must have run before
            // this.
            media->setVideoID(KNVideoID::videoIDWithPath(url->string(), media->title(), 0));
            icon = QStringLiteral("%icons%/video.png");
            command = KDCommand::command<KDVideoPlayerCommand>();
            extras = {KDCommand::command<KDVideoPlayerShuffleCommand>()};
        } else if (KNMediaFormats::imageExtensionSupported(extension)) {
            media->setType(KDMediaTypeImage);
            media->setMime(KNContentAnalyzer::imageMimeFromExtension(extension));
            icon = QStringLiteral("%icons%/image.png");
            command = KDCommand::command<KDImagePlayerCommand>();
        } else if (KNMediaFormats::musicExtensionSupported(extension)) {
            media->setType(KDMediaTypeMusic);
            media->setNative(false);
            media->setLoadMetadata(true);
            icon = QStringLiteral("%icons%/music.png");
            command = KDCommand::command<KDMusicPlayerCommand>();
            extras = {KDMusicPlayerCommand::playOneCommand(), KDAddToMusicPlayerCommand::addOneCommand(),
                      KDCommand::command<KDAddToMusicPlayerCommand>()};
        } else {
            // The row has no media info, so code that goes through the rows must expect null, as
            // the subtitle pass below does. Its delete command then treats the entry as a file.
            rows.append(KDListViewElement::elementWithName(title, QStringLiteral("%icons%/file.png"), false, nullptr,
                                                           nullptr, kCellClass, nullptr, {deleteCommand}));
            continue;
        }
        extras << KDRowActions::present({KDRowActions::addToFavorites(), KDRowActions::download(),
                                         KDRowActions::downloadAll(folderName)})
               << deleteCommand;
        rows.append(KDListViewElement::elementWithName(title, icon, true, nullptr, media, kCellClass, command, extras));
    }

    // Subtitles go with every video whose name they match, and keep their row.
    for (const KNSMB3ItemPtr& item : items) {
        if (item->isFolder() || !KNMediaFormats::subtitlesExtensionSupported(fileNameExtension(item->title())))
            continue;
        for (const KDListViewElementPtr& row : std::as_const(rows)) {
            const KDMediaInfoPtr media = row->mediaInfo();
            if (!media || media->type() != KDMediaTypeVideo
                || !KNMediaFormats::video(media->filename(), item->title()))
                continue;
            if (auto subtitle = entryURL(*item)) {
                // The list is fetched, extended and set again, so subtitles attached earlier are
                // kept.
                QVector<KNURLPtr> list = media->subtitles();
                list.append(subtitle);
                media->setSubtitles(list);
            }
        }
    }

    // Rows go out before the result, also when the listing failed after delivering some entries.
    // An empty folder that was read to its end adds nothing and is still done.
    if (!rows.isEmpty())
        addItems(rows);
    if (finished) {
        updateResult(KDLoaderResultDone);
        return;
    }
    // The reason goes after the text, as a failed download's does after its name.
    QString text = foundation::localized("The folder could not be opened");
    const QString reason = serverFailureText(serverFailureFromErrno(error));
    // Both values go into one arg call, so a "%2" inside the first text is not taken for a
    // placeholder.
    if (!reason.isEmpty())
        text = QStringLiteral("%1: %2").arg(text, reason);
    updateResult(KDLoaderResultError, text);
}

void KDBrowseSMBLoader::smbFileDeleted(const QString& loaderUUID)
{
    // The notification reaches the other living SMB loaders too; only the one whose row was
    // deleted may reload.
    if (loaderUUID != m_uuid)
        return;
    // The new loader has its own uuid, so the delete commands of its rows report to it and no
    // longer to this one.
    reinitWithLoader(loaderWithUrl(m_url, m_user, m_password, m_location, m_serverId, m_numberOfPathComponentsInHost));
}
