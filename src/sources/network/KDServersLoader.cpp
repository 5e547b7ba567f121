/*
 * Builds the rows of the servers screen and asks its list to read them again when a source
 * changes. The constructor subscribes to the notifications of discovery, the manual store, the
 * cloud managers and the network browser, and each of them ends in notifyUpdated(). That call
 * carries no data: getItems() collects everything anew from the shared services. The only state
 * kept between reads is m_refresh, which selects the form of the refresh row. The row builders put
 * an action row first in the first two sections, and the header counts rely on that.
 */
#include "sources/network/KDServersLoader.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KNDLNAMediaServer.h"
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB3Discoverer.h"
#include "browser/KDCollectionViewLayout.h"
#include "browser/KDRowDetails.h"
#include "browser/KDViewClasses.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "sources/cloud/dropbox/KDDeleteDropboxServerCommand.h"
#include "sources/cloud/dropbox/KDDropboxServerChangeDescriptionCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/gdrive/KDDeleteGoogleDriveServerCommand.h"
#include "sources/cloud/gdrive/KDGoogleDriveServerChangeDescriptionCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/cloud/onedrive/KDDeleteOneDriveServerCommand.h"
#include "sources/cloud/onedrive/KDOneDriveServerChangeDescriptionCommand.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/KDAddManualServerCommand.h"
#include "sources/network/KDDeleteManualServerCommand.h"
#include "sources/network/KDEditManualServerCommand.h"
#include "sources/network/KDNoNetworkCell.h"
#include "sources/network/KDNWBrowser.h"
#include "sources/network/KDOpenNetworkStreamCommand.h"
#include "sources/network/KDRefreshCommand.h"
#include "sources/network/KDServersCell.h"
#include "sources/network/KDServersHeader.h"
#include "sources/network/smb/KDAuthenticateSMBCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"

using ElementType = KDServerListViewElement::ElementType;

namespace {

const QString kServerIcon = QStringLiteral("%icons%/server.png");
const QString kServersCell = QStringLiteral("KDServersCell");
const QString kHeaderClass = QStringLiteral("KDServersHeader");

// Makes a row that stands for an action or a state instead of a server, so it has no details,
// cover or extra commands. The command may be null, as for the waiting row and the no-network row.
KDServerListViewElementPtr actionRow(const QString& name, const QString& icon, const QString& cellClass,
                                     KDCommandPtr command, ElementType type)
{
    auto row = KDListViewElement::elementWithName<KDServerListViewElement>(name, icon, nullptr, cellClass,
                                                                           std::move(command));
    row->setElementType(type);
    row->setElementId(QStringLiteral(""));
    return row;
}

// Makes a row for one server or account. The command is the row's main one, extraCommands holds
// the further ones such as edit and delete, and elementId is the key of the server within its own
// source: a uuid, a host or an account id.
KDServerListViewElementPtr serverRow(const QString& name, const QString& details, KNCoverArtPtr cover,
                                     KDCommandPtr command, QList<KDCommandPtr> extraCommands, ElementType type,
                                     const QString& elementId)
{
    auto row = KDListViewElement::elementWithName<KDServerListViewElement>(
        name, details, kServerIcon, false, std::move(cover), nullptr, kServersCell, std::move(command),
        std::move(extraCommands));
    row->setElementType(type);
    row->setElementId(elementId);
    return row;
}

// The title is a marker that KDServersHeader::setText() maps to a section, not text for the user,
// so it must stay unlocalised and match the strings compared there. The count travels as text and
// ends up in the header's count label.
KDLoaderHeaderPtr header(const QString& title, qsizetype count)
{
    return KDLoaderHeader::headerWithTitle(title, QString::number(count),
                                           foundation::Resources::pathForResource(QStringLiteral("srvLogoCloud"),
                                                                                  QStringLiteral("png")),
                                           kHeaderClass);
}

// The name a cloud account is shown by: its description, else its name.
QString describedName(const QString& description, const QString& name)
{
    // An account with neither a description nor a name gets an empty title; there is no further
    // fallback here, unlike in dropboxAccountRows().
    return !description.isEmpty() ? description : name;
}

} // namespace

KDServersLoader::KDServersLoader()
{
    registerClasses();
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    // A source whose changes should appear without a manual refresh needs its notification in this
    // list; getItems() is not run again for changes that nobody announces.
    const QStringList names {
        KDDLNABrowser::serverAddedNotification(),
        KDDLNABrowser::serverRemovedNotification(),
        KNSMB3Discoverer::serverAddedNotification(),
        KNSMB3Discoverer::allServersRemovedNotification(),
        KDCustomServersList::serverAddedNotification(),
        KDCustomServersList::serverUpdatedNotification(),
        KDCustomServersList::serverRemovedNotification(),
        KNDropboxManager::dropboxServerAddedNotification(),
        KNDropboxManager::dropboxServerRemovedNotification(),
        KNDropboxManager::dropboxServerInfoUpdatedNotification(),
        KNGoogleDriveManager::googleDriveServerAddedNotification(),
        KNGoogleDriveManager::googleDriveServerRemovedNotification(),
        KNGoogleDriveManager::googleDriveServerInfoUpdatedNotification(),
        KDOneDriveManager::oneDriveServerAddedNotification(),
        KDOneDriveManager::oneDriveServerRemovedNotification(),
        KDOneDriveManager::oneDriveServerInfoUpdatedNotification(),
        KDNWBrowser::nwBrowserStateChangedNotification(),
    };
    // The loader is passed as the observer too, which lets the destructor drop all of these
    // subscriptions with one call. The handler ignores the notification's content, because the
    // rows are read anew anyway.
    for (const QString& name : names)
        center.addObserver(name, nullptr, [this](const foundation::Notification&) { notifyUpdated(); }, this);
}

KDServersLoader::~KDServersLoader()
{
    // The handlers capture a bare this, so they must be gone before the object is. The loader can
    // really end before the process does, once resetSharedLoader() and the screens have let go of
    // it.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void KDServersLoader::registerClasses()
{
    // The flag belongs to the process, not to a loader, so a second loader made after a reset
    // registers nothing again. It is a plain bool without a lock, which relies on use from the
    // main thread only.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    KDViewClasses::registerCellClass(QStringLiteral("KDServersCell"), [] { return new KDServersCell; });
    KDViewClasses::registerCellClass(QStringLiteral("KDRefreshCell"), [] { return new KDRefreshCell; });
    KDViewClasses::registerCellClass(QStringLiteral("KDNoNetworkCell"), [] { return new KDNoNetworkCell; });
    KDViewClasses::registerHeaderClass(kHeaderClass, [] { return new KDServersHeader; });
}

void KDServersLoader::updateRefreshElement(bool refresh)
{
    m_refresh = refresh;
}

void KDServersLoader::notifyUpdated()
{
    // Without a delegate the call does nothing, and no change is lost by that: the next getItems()
    // reads the current state of the sources.
    if (KDGroupedLoaderDelegate* list = delegate())
        list->loaderSectionsUpdated();
}

QString KDServersLoader::kindDetails(const QString& kind, const QString& item)
{
    return KDRowDetails::kindDetails(kind, item);
}

// The refresh row always comes first, so a size of 1 means that nothing was discovered. getItems()
// depends on this both for its no-network check and for the count, so a further fixed row would
// need changes there.
QList<KDListViewElementPtr> KDServersLoader::discoveredRows() const
{
    QList<KDListViewElementPtr> rows;
    // While m_refresh is set the row carries no command; otherwise it carries the refresh command.
    // Both forms share the cell class and the element type.
    if (m_refresh)
        rows << actionRow(foundation::localized("Please wait..."), QStringLiteral("%wait%"),
                          QStringLiteral("KDRefreshCell"), nullptr, ElementType::refresh);
    else
        rows << actionRow(foundation::localized("Refresh"), QStringLiteral("%icons%/refresh.png"),
                          QStringLiteral("KDRefreshCell"), KDCommand::command<KDRefreshCommand>(),
                          ElementType::refresh);

    const QString dlna = foundation::localized("DLNA");
    for (const KNDLNAMediaServerPtr& server : KDDLNABrowser::shared().mediaServers()) {
        rows << serverRow(server->name(), dlna, server->cover(),
                          KDBrowseDLNACommand::commandWithServerName(server->name(), server->uuid(),
                                                                     QStringLiteral("0"), QString()),
                          {}, ElementType::dlnaServer, server->uuid());
    }

    const QString smb = foundation::localized("SMB");
    for (const KNSMB3ServerPtr& server : KNSMB3Discoverer::shared().serversList()) {
        const QString host = server->url().host();
        // A name counts only if it is not empty and differs from the host, so the host is never
        // shown twice. Name "NAS" on host "nas-1" gives the title "NAS" with "SMB: nas-1" below
        // it; with no name, the title is "nas-1" with just "SMB".
        const bool named = !server->name().isEmpty() && server->name() != host;
        const QString name = named ? server->name() : host;
        // The row's main command and its one extra command differ only in the last argument, false
        // and true. The host also serves as the row's id, so two discovered servers on the same
        // host share an id.
        rows << serverRow(name, named ? kindDetails(smb, host) : smb, nullptr,
                          KDAuthenticateSMBCommand::commandWithName(name, host, false),
                          {KDAuthenticateSMBCommand::commandWithName(name, host, true)}, ElementType::smbHost,
                          host);
    }
    return rows;
}

// Puts the "Add" row first, then SMB servers, FTP servers and the cloud accounts. getItems() takes
// one off the size for the "Add" row, so exactly one row here may be something other than a
// server.
QList<KDListViewElementPtr> KDServersLoader::manualRows()
{
    QList<KDListViewElementPtr> rows;
    rows << actionRow(foundation::localized("Add"), QStringLiteral("%icons%/add.png"), kServersCell,
                      KDCommand::command<KDAddManualServerCommand>(), ElementType::addServer);

    const KDCustomServersList& store = KDCustomServersList::shared();
    const auto manual = [&rows, &store](qint32 type, const QString& kind, ElementType elementType) {
        // The store may return no list for a type, which is treated as an empty one. value_or()
        // returns its list by value, and the loop keeps that copy alive until it ends.
        for (const KDCustomServerPtr& server : store.serversWithType(type).value_or(QList<KDCustomServerPtr>())) {
            const bool described = !server->name().isEmpty();
            const QString uuid = server->uuid();
            const KDCommandPtr browse =
                type == KDCustomServerTypeSMB
                    ? KDCommandPtr(KDBrowseSMBCommand::commandWithServerUuid(uuid, QString()))
                    : KDCommandPtr(KDBrowseFTPCommand::commandWithServerUuid(uuid, QString()));
            // A named server shows its name, with the host moved to the details; an unnamed one
            // shows the host and only the kind. The commands get the uuid and not the server
            // object.
            rows << serverRow(described ? server->name() : server->host(),
                              described ? kindDetails(kind, server->host()) : kind, nullptr, browse,
                              {KDEditManualServerCommand::commandWithUUID(uuid),
                               KDDeleteManualServerCommand::commandWithUUID(uuid)},
                              elementType, uuid);
        }
    };
    manual(KDCustomServerTypeSMB, foundation::localized("SMB"), ElementType::manualSMB);
    manual(KDCustomServerTypeFTP, foundation::localized("FTP"), ElementType::manualFTP);

    rows << dropboxAccountRows() << googleDriveAccountRows() << oneDriveAccountRows();
    return rows;
}

// Titles each account with the first non-empty text of description, name, email and token uid. The
// details add a second fact only when it is not already the title.
QList<KDListViewElementPtr> KDServersLoader::dropboxAccountRows()
{
    QList<KDListViewElementPtr> rows;
    const QString dropbox = foundation::localized("Dropbox");
    for (const KDDropboxServerPtr& account : KNDropboxManager::shared().serversList()) {
        const QString description = account->serverDescription();
        const QString name = account->name();
        const QString email = account->email();
        QString shown = description;
        // Once shown has a text, the remaining candidates are passed over, so the order of this
        // list is the order of preference.
        for (const QString& next : {name, email, account->tokenUid()}) {
            if (shown.isEmpty())
                shown = next;
        }
        const bool describedOrNamed = !description.isEmpty() || !name.isEmpty();
        QString details = dropbox;
        // Description "Work" and name "Team" without an email give "Work" with "Dropbox: Team";
        // with an email, the email takes the place of "Team". An account with only an email shows
        // it as the title, so the details stay at "Dropbox" and do not repeat it.
        if (!email.isEmpty() && describedOrNamed)
            details = kindDetails(dropbox, email);
        else if (!description.isEmpty() && !name.isEmpty())
            details = kindDetails(dropbox, name);
        const QString uid = account->tokenUid();
        // The delete command also receives the title, so it has the same text for the account as
        // the row.
        rows << serverRow(shown, details, nullptr, KDBrowseDropboxCommand::commandWithTokenUid(uid, QString()),
                          {std::make_shared<KDDropboxServerChangeDescriptionCommand>(uid),
                           KDDeleteDropboxServerCommand::commandWithTokenUid(uid, shown)},
                          ElementType::dropbox, uid);
    }
    return rows;
}

QList<KDListViewElementPtr> KDServersLoader::googleDriveAccountRows()
{
    QList<KDListViewElementPtr> rows;
    // The two words are localised separately and joined by a no-break space, so that a line is not
    // broken between them.
    const QString kind = foundation::localized("Google") + QChar(0x00A0) + foundation::localized("Drive");
    for (const KDGoogleDriveServerPtr& account : KNGoogleDriveManager::shared().servers()) {
        // The kind stands alone when the account has no details, which avoids a dangling "kind: "
        // with nothing after it.
        const QString details = account->details().isEmpty() ? kind : kindDetails(kind, account->details());
        rows << serverRow(describedName(account->serverDescription(), account->name()), details, nullptr,
                          KDBrowseGoogleDriveCommand::commandWithServerId(account->serverId()),
                          {std::make_shared<KDGoogleDriveServerChangeDescriptionCommand>(account),
                           KDDeleteGoogleDriveServerCommand::commandWithServer(account)},
                          ElementType::googleDrive, account->serverId());
    }
    return rows;
}

QList<KDListViewElementPtr> KDServersLoader::oneDriveAccountRows()
{
    QList<KDListViewElementPtr> rows;
    const QString kind = foundation::localized("OneDrive");
    for (const KDOneDriveServerPtr& account : KDOneDriveManager::shared().servers()) {
        const QString details = account->details().isEmpty() ? kind : kindDetails(kind, account->details());
        // The browse command and the row id use the account's identifier, while the description
        // and delete commands receive the account object itself, as in the Google Drive rows.
        rows << serverRow(describedName(account->serverDescription(), account->name()), details, nullptr,
                          KDBrowseOneDriveCommand::initWithServerId(account->identifier()),
                          {std::make_shared<KDOneDriveServerChangeDescriptionCommand>(account),
                           KDDeleteOneDriveServerCommand::commandWithServer(account)},
                          ElementType::oneDrive, account->identifier());
    }
    return rows;
}

KDGroupedResultPtr KDServersLoader::getItems()
{
    registerClasses();
    QList<KDListViewElementPtr> discovered = discoveredRows();
    QString layoutClass = QStringLiteral("KDServersLayout");
    // Access is checked only when the refresh row stands alone; servers already found stay listed
    // even if access is not available.
    if (discovered.size() <= 1 && !KDNWBrowser::shared().networkAccessAvailable()) {
        // Replaces the refresh row too, so the section still has exactly one row that is not a
        // server and the count below comes out as 0, not -1. The layout class changes together
        // with the rows.
        discovered = {actionRow(QString(), QString(), QStringLiteral("KDNoNetworkCell"), nullptr,
                                ElementType::noNetwork)};
        layoutClass = QStringLiteral("KDServersNoNetworkLayout");
    }
    const QList<KDListViewElementPtr> manual = manualRows();
    const QList<KDListViewElementPtr> other {actionRow(foundation::localized("Open Network Stream"),
                                                       QStringLiteral("%icons%/video.png"), kServersCell,
                                                       KDOpenNetworkStreamCommand::command(),
                                                       ElementType::openNetworkStream)};
    // The count leaves out the leading action row: the refresh row, two DLNA servers and one SMB
    // host make 4 rows and a count of 3. "Other" has no such row, so its single entry is counted
    // as 1. "#Other#" matches neither marker in the header and so becomes type 2.
    return KDGroupedResult::resultWithSections(
        {KDLoaderSection::sectionWithHeader(header(QStringLiteral("#Auto#"), discovered.size() - 1), discovered),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("#Manual#"), manual.size() - 1), manual),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("#Other#"), 1), other)},
        layoutClass);
}
