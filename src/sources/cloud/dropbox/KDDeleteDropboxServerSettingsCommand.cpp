/*
 * Unlinks a Dropbox account from the settings as soon as the command is executed; this class asks
 * for no confirmation itself.
 */
#include "sources/cloud/dropbox/KDDeleteDropboxServerSettingsCommand.h"

#include "access/cloud/dropbox/KNDropboxManager.h"

KDDeleteDropboxServerSettingsCommand::KDDeleteDropboxServerSettingsCommand(const QString& tokenUid)
    : KDSettingsCommand(Type::Delete), m_tokenUid(tokenUid)
{
}

void KDDeleteDropboxServerSettingsCommand::execute(ui::ViewController* /*screen*/)
{
    KNDropboxManager::shared().unlinkServerWithTokenUid(m_tokenUid);
}
