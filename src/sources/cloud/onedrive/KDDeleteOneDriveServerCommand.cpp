/*
 * Wraps one account record in a delete command and, when the deletion runs, leaves the whole
 * removal to the shared account manager.
 */
#include "sources/cloud/onedrive/KDDeleteOneDriveServerCommand.h"

#include "access/cloud/onedrive/KDOneDriveManager.h"

std::shared_ptr<KDDeleteOneDriveServerCommand>
KDDeleteOneDriveServerCommand::commandWithServer(const KDOneDriveServerPtr& server)
{
    auto command = std::make_shared<KDDeleteOneDriveServerCommand>();
    command->m_server = server;
    return command;
}

void KDDeleteOneDriveServerCommand::deleteServer()
{
    KDOneDriveManager::shared().removeServer(m_server);
}
