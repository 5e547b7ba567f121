#include "sources/network/ftp/KDBrowseFTPLoader.h"

#include "access/dlna/KNContentAnalyzer.h"
#include "access/ftp/KDFTP.h"
#include "access/ftp/KNFTPURL.h"
#include "access/KDCustomServersList.h"
#include "browser/KDRowActions.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/ServerFailure.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QHash>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

// Rows are made while the listing arrives for this many entries at most (a
// video's row takes about 2 KiB); the rows of a longer listing, which may yet
// be given up at its entry limit, are made once it is complete.
constexpr qsizetype kRowsMadeWhileListing = 20000;

// The address of a file of the folder. A name whose bytes are not UTF-8 is
// addressed by those bytes, so the server finds the file it listed.
std::shared_ptr<KNFTPURL> fileURL(const KDACFTPEntry& entry, const QString& uuid,
                                  const KNFTPURL::FolderAddresses& folder)
{
    std::shared_ptr<KNFTPURL> url;
    if (entry.rawName() == entry.name().toUtf8()) {
        url = folder.file(entry.name());
    } else {
        const QByteArray raw = entry.rawName();
        if (raw.contains('\r') || raw.contains('\n') || raw.contains('\0'))
            return nullptr;
        if (auto folderURL = folder.file(QString()))
            url = KNFTPURL::initWithString(folderURL->string() + QString::fromLatin1(raw.toPercentEncoding()));
    }
    if (url)
        url->setServerID(uuid);
    return url;
}

KDMediaInfoPtr fileRecord(qint32 type, const KDACFTPEntry& entry, const std::shared_ptr<KNFTPURL>& url,
                          const QString& uuid, const QString& folder)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(type);
    media->setFilename(entry.name());
    media->setTitle(fileNameDeletingExtension(entry.name()));
    media->setUrl(url);
    media->setLocation(KDMediaLocationFTP);
    media->setServerID(uuid);
    media->setPath(folder);
    return media;
}

KDListViewElementPtr folderRow(const KDACFTPEntry& entry, const QString& uuid, const QString& folder)
{
    const QString path = folder.isEmpty() ? entry.name() : folder + u'/' + entry.name();
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeFolder);
    media->setFilename(entry.name());
    media->setLocation(KDMediaLocationFTP);
    media->setServerID(uuid);
    media->setPath(path);
    return KDListViewElement::elementWithName(entry.name(), QStringLiteral("%icons%/folder.png"), false, nullptr, media,
                                              kCellClass, KDBrowseFTPCommand::commandWithServerUuid(uuid, path),
                                              KDRowActions::present({KDRowActions::addToFavorites()}));
}

KDListViewElementPtr fileRow(const KDACFTPEntry& entry, const QString& uuid, const KNFTPURL::FolderAddresses& addresses,
                             const QString& folder, const KDCommandPtr& downloadAll)
{
    const QString extension = fileNameExtension(entry.name());
    const std::shared_ptr<KNFTPURL> url = fileURL(entry, uuid, addresses);
    KDMediaInfoPtr media;
    QString icon;
    KDCommandPtr command;
    QList<KDCommandPtr> extras;
    if (url && KNMediaFormats::videoExtensionSupported(extension)) {
        media = fileRecord(KDMediaTypeVideo, entry, url, uuid, folder);
        media->setNative(false);
        media->setVideoID(KNVideoID::videoIDWithPath(url->string(), media->title(), entry.size()));
        icon = QStringLiteral("%icons%/video.png");
        command = KDCommand::command<KDVideoPlayerCommand>();
    } else if (url && KNMediaFormats::imageExtensionSupported(extension)) {
        media = fileRecord(KDMediaTypeImage, entry, url, uuid, folder);
        media->setMime(KNContentAnalyzer::imageMimeFromExtension(extension));
        icon = QStringLiteral("%icons%/image.png");
        command = KDCommand::command<KDImagePlayerCommand>();
    } else if (url && KNMediaFormats::musicExtensionSupported(extension)) {
        media = fileRecord(KDMediaTypeMusic, entry, url, uuid, folder);
        media->setNative(false);
        media->setLoadMetadata(true);
        icon = QStringLiteral("%icons%/music.png");
        command = KDCommand::command<KDMusicPlayerCommand>();
        extras = {KDMusicPlayerCommand::playOneCommand(), KDAddToMusicPlayerCommand::addOneCommand(),
                  KDCommand::command<KDAddToMusicPlayerCommand>()};
    } else {
        return KDListViewElement::elementWithName(entry.name(), QStringLiteral("%icons%/file.png"), nullptr,
                                                  kCellClass, nullptr);
    }
    extras << KDRowActions::present({KDRowActions::addToFavorites(), KDRowActions::download(), downloadAll});
    return KDListViewElement::elementWithName(entry.name(), icon, true, nullptr, media, kCellClass, command, extras);
}

} // namespace

// Makes the row of each entry of one folder.
class KDBrowseFTPLoader::RowMaker {
public:
    RowMaker(const QString& serverUuid, const QString& host, const QString& folder)
        : m_uuid(serverUuid)
        , m_folder(folder)
        // "Download All" takes the folder's own name, or the server's host at the top.
        , m_downloadAll(KDRowActions::downloadAll(folder.isEmpty() ? host : folder.mid(folder.lastIndexOf(u'/') + 1)))
        , m_addresses(host, folder)
    {
    }

    // The row of an entry, and whether the entry is a subtitle file.
    struct Made {
        KDListViewElementPtr row;
        bool subtitles = false;
    };

    Made make(const KDACFTPEntry& entry) const
    {
        if (entry.type() == KDFTP::typeFolder)
            return {folderRow(entry, m_uuid, m_folder), false};
        return {fileRow(entry, m_uuid, m_addresses, m_folder, m_downloadAll),
                KNMediaFormats::subtitlesExtensionSupported(fileNameExtension(entry.name()))};
    }

    // The rows of `entries` (sorted); `made` holds what was made already for
    // some of them, by entry, while they were of the type they have now.
    QList<KDListViewElementPtr> rows(const QList<KDACFTPEntryPtr>& entries,
                                     const QHash<const KDACFTPEntry*, Made>& made) const
    {
        QList<KDListViewElementPtr> rows;
        QList<KDMediaInfoPtr> videos;
        QList<KDACFTPEntryPtr> subtitleFiles;
        rows.reserve(entries.size());
        for (const KDACFTPEntryPtr& entry : entries) {
            const auto found = made.constFind(entry.get());
            Made m = found != made.cend() ? *found : make(*entry);
            m.row->setNameSortKey(entry->nameSortKey()); // the row is named by the entry's name
            if (m.row->mediaInfo() && m.row->mediaInfo()->type() == KDMediaTypeVideo)
                videos.append(m.row->mediaInfo());
            if (m.subtitles)
                subtitleFiles.append(entry);
            rows.append(std::move(m.row));
        }

        for (const KDACFTPEntryPtr& entry : std::as_const(subtitleFiles)) {
            std::shared_ptr<KNFTPURL> subtitle;
            for (const KDMediaInfoPtr& video : std::as_const(videos)) {
                if (!KNMediaFormats::video(video->filename(), entry->name()))
                    continue;
                if (!subtitle)
                    subtitle = fileURL(*entry, m_uuid, m_addresses);
                if (!subtitle)
                    break;
                QVector<KNURLPtr> list = video->subtitles();
                list.append(subtitle);
                video->setSubtitles(list);
            }
        }
        return rows;
    }

private:
    QString m_uuid;
    QString m_folder;
    KDCommandPtr m_downloadAll;
    KNFTPURL::FolderAddresses m_addresses;
};

std::shared_ptr<KDBrowseFTPLoader> KDBrowseFTPLoader::loaderWithServerUuid(const QString& serverUuid,
                                                                         const QString& folder)
{
    auto loader = KDPlainLoader::loader<KDBrowseFTPLoader>();
    loader->m_serverUuid = serverUuid;
    loader->m_folder = folder;
    return loader;
}

QList<KDListViewElementPtr> KDBrowseFTPLoader::rowsForEntries(const QList<KDACFTPEntryPtr>& entries,
                                                              const QString& serverUuid, const QString& host,
                                                              const QString& folder)
{
    return RowMaker(serverUuid, host, folder).rows(entries, {});
}

namespace {

// The reason a failed listing shows, when the failure tells it: a refused
// log-on, a server that could not be reached or stopped answering (a
// connection failure after a reply of the server's is not "no answer"), or a
// listing given up at its size or time limit. Null otherwise: the list shows
// its error text alone.
QString failureText(const KNFTPError& error)
{
    if (error.limit == KNFTPError::SizeLimit)
        return foundation::localized("The folder's listing is too long");
    if (error.limit == KNFTPError::TimeLimit)
        return foundation::localized("The listing took too long");
    ServerFailure failure = ServerFailure::Unknown;
    if (error.domain == QLatin1String("KDFTPTransfer")) {
        if (error.code == KNFTPError::LoginDenied)
            failure = ServerFailure::LoginRefused;
        else if (error.code == KNFTPError::TimedOut
                 || (error.code == KNFTPError::Connection && error.responseCode == 0))
            failure = ServerFailure::NoAnswer;
    }
    QString text = serverFailureText(failure);
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

void KDBrowseFTPLoader::start()
{
    updateResult(KDLoaderResultLoading);
    const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(m_serverUuid);
    if (!server) {
        updateResult(KDLoaderResultError);
        return;
    }
    const QString host = server->host();
    const KNFTPCredentials login = KNFTPCredentials::forServer(m_serverUuid);
    const QString uuid = m_serverUuid;
    const QString folder = m_folder;
    // The listing holds the loader weakly, so that leaving the list lets the
    // loader go at once and cancels the listing.
    std::weak_ptr<KDBrowseFTPLoader> weak = std::static_pointer_cast<KDBrowseFTPLoader>(shared_from_this());
    foundation::Dispatch::globalAsync([weak, cancelled = m_cancelled, host, login, uuid, folder] {
        const auto address = KNFTPURL::initWithHost(host, QString(), QString(), folder, QString());
        std::optional<QList<KDACFTPEntryPtr>> entries;
        KNFTPError error;
        // The rows are made while the rest of the listing is still coming,
        // except for links (whether one is a folder is known only after it)
        // and for the entries past kRowsMadeWhileListing.
        const RowMaker maker(uuid, host, folder);
        QHash<const KDACFTPEntry*, RowMaker::Made> made;
        if (address)
            entries = KDFTP::list(address->url(), login, &error, cancelled.get(), [&](const KDACFTPEntryPtr& entry) {
                if (entry->type() != KDFTP::typeLink && made.size() < kRowsMadeWhileListing)
                    made.insert(entry.get(), maker.make(*entry));
            });
        std::shared_ptr<KDBrowseFTPLoader> self = weak.lock();
        if (!self)
            return;
        if (entries) {
            self->addItems(maker.rows(*entries, made));
            self->updateResult(KDLoaderResultDone);
        } else {
            self->updateResult(KDLoaderResultError, failureText(error));
        }
        // The loader is let go on the main thread, where it was made.
        foundation::Dispatch::mainAsync([self = std::move(self)] {});
    });
}

KDBrowseFTPLoader::~KDBrowseFTPLoader()
{
    *m_cancelled = true;
}
