/*
 * Supplies the Dropbox part of the confirmed removal: the name and token uid are stored at
 * creation, and the base class calls deleteServer() once "Delete" is chosen.
 */
#include "sources/cloud/dropbox/KDDeleteDropboxServerCommand.h"

#include "access/cloud/dropbox/KNDropboxManager.h"

std::shared_ptr<KDDeleteDropboxServerCommand> KDDeleteDropboxServerCommand::commandWithTokenUid(const QString& tokenUid,
                                                                                              const QString& serverName)
{
    // The base class's shared_from_this() relies on this shared ownership.
    auto command = std::make_shared<KDDeleteDropboxServerCommand>();
    command->m_tokenUid = tokenUid;
    command->m_serverName = serverName;
    return command;
}

void KDDeleteDropboxServerCommand::deleteServer()
{
    KNDropboxManager::shared().unlinkServerWithTokenUid(m_tokenUid);
}
