/*
 * Turns the favourites store into the sections of a grouped list. getItems() fetches one group of
 * favourites per location and server, makes a row from each record with the KDCacheUtils function
 * for that location, and puts a header over the rows. Cloud and manual server headers are looked
 * up from the saved server ID, with fallbacks for accounts that are no longer found. The
 * constructor's observer ties the store to the list: a change calls notifyUpdated(), which passes
 * it to the base class through sectionsUpdated().
 */
#include "library/KDFavoritesLoader.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/KDCustomServersList.h"
#include "browser/KDGroupedResult.h"
#include "browser/KDRowDetails.h"
#include "library/KDCacheUtils.h"
#include "library/KDFavoritesMoveBackwardCommand.h"
#include "library/KDFavoritesMoveForwardCommand.h"
#include "library/KDFixDLNAFavoritesAliasCommand.h"
#include "library/KDRemoveFromFavoritesCommand.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/NSStringAdditions.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

const QString kHeaderClass = QStringLiteral("KDFavoritesHeader");
const QString kServerIcon = QStringLiteral("%icons%/server.png");

using RowMaker = KDListViewElementPtr (*)(const KDMediaInfoPtr&, bool, const QList<KDCommandPtr>&);

KDLoaderHeaderPtr header(const QString& title, const QString& details, const QString& icon)
{
    return KDLoaderHeader::headerWithTitle(title, details, icon, kHeaderClass);
}

// Rows of one group, each with the move commands of its place in the group.
QList<KDListViewElementPtr> rowsOfGroup(const QList<KDMediaInfoPtr>& group, RowMaker make, bool isDLNA)
{
    QList<KDListViewElementPtr> rows;
    // The index and count are those of the stored group, even when make() gives no row and the
    // record is skipped. In a group of three, row 0 can move forward, row 1 both ways and row 2
    // backward.
    for (qsizetype i = 0; i < group.size(); ++i) {
        if (KDListViewElementPtr row = make(group[i], false,
                                            KDFavoritesLoader::extraCommandsForIndex(quint64(i), quint64(group.size()),
                                                                                     isDLNA)))
            rows.append(row);
    }
    return rows;
}

// Title and details of a manual SMB or FTP server's section.
KDLoaderHeaderPtr manualServerHeader(const QString& uuid, const QString& kind)
{
    const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(uuid);
    const QString host = server ? server->host() : QString();
    // A named server has its host in the details line; without a name the host becomes the title,
    // so the details show the kind alone.
    if (server && !server->name().isEmpty())
        return header(server->name(), KDRowDetails::kindDetails(kind, host), kServerIcon);
    return header(host, kind, kServerIcon);
}

// Picks the best title at hand: the account's name, else its email, else its token uid. An account
// the manager does not know is titled with the saved uid.
KDLoaderHeaderPtr dropboxHeader(const QString& tokenUid)
{
    const QString kind = foundation::localized("Dropbox");
    const KDDropboxServerPtr account = KNDropboxManager::shared().getServerWithTokenUid(tokenUid);
    if (!account)
        return header(tokenUid, kind, kServerIcon);
    if (!account->name().isEmpty()) {
        return header(account->name(),
                      account->email().isEmpty() ? kind : KDRowDetails::kindDetails(kind, account->email()),
                      kServerIcon);
    }
    // The email is already the title here, so the details name only the kind and do not show it
    // twice.
    return header(!account->email().isEmpty() ? account->email() : account->tokenUid(), kind, kServerIcon);
}

// A template because the Google Drive and OneDrive managers return different account types; it
// needs only a null test, name() and details(). An account that is not found is titled with its
// saved ID.
template <class Account>
KDLoaderHeaderPtr cloudHeader(const Account& account, const QString& id, const QString& kind)
{
    if (!account)
        return header(id, kind, kServerIcon);
    return header(account->name(),
                  account->details().isEmpty() ? kind : KDRowDetails::kindDetails(kind, account->details()),
                  kServerIcon);
}

// What serverID means depends on the location: the title itself for DLNA, a host for discovered
// SMB, a uuid for manual SMB and FTP, an account ID for the clouds. The default branch is
// OneDrive, so a location added to the loop in getItems() needs its own case here.
KDLoaderHeaderPtr serverHeader(qint32 location, const QString& serverID)
{
    switch (location) {
    case KDMediaLocationDLNA:
        return header(serverID, foundation::localized("DLNA"), QStringLiteral("%dlna%") + serverID);
    case KDMediaLocationSMBHost:
        return header(QStringLiteral("%host%") + serverID, QString(), kServerIcon);
    case KDMediaLocationSMBManual:
        return manualServerHeader(serverID, foundation::localized("SMB"));
    case KDMediaLocationFTP:
        return manualServerHeader(serverID, foundation::localized("FTP"));
    case KDMediaLocationDropbox:
        return dropboxHeader(serverID);
    case KDMediaLocationGoogleDrive:
        return cloudHeader(KNGoogleDriveManager::shared().serverWithId(serverID), serverID,
                           foundation::localized("Google\u00a0Drive"));
    default:
        return cloudHeader(KDOneDriveManager::shared().serverWithIdentifier(serverID), serverID,
                           foundation::localized("OneDrive"));
    }
}

// Must cover the same locations as serverHeader() and the loop in getItems(); whatever has no case
// of its own gets OneDrive rows.
RowMaker rowMakerForLocation(qint32 location)
{
    switch (location) {
    case KDMediaLocationDLNA:
        return &KDCacheUtils::listViewElementForDLNAMedia;
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
        return &KDCacheUtils::listViewElementForSMBMedia;
    case KDMediaLocationFTP:
        return &KDCacheUtils::listViewElementForFTPMedia;
    case KDMediaLocationDropbox:
        return &KDCacheUtils::listViewElementForDropboxMedia;
    case KDMediaLocationGoogleDrive:
        return &KDCacheUtils::listViewElementForGoogleDriveMedia;
    default:
        return &KDCacheUtils::listViewElementForOneDriveMedia;
    }
}

// Splits the shared library location in two. An image counts as Photos whatever its path, a folder
// or video only when its path starts with exactly "Photos", and other types do not. A folder
// "Photos/Trip" goes to Photos, a folder "Albums/Trip" to the music library.
bool isPhotosRecord(const KDMediaInfo& media)
{
    if (media.type() == KDMediaTypeImage)
        return true;
    return (media.type() == KDMediaTypeFolder || media.type() == KDMediaTypeVideo)
        && media.path().startsWith(QLatin1String("Photos"));
}

} // namespace

KDFavoritesLoader::KDFavoritesLoader()
{
    // The last argument registers this object as the key under which the destructor removes the
    // observer again.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDFavorites::favoritesChangedNotification(), nullptr,
        [this](const foundation::Notification&) { notifyUpdated(); }, this);
}

KDFavoritesLoader::~KDFavoritesLoader()
{
    // The observer's lambda holds a plain pointer to this loader, so a notification after
    // destruction would call into freed memory if it stayed registered.
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void KDFavoritesLoader::notifyUpdated()
{
    sectionsUpdated();
}

QList<KDCommandPtr> KDFavoritesLoader::extraCommandsForIndex(quint64 index, quint64 count, bool isDLNA)
{
    QList<KDCommandPtr> commands;
    if (index != 0)
        commands.append(KDCommand::command<KDFavoritesMoveBackwardCommand>());
    // Written as index + 1 < count because the numbers are unsigned: count - 1 would wrap round
    // for a count of 0. A lone favourite (index 0, count 1) gets neither move command.
    if (index + 1 < count)
        commands.append(KDCommand::command<KDFavoritesMoveForwardCommand>());
    if (isDLNA)
        commands.append(KDCommand::command<KDFixDLNAFavoritesAliasCommand>());
    commands.append(KDCommand::command<KDRemoveFromFavoritesCommand>());
    return commands;
}

KDGroupedResultPtr KDFavoritesLoader::getItems()
{
    const KDFavorites& store = KDFavorites::shared();
    QList<KDLoaderSectionPtr> sections;

    // The music library and Photos share one location; each row's move
    // commands follow its place among all of that location's favourites.
    const QList<KDMediaInfoPtr> library = store.favoritesForServer(QString(), KDMediaLocationLibrary);
    QList<KDListViewElementPtr> songs;
    QList<KDListViewElementPtr> photos;
    for (qsizetype i = 0; i < library.size(); ++i) {
        const KDMediaInfoPtr& media = library[i];
        // With a song, a photo and another song stored in that order, the photo gets both move
        // commands although it is the only row of its section.
        KDListViewElementPtr row = KDCacheUtils::listViewElementForITunesMedia(
            media, false, extraCommandsForIndex(quint64(i), quint64(library.size()), false));
        if (!row)
            continue;
        (isPhotosRecord(*media) ? photos : songs).append(row);
    }
    if (!songs.isEmpty()) {
        sections.append(KDLoaderSection::sectionWithHeader(
            header(stringWithRoundBrackets(foundation::localized("Library")), QString(),
                   QStringLiteral("%icons%/iTunes.png")),
            songs));
    }
    if (!photos.isEmpty()) {
        sections.append(KDLoaderSection::sectionWithHeader(
            header(foundation::localized("Photos"), QString(), QStringLiteral("%icons%/iPhoto.png")), photos));
    }

    // Documents have no server, so the whole location is one group under the empty server ID.
    const QList<KDListViewElementPtr> documents = rowsOfGroup(
        store.favoritesForServer(QString(), KDMediaLocationDocuments), &KDCacheUtils::listViewElementForLocalMedia, false);
    if (!documents.isEmpty()) {
        sections.append(KDLoaderSection::sectionWithHeader(
            header(foundation::localized("Documents"), QString(), QStringLiteral("%icons%/folder.png")), documents));
    }

    // The order of this list is the order of the sections on the screen.
    for (const qint32 location : {KDMediaLocationDLNA, KDMediaLocationSMBHost, KDMediaLocationSMBManual,
                                  KDMediaLocationFTP, KDMediaLocationDropbox, KDMediaLocationGoogleDrive,
                                  KDMediaLocationOneDrive}) {
        // A location without a server list counts as having no servers.
        const QStringList servers = store.serversListForLocationType(location).value_or(QStringList());
        for (const QString& serverID : servers) {
            const QList<KDListViewElementPtr> rows =
                rowsOfGroup(store.favoritesForServer(serverID, location), rowMakerForLocation(location),
                            location == KDMediaLocationDLNA);
            // A server whose favourites all failed to give a row gets no header either.
            if (!rows.isEmpty())
                sections.append(KDLoaderSection::sectionWithHeader(serverHeader(location, serverID), rows));
        }
    }

    // Tests the sections, not the store, so the hint also appears when favourites exist but none
    // of them gave a row.
    if (sections.isEmpty()) {
        const auto hint = KDListViewElement::elementWithName(QString(), QStringLiteral("%icons%/warning.png"), nullptr,
                                                             QStringLiteral("KDEmptyFavoritesCell"), nullptr);
        return KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems({hint})},
                                                   QStringLiteral("KDDefaultEmptyLayout"));
    }
    return KDGroupedResult::resultWithSections(sections, QStringLiteral("KDFavoritesLayout"));
}
