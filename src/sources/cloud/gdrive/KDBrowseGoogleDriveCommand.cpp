/*
 * Carries the account, folder and title of a Google Drive folder from a row to the column that
 * shows it. The factory fills in defaults for the root, and the controller method passes the three
 * values to a new loader.
 */
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveLoader.h"

KDBrowseGoogleDriveCommand::KDBrowseGoogleDriveCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDBrowseGoogleDriveCommand> KDBrowseGoogleDriveCommand::commandWithServerId(const QString& serverId,
                                                                                         const QString& folderId,
                                                                                         const QString& folderName)
{
    auto command = KDCommand::command<KDBrowseGoogleDriveCommand>();
    command->m_serverId = serverId;
    command->m_folderId = folderId.isEmpty() ? QStringLiteral("root") : folderId;
    // Tests for null, not for empty: an empty but non-null name is kept, whereas an empty folder
    // id above does become "root".
    command->m_folderName = folderName.isNull() ? QStringLiteral("Google Drive") : folderName;
    return command;
}

QWidget* KDBrowseGoogleDriveCommand::controllerWithFrame(const QRectF& frame)
{
    // "goole_drive" is the event's established type name.
    KNAnalytics::logEventWithName(QStringLiteral("browse_server"), QStringLiteral("goole_drive"));
    // A loader is made per call because a started loader does not list its folder a second time.
    return new KDPlainCollectionViewHolder(
        frame, KDBrowseGoogleDriveLoader::loaderWithServerId(m_serverId, m_folderId, m_folderName));
}
