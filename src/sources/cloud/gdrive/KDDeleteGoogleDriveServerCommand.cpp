/*
 * Holds the Google Drive account chosen for deletion and, when deleteServer() is called, has the
 * account manager remove it.
 */
#include "sources/cloud/gdrive/KDDeleteGoogleDriveServerCommand.h"

#include "access/cloud/gdrive/KNGoogleDriveManager.h"

std::shared_ptr<KDDeleteGoogleDriveServerCommand>
KDDeleteGoogleDriveServerCommand::commandWithServer(const KDGoogleDriveServerPtr& server)
{
    auto command = std::make_shared<KDDeleteGoogleDriveServerCommand>();
    command->m_server = server;
    return command;
}

void KDDeleteGoogleDriveServerCommand::deleteServer()
{
    KNGoogleDriveManager::shared().removeWithServer(m_server);
}
