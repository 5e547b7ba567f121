#include "library/KDHistoryLoader.h"

#include "browser/KDGroupedResult.h"
#include "library/KDCacheUtils.h"
#include "library/KDRemoveFromHistoryCommand.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDiTunesUtils.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"

namespace {

// The path without its last component ("a/b/c" -> "a/b", "c" -> null).
QString withoutLastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

KDHistoryLoader::KDHistoryLoader()
{
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDRemoveFromHistoryCommand::historyChangedNotification(), nullptr,
        [this](const foundation::Notification&) { notifyUpdated(); }, this);
}

KDHistoryLoader::~KDHistoryLoader()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void KDHistoryLoader::notifyUpdated()
{
    sectionsUpdated();
}

KDCommandPtr KDHistoryLoader::folderCommandForMedia(const KDMediaInfoPtr& media)
{
    const QString path = media->path();
    switch (media->location()) {
    case KDMediaLocationDocuments:
        switch (media->type()) {
        case KDMediaTypeVideo:
            return KDBrowseLocalCommand::videoCommandWithFolder(path);
        case KDMediaTypeImage:
            return KDBrowseLocalCommand::imageCommandWithFolder(path);
        case KDMediaTypeMusic:
            return KDBrowseLocalCommand::musicCommandWithFolder(path);
        default:
            return KDBrowseLocalCommand::commandWithFolder(path);
        }
    case KDMediaLocationLibrary:
        return KDiTunesUtils::browseCommandForPath(path);
    case KDMediaLocationDLNA:
        return KDBrowseDLNACommand::commandWithServerName(media->serverID(), QString(), media->objectID(),
                                                          withoutLastComponent(path));
    case KDMediaLocationSMBHost: {
        // The keychain's credentials of the host, the same the row's address
        // is built with; they stay in the command, in memory.
        const KDCacheUtils::SMBLogin login = KDCacheUtils::smbLoginForRecord(*media);
        return KDBrowseSMBCommand::commandWithHost(login.host, KDCacheUtils::smbFolderOfRecord(*media), login.user,
                                                   login.password);
    }
    case KDMediaLocationSMBManual:
        return KDBrowseSMBCommand::commandWithServerUuid(media->serverID(), KDCacheUtils::smbFolderOfRecord(*media));
    case KDMediaLocationFTP:
        return KDBrowseFTPCommand::commandWithServerUuid(media->serverID(), path);
    case KDMediaLocationDropbox:
        return KDBrowseDropboxCommand::commandWithTokenUid(media->serverID(), path);
    case KDMediaLocationGoogleDrive:
        return KDBrowseGoogleDriveCommand::commandWithServerId(media->serverID(), path, QString());
    case KDMediaLocationOneDrive:
        return KDBrowseOneDriveCommand::initWithServerId(media->serverID(), media->objectID(), path, QString());
    default:
        return nullptr;
    }
}

KDGroupedResultPtr KDHistoryLoader::getItems()
{
    const QList<KDMediaInfoPtr> history = KDHistory::shared().allHistory();
    if (history.isEmpty()) {
        const auto row = KDListViewElement::elementWithName(foundation::localized("History is empty"),
                                                            QStringLiteral("%icons%/warning.png"), nullptr,
                                                            QStringLiteral("KDDefaultEmptyCell"), nullptr);
        return KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems({row})},
                                                   QStringLiteral("KDDefaultEmptyLayout"));
    }
    QList<KDListViewElementPtr> rows;
    for (const KDMediaInfoPtr& media : history) {
        if (!media)
            continue;
        const KDCommandPtr folder = folderCommandForMedia(media);
        // A folder command that cannot be made (a manual server that is gone)
        // leaves "Delete" alone.
        QList<KDCommandPtr> extras;
        if (folder)
            extras.append(folder);
        extras.append(KDCommand::command<KDRemoveFromHistoryCommand>());
        // Records of no known location give no row.
        KDListViewElementPtr row = KDCacheUtils::listViewElementForMedia(media, true, extras);
        if (!row)
            continue;
        if (folder)
            folder->setName(foundation::localized("Open Folder"));
        rows.append(row);
    }
    return KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems(rows)},
                                               QStringLiteral("KDDefaultGroupedLayout"));
}
