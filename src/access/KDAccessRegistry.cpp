/*
 * Connects the access layer to the model: KDURLsManager receives class names paired with factory
 * functions, and KDServerDirectory receives a source of server ids for the media locations each
 * list covers. Both tables are filled through one entry point, which a namespace-scope constant
 * calls during static initialization. A once flag guards that entry point, so later calls add
 * nothing twice.
 */
#include "access/KDAccessRegistry.h"

#include "access/KDCustomServersList.h"
#include "access/cloud/dropbox/KDDropboxThumbnailURL.h"
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/dropbox/KNDropboxURL.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/gdrive/KNGoogleDriveThumbnailURL.h"
#include "access/cloud/gdrive/KNGoogleDriveURL.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KNOneDriveThumbnailURL.h"
#include "access/cloud/onedrive/KNOneDriveURL.h"
#include "access/ftp/KNFTPURL.h"
#include "access/local/KDLocalURL.h"
#include "access/local/KDiPhotoThumbnailURL.h"
#include "access/local/KDiPhotoURL.h"
#include "access/local/KDiPhotoVideoURL.h"
#include "access/local/KDiTunesMusicURL.h"
#include "access/local/KDiTunesThumbnailURL.h"
#include "access/local/KDiTunesVideoURL.h"
#include "access/smb/KNSMBURL.h"
#include "model/KDMediaInfo.h"
#include "model/KDServerDirectory.h"
#include "model/KDURLsManager.h"

#include <mutex>

namespace {

// Gives the model a plain function pointer returning the general KNURLPtr, so it can make a local
// URL from a path.
KNURLPtr localURLWithFilePath(const QString& path)
{
    return KDLocalURL::initWithFilePath(path);
}

void registerURLClasses()
{
    using M = KDURLsManager;
    // Each key must spell the class given to the template beside it, as "KNSMBURL" goes with
    // createURL<KNSMBURL>. The compiler does not compare the two, so a mismatched pair would build
    // the wrong class for that name.
    M::registerURLClasses(
        {
            {"KNDropboxURL", &M::createURL<KNDropboxURL>},
            {"KNGoogleDriveURL", &M::createURL<KNGoogleDriveURL>},
            {"KNOneDriveURL", &M::createURL<KNOneDriveURL>},
            {"KNSMBURL", &M::createURL<KNSMBURL>},
            {"KNFTPURL", &M::createURL<KNFTPURL>},
            {"KDLocalURL", &M::createURL<KDLocalURL>},
            {"KDiTunesMusicURL", &M::createURL<KDiTunesMusicURL>},
            {"KDiTunesVideoURL", &M::createURL<KDiTunesVideoURL>},
            {"KDiPhotoURL", &M::createURL<KDiPhotoURL>},
            {"KDiPhotoVideoURL", &M::createURL<KDiPhotoVideoURL>},
        },
        {
            {"KDDropboxThumbnailURL", &M::createThumbnailURL<KDDropboxThumbnailURL>},
            {"KNGoogleDriveThumbnailURL", &M::createThumbnailURL<KNGoogleDriveThumbnailURL>},
            {"KNOneDriveThumbnailURL", &M::createThumbnailURL<KNOneDriveThumbnailURL>},
            {"KDiTunesThumbnailURL", &M::createThumbnailURL<KDiTunesThumbnailURL>},
            {"KDiPhotoThumbnailURL", &M::createThumbnailURL<KDiPhotoThumbnailURL>},
        },
        &localURLWithFilePath);
}

void registerServerLists()
{
    // The notification is fetched at once, during registration, while shared() is reached only
    // when a callback runs. The ids alone cannot tell whether the list is complete, hence the
    // second callback. One list serves two locations here, manual SMB and FTP.
    KDServerDirectory::registerServerList({
        KDCustomServersList::serverRemovedNotification(),
        [] { return KDCustomServersList::shared().allUUIDs(); },
        [] { return KDCustomServersList::shared().isServerListComplete(); },
        {KDMediaLocationSMBManual, KDMediaLocationFTP},
    });
    KDServerDirectory::registerServerList({
        KNDropboxManager::dropboxServerRemovedNotification(),
        [] { return KNDropboxManager::shared().allTokenUIDs(); },
        [] { return KNDropboxManager::shared().isAccountListComplete(); },
        {KDMediaLocationDropbox},
    });
    KDServerDirectory::registerServerList({
        KNGoogleDriveManager::googleDriveServerRemovedNotification(),
        [] { return KNGoogleDriveManager::shared().allServersIDs(); },
        [] { return KNGoogleDriveManager::shared().isAccountListComplete(); },
        {KDMediaLocationGoogleDrive},
    });
    KDServerDirectory::registerServerList({
        KDOneDriveManager::oneDriveServerRemovedNotification(),
        [] { return KDOneDriveManager::shared().allServersIDs(); },
        [] { return KDOneDriveManager::shared().isAccountListComplete(); },
        {KDMediaLocationOneDrive},
    });
}

} // namespace

void KDAccessRegistry::registerWithModel()
{
    static std::once_flag once;
    // Concurrent callers wait until the first has finished, so on return both tables are filled.
    // If registration throws, the flag stays unset and the next call runs it again.
    std::call_once(once, [] {
        registerURLClasses();
        registerServerLists();
    });
}

// Every program that links the access layer keeps this file (the library
// asks the linker for this symbol), and so has the classes registered as it
// loads, before main() and before any record is read.
extern "C" void vantroc_access_registry()
{
}

namespace {

// The comma operator runs the call and then yields true. Initialization order between source files
// is not fixed, so nothing registered here may rely on another file's dynamically initialized
// globals.
const bool g_accessRegistered = (KDAccessRegistry::registerWithModel(), true);

} // namespace
