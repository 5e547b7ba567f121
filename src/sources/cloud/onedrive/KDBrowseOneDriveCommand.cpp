/*
 * Describes one OneDrive folder to open and, when its view is asked for, creates a list holder
 * over a loader for that folder. The four values set by the factory go to the loader unchanged.
 */
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveLoader.h"

KDBrowseOneDriveCommand::KDBrowseOneDriveCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDBrowseOneDriveCommand> KDBrowseOneDriveCommand::initWithServerId(const QString& serverId,
                                                                                 const QString& remoteDriveId,
                                                                                 const QString& folderId,
                                                                                 const QString& folderName)
{
    auto command = KDCommand::command<KDBrowseOneDriveCommand>();
    command->m_serverId = serverId;
    command->m_remoteDriveId = remoteDriveId;
    command->m_folderId = folderId;
    // Only a null name is replaced; an empty but non-null name is kept as it is.
    command->m_folderName = folderName.isNull() ? foundation::localized("OneDrive") : folderName;
    return command;
}

QWidget* KDBrowseOneDriveCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_server"), QStringLiteral("one_drive"));
    // Each call makes a new loader, since a loader delivers its rows only once and a second
    // start() on it leads to a fresh one.
    return new KDPlainCollectionViewHolder(
        frame, KDBrowseOneDriveLoader::loaderWithServerId(m_serverId, m_remoteDriveId, m_folderId, m_folderName));
}
