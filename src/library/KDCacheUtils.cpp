/*
 * Turns media records into list rows suited to the place each record comes from.
 * listViewElementForMedia() picks a builder by location; the builder prepares the record,
 * describes its peculiarities in a Source and hands both to makeRow(), which chooses icon, cover
 * and command by media type. The SMB and FTP builders write into the record itself, rebuilding the
 * address and, for a video, its identity and subtitles from the server data held now. The DLNA
 * builder leaves the record alone and replaces the finished row instead. A null record gives a
 * null row throughout.
 */
#include "library/KDCacheUtils.h"

#include "access/ftp/KNFTPURL.h"
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMBLoginStore.h"
#include "access/smb/KNSMBURL.h"
#include "library/KDCheckedDLNAPlayCommand.h"
#include "library/KDFixDLNAFavoritesAliasCommand.h"
#include "library/KDFolderBrowsers.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNVideoID.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <algorithm>
#include <functional>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");
const QString kFolderIcon = QStringLiteral("%icons%/folder.png");
const QString kFolderSmallIcon = QStringLiteral("%icons%/folderSmall.png");

// These are the same three types playCommandForType() has a command for. A type added here but not
// there would get a playable row with a null command.
bool isPlayable(qint32 type)
{
    return type == KDMediaTypeMusic || type == KDMediaTypeImage || type == KDMediaTypeVideo;
}

// Called for playable types, so the default case stands for video; a new playable type would show
// the video image until it gets a case of its own.
QString playableIcon(qint32 type)
{
    switch (type) {
    case KDMediaTypeMusic:
        return QStringLiteral("%icons%/music.png");
    case KDMediaTypeImage:
        return QStringLiteral("%icons%/image.png");
    default:
        return QStringLiteral("%icons%/video.png");
    }
}

// Null when the record has no art address, which makeRow() passes on as a row without a cover.
KNCoverArtPtr albumArt(const KDMediaInfo& media)
{
    return media.albumArtURL() ? KNCoverArt::coverWithUrl(media.albumArtURL()) : nullptr;
}

KNCoverArtPtr folderCover(const KDMediaInfo& media)
{
    return media.albumArtURL() ? KNCoverArt::coverWithUrl(media.albumArtURL(), kFolderSmallIcon) : nullptr;
}

// The command browsing a folder record: the folder is the record's path.
KDCommandPtr folderOfRecord(const KDMediaInfo& media)
{
    return KDFolderBrowsers::commandForFolder(media, media.path());
}

// How one source turns its records into rows. The row shape is the same for
// every source; what differs is the cover, the folder command and the icon of
// a record of no known type.
struct Source {
    bool unknownIsFile = true;                                   // "file.png", else "unknown.png"
    std::function<KNCoverArtPtr(const KDMediaInfo&)> playCover;  // none: no cover
    std::function<KNCoverArtPtr(const KDMediaInfo&)> folderCover; // none: no cover
    // makeRow() calls this one without testing it, unlike the two covers above, so it needs a
    // default and must not be set empty.
    std::function<KDCommandPtr(const KDMediaInfo&)> folderCommand = folderOfRecord; // the location's browser
};

// Playable records get a play command, folders the source's folder command, and other types a row
// with no command of its own. The extra commands are attached in all three cases.
KDListViewElementPtr makeRow(const KDMediaInfoPtr& media, bool playOne, const QList<KDCommandPtr>& extraCommands,
                             const Source& source)
{
    if (!media)
        return nullptr;
    const qint32 type = media->type();
    if (isPlayable(type)) {
        return KDListViewElement::elementWithName(media->filename(), playableIcon(type), true,
                                                  source.playCover ? source.playCover(*media) : nullptr, media,
                                                  kCellClass, KDCacheUtils::playCommandForType(type, playOne),
                                                  extraCommands);
    }
    if (type == KDMediaTypeFolder) {
        return KDListViewElement::elementWithName(media->filename(), kFolderIcon, false,
                                                  source.folderCover ? source.folderCover(*media) : nullptr, media,
                                                  kCellClass, source.folderCommand(*media), extraCommands);
    }
    return KDListViewElement::elementWithName(
        media->filename(), source.unknownIsFile ? QStringLiteral("%icons%/file.png") : QStringLiteral("%icons%/unknown.png"),
        false, nullptr, media, kCellClass, nullptr, extraCommands);
}

// Asks for tags to be loaded for music and leaves other types untouched, so callers need not test
// the type. The flag is set on the caller's record, not on a copy.
void markForTags(KDMediaInfo& media)
{
    if (media.type() == KDMediaTypeMusic)
        media.setLoadMetadata(true);
}

// The video identity of a rebuilt address: the credential-free string of the
// same file, with the name identity the record had. When no address can be
// made (the server is gone) the identity stays, and with it the played place.
void rebuildVideoID(KDMediaInfo& media, const KNURLPtr& bare)
{
    if (!bare)
        return;
    // Fetched before setVideoID() replaces the identity that holds it; a record without an
    // identity passes on null.
    const KNNameIDPtr nameID = media.videoID() ? media.videoID()->nameID() : nullptr;
    media.setVideoID(KNVideoID::videoIDWithPath(bare->string(), nameID));
}

// Replaces the stored subtitles by those of class U rebuilt with `make` (the
// path of the stored address); others are dropped. No subtitles: untouched.
template <class U>
void rebuildSubtitles(KDMediaInfo& media, const std::function<KNURLPtr(const QString& file)>& make)
{
    const QVector<KNURLPtr> stored = media.subtitles();
    if (stored.isEmpty())
        return;
    QVector<KNURLPtr> rebuilt;
    for (const KNURLPtr& subtitle : stored) {
        const auto typed = std::dynamic_pointer_cast<U>(subtitle);
        if (!typed)
            continue;
        // The path is handed over decoded, so a stored a%20b.srt reaches `make` as a b.srt. An
        // address that cannot be made is left out, and if none survives the record ends with an
        // empty list.
        if (KNURLPtr url = make(typed->url().path(QUrl::FullyDecoded)))
            rebuilt.append(url);
    }
    media.setSubtitles(rebuilt);
}

// A subtitle's stored address already holds the whole path on its server,
// including the share or folder a manual server's host field may name, so it
// is rebuilt on the bare host and port.
QString bareHost(const QString& host)
{
    // For the host nas/films a stored subtitle path /films/a.srt is joined to nas; with the full
    // host the films part would come twice. A port stays, as nas:445/films gives nas:445, and a
    // host without a slash is returned unchanged.
    const qsizetype slash = host.indexOf(u'/');
    return slash < 0 ? host : host.left(slash);
}

} // namespace

// playOne selects the command's playOneCommand() variant over the ordinary one. Types other than
// these three give null, which callers must expect. The conversions to KDCommandPtr give both arms
// of the conditional the same type.
KDCommandPtr KDCacheUtils::playCommandForType(qint32 type, bool playOne)
{
    switch (type) {
    case KDMediaTypeMusic:
        return playOne ? KDCommandPtr(KDMusicPlayerCommand::playOneCommand())
                       : KDCommandPtr(KDCommand::command<KDMusicPlayerCommand>());
    case KDMediaTypeImage:
        return playOne ? KDCommandPtr(KDImagePlayerCommand::playOneCommand())
                       : KDCommandPtr(KDCommand::command<KDImagePlayerCommand>());
    case KDMediaTypeVideo:
        return playOne ? KDCommandPtr(KDVideoPlayerCommand::playOneCommand())
                       : KDCommandPtr(KDCommand::command<KDVideoPlayerCommand>());
    default:
        return nullptr;
    }
}

KDListViewElementPtr KDCacheUtils::listViewElementForLocalMedia(const KDMediaInfoPtr& media, bool playOne,
                                                                const QList<KDCommandPtr>& extraCommands)
{
    // Apart from the icon for unknown types the defaults hold: no covers, and folders browsed by
    // their path. The record's address is used as it was stored.
    Source source;
    source.unknownIsFile = false;
    return makeRow(media, playOne, extraCommands, source);
}

KDListViewElementPtr KDCacheUtils::listViewElementForITunesMedia(const KDMediaInfoPtr& media, bool playOne,
                                                                 const QList<KDCommandPtr>& extraCommands)
{
    Source source;
    source.unknownIsFile = false;
    // Playable rows show the plain album art, while folder rows use the variant that also hands
    // the small folder image to the cover.
    source.playCover = albumArt;
    source.folderCover = folderCover;
    return makeRow(media, playOne, extraCommands, source);
}

KDListViewElementPtr KDCacheUtils::listViewElementForDLNAMedia(const KDMediaInfoPtr& media, bool playOne,
                                                               const QList<KDCommandPtr>& extraCommands)
{
    Source source;
    source.unknownIsFile = false;
    source.playCover = albumArt;
    source.folderCover = folderCover;
    // Built first in the common way, because the two replacements below take over its name, icon
    // and cover, and the second wraps its command. Folder and unknown rows pass through unchanged.
    KDListViewElementPtr row = makeRow(media, playOne, extraCommands, source);
    if (row && media && isPlayable(media->type()) && !media->url()) {
        // Without an address there is nothing to play: the row is shown, but
        // offers nothing until the favourite is repaired.
        return KDListViewElement::elementWithName(row->name(), row->icon(), true, row->coverArt(), media, kCellClass,
                                                  nullptr, {});
    }
    if (row && media && isPlayable(media->type()) && row->command()) {
        // The stored address may name another item since the server
        // renumbered: the server confirms the item before it plays. A
        // favourite's row offers the repair, and its alerts point to it.
        const bool fixAlias = std::any_of(extraCommands.begin(), extraCommands.end(), [](const KDCommandPtr& c) {
            return std::dynamic_pointer_cast<KDFixDLNAFavoritesAliasCommand>(c) != nullptr;
        });
        return KDListViewElement::elementWithName(row->name(), row->icon(), true, row->coverArt(), media, kCellClass,
                                                  KDCheckedDLNAPlayCommand::commandWithCommand(row->command(), fixAlias),
                                                  extraCommands);
    }
    return row;
}

// Finds the folder to combine with the file name, since a record's path may or may not already end
// in that name. With the name a.mkv, share/films/a.mkv gives share/films, share/films stays as it
// is, and a.mkv alone gives an empty folder. Without this step the name could appear twice in the
// rebuilt address.
QString KDCacheUtils::smbFolderOfRecord(const KDMediaInfo& media)
{
    const QString path = media.path();
    if (media.type() == KDMediaTypeFolder || media.filename().isEmpty())
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    // With no slash the index is -1, so mid(0) compares the whole path. The comparison is
    // case-sensitive: a path ending in A.MKV is not shortened for a.mkv.
    if (path.mid(slash + 1) != media.filename())
        return path;
    return slash < 0 ? QString() : path.left(slash);
}

// The meaning of serverID depends on the location. For a manual server it is the key into the
// custom servers list, which supplies host, user and password; otherwise it is the host itself,
// and the login store is asked by that host.
KDCacheUtils::SMBLogin KDCacheUtils::smbLoginForRecord(const KDMediaInfo& media)
{
    SMBLogin login;
    if (media.location() == KDMediaLocationSMBManual) {
        if (const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(media.serverID())) {
            login.host = server->host();
            login.user = server->user();
            login.password = server->password();
        }
        // A manual server no longer in the list leaves host, user and password empty.
        return login;
    }
    login.host = media.serverID();
    login.user = KNSMBLoginStore::userForHost(login.host);
    login.password = KNSMBLoginStore::passwordForHost(login.host);
    return login;
}

KDListViewElementPtr KDCacheUtils::listViewElementForSMBMedia(const KDMediaInfoPtr& media, bool playOne,
                                                              const QList<KDCommandPtr>& extraCommands)
{
    if (!media)
        return nullptr;
    const SMBLogin login = smbLoginForRecord(*media);
    if (isPlayable(media->type())) {
        markForTags(*media);
        const QString folder = smbFolderOfRecord(*media);
        // Overwrites the stored address on each call, so a host or login changed since the record
        // was saved takes effect the next time its row is built.
        media->setUrl(KNSMBURL::initWithHost(login.host, login.user, login.password, folder, media->filename()));
        if (media->type() == KDMediaTypeVideo) {
            // Same folder and file as the address above but with user and password empty, so a
            // changed login does not change the identity.
            rebuildVideoID(*media, KNSMBURL::initWithHost(login.host, QString(), QString(), folder, media->filename()));
            rebuildSubtitles<KNSMBURL>(*media, [&login](const QString& file) -> KNURLPtr {
                // The folder is left empty because `file` is already the complete path on the
                // server.
                return KNSMBURL::initWithHost(bareHost(login.host), login.user, login.password, QString(), file);
            });
        }
    }
    Source source;
    return makeRow(media, playOne, extraCommands, source);
}

KDListViewElementPtr KDCacheUtils::listViewElementForFTPMedia(const KDMediaInfoPtr& media, bool playOne,
                                                              const QList<KDCommandPtr>& extraCommands)
{
    if (!media)
        return nullptr;
    if (isPlayable(media->type())) {
        markForTags(*media);
        // Looked up afresh for each playable record; if the server has been removed, the three
        // strings below stay empty.
        const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(media->serverID());
        const QString host = server ? server->host() : QString();
        const QString user = server ? server->user() : QString();
        const QString password = server ? server->password() : QString();
        // The login itself is looked up from the server when the address is
        // made playable; the address only names its server.
        const auto ftpURL = [&media](std::shared_ptr<KNFTPURL> url) -> KNURLPtr {
            // Applied to the video's address and to its subtitles alike, so both can find their
            // login later. A null address passes through as null.
            if (url)
                url->setServerID(media->serverID());
            return url;
        };
        // The path goes in as the folder just as it stands; unlike the SMB builder, this one does
        // not look for a file name at its end.
        media->setUrl(ftpURL(KNFTPURL::initWithHost(host, user, password, media->path(), media->filename())));
        if (media->type() == KDMediaTypeVideo) {
            // Needs no server ID, because rebuildVideoID() takes nothing but the string from this
            // address.
            rebuildVideoID(*media, KNFTPURL::initWithHost(host, QString(), QString(), media->path(), media->filename()));
            rebuildSubtitles<KNFTPURL>(*media, [&](const QString& file) {
                return ftpURL(KNFTPURL::initWithHost(bareHost(host), user, password, QString(), file));
            });
        }
    }
    Source source;
    return makeRow(media, playOne, extraCommands, source);
}

KDListViewElementPtr KDCacheUtils::listViewElementForDropboxMedia(const KDMediaInfoPtr& media, bool playOne,
                                                                  const QList<KDCommandPtr>& extraCommands)
{
    if (media)
        markForTags(*media);
    Source source;
    // Music rows get no cover even when the record has an art address; images and videos show
    // theirs. Folder rows have none either, as folderCover is left unset.
    source.playCover = [](const KDMediaInfo& m) { return m.type() == KDMediaTypeMusic ? nullptr : albumArt(m); };
    return makeRow(media, playOne, extraCommands, source);
}

KDListViewElementPtr KDCacheUtils::listViewElementForGoogleDriveMedia(const KDMediaInfoPtr& media, bool playOne,
                                                                      const QList<KDCommandPtr>& extraCommands)
{
    if (media)
        markForTags(*media);
    Source source;
    // Music keeps its art here, unlike in the Dropbox builder; folder rows go without a cover.
    source.playCover = albumArt;
    return makeRow(media, playOne, extraCommands, source);
}

KDListViewElementPtr KDCacheUtils::listViewElementForOneDriveMedia(const KDMediaInfoPtr& media, bool playOne,
                                                                   const QList<KDCommandPtr>& extraCommands)
{
    if (media)
        markForTags(*media);
    // The same choices as for Google Drive: art on playable rows, none on folders, and the stored
    // address left as it is.
    Source source;
    source.playCover = albumArt;
    return makeRow(media, playOne, extraCommands, source);
}

// The entry point for records of mixed origin. Besides a null record, a location without a case
// here gives null, so callers must be ready to skip a row. A new location needs its own case and
// builder.
KDListViewElementPtr KDCacheUtils::listViewElementForMedia(const KDMediaInfoPtr& media, bool playOne,
                                                           const QList<KDCommandPtr>& extraCommands)
{
    if (!media)
        return nullptr;
    switch (media->location()) {
    case KDMediaLocationDocuments:
        return listViewElementForLocalMedia(media, playOne, extraCommands);
    case KDMediaLocationLibrary:
        return listViewElementForITunesMedia(media, playOne, extraCommands);
    case KDMediaLocationDLNA:
        return listViewElementForDLNAMedia(media, playOne, extraCommands);
    // Both kinds share one builder; smbLoginForRecord() tells them apart by the record's location.
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
        return listViewElementForSMBMedia(media, playOne, extraCommands);
    case KDMediaLocationFTP:
        return listViewElementForFTPMedia(media, playOne, extraCommands);
    case KDMediaLocationDropbox:
        return listViewElementForDropboxMedia(media, playOne, extraCommands);
    case KDMediaLocationGoogleDrive:
        return listViewElementForGoogleDriveMedia(media, playOne, extraCommands);
    case KDMediaLocationOneDrive:
        return listViewElementForOneDriveMedia(media, playOne, extraCommands);
    default:
        return nullptr;
    }
}
