#include "sources/KDSourcesRegistry.h"

#include "library/KDCacheUtils.h"
#include "library/KDFolderBrowsers.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDiTunesUtils.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"

#include <algorithm>
#include <mutex>

namespace {

// A Documents folder opens on the screen of the record's kind.
KDCommandPtr documentsFolderBrowser(const KDMediaInfo& record, const QString& folder)
{
    switch (record.type()) {
    case KDMediaTypeVideo:
        return KDBrowseLocalCommand::videoCommandWithFolder(folder);
    case KDMediaTypeImage:
        return KDBrowseLocalCommand::imageCommandWithFolder(folder);
    case KDMediaTypeMusic:
        return KDBrowseLocalCommand::musicCommandWithFolder(folder);
    default:
        return KDBrowseLocalCommand::commandWithFolder(folder);
    }
}

// A discovered host opens with the keychain's credentials of the host (they
// stay in the command, in memory); a manual server looks its own up.
KDCommandPtr smbFolderBrowser(const KDMediaInfo& record, const QString& folder)
{
    if (record.location() == KDMediaLocationSMBManual)
        return KDBrowseSMBCommand::commandWithServerUuid(record.serverID(), folder);
    const KDCacheUtils::SMBLogin login = KDCacheUtils::smbLoginForRecord(record);
    return KDBrowseSMBCommand::commandWithHost(login.host, folder, login.user, login.password);
}

void registerFolderBrowsers()
{
    using B = KDFolderBrowsers;
    B::registerMaker({KDMediaLocationDocuments}, &documentsFolderBrowser);
    B::registerMaker({KDMediaLocationLibrary}, [](const KDMediaInfo&, const QString& folder) -> KDCommandPtr {
        return KDiTunesUtils::browseCommandForPath(folder);
    });
    B::registerMaker({KDMediaLocationSMBHost, KDMediaLocationSMBManual}, &smbFolderBrowser);
    B::registerMaker({KDMediaLocationDLNA}, [](const KDMediaInfo& record, const QString& folder) -> KDCommandPtr {
        auto command = KDBrowseDLNACommand::commandWithServerName(record.serverID(), QString(), record.objectID(), folder);
        command->setChecksTitle(true);
        // A folder favourite (that very record) can be repaired with "Fix
        // Alias..."; the folder of a history entry's item cannot.
        const QList<KDMediaInfoPtr> favorites = KDFavorites::shared().favorites();
        command->setFixAliasOffered(record.type() == KDMediaTypeFolder
                                    && std::any_of(favorites.begin(), favorites.end(),
                                                   [&record](const KDMediaInfoPtr& f) { return f.get() == &record; }));
        return command;
    });
    B::registerMaker({KDMediaLocationFTP}, [](const KDMediaInfo& record, const QString& folder) -> KDCommandPtr {
        return KDBrowseFTPCommand::commandWithServerUuid(record.serverID(), folder);
    });
    B::registerMaker({KDMediaLocationDropbox}, [](const KDMediaInfo& record, const QString& folder) -> KDCommandPtr {
        return KDBrowseDropboxCommand::commandWithTokenUid(record.serverID(), folder);
    });
    B::registerMaker({KDMediaLocationGoogleDrive},
                     [](const KDMediaInfo& record, const QString& folder) -> KDCommandPtr {
                         return KDBrowseGoogleDriveCommand::commandWithServerId(record.serverID(), folder, QString());
                     });
    B::registerMaker({KDMediaLocationOneDrive}, [](const KDMediaInfo& record, const QString& folder) -> KDCommandPtr {
        return KDBrowseOneDriveCommand::initWithServerId(record.serverID(), record.objectID(), folder, QString());
    });
}

} // namespace

void KDSourcesRegistry::registerWithLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { registerFolderBrowsers(); });
}

// Every program that links the sources keeps this file (the library asks
// the linker for this symbol), and so has them registered as it loads.
extern "C" void vantroc_sources_registry()
{
}

namespace {

const bool g_folderBrowsersRegistered = (KDSourcesRegistry::registerWithLibrary(), true);

} // namespace
