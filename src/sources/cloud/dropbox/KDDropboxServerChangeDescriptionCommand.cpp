/*
 * Connects the shared description editor to a Dropbox account through two callbacks, one reading
 * the text to offer and one storing the result. Both capture the token uid, not the account, so an
 * open alert keeps no removed account alive.
 */
#include "sources/cloud/dropbox/KDDropboxServerChangeDescriptionCommand.h"

#include "access/cloud/dropbox/KNDropboxManager.h"

KDDropboxServerChangeDescriptionCommand::KDDropboxServerChangeDescriptionCommand(const QString& tokenUid)
    : KDClouServerChangeDescriptionCommand(
          [tokenUid]() -> QString {
              const KDDropboxServerPtr server = KNDropboxManager::shared().getServerWithTokenUid(tokenUid);
              if (!server)
                  return QString();
              if (!server->serverDescription().isEmpty())
                  return server->serverDescription();
              // With description and name both empty, the e-mail is offered.
              return !server->name().isEmpty() ? server->name() : server->email();
          },
          [tokenUid](const QString& description) {
              if (const KDDropboxServerPtr server = KNDropboxManager::shared().getServerWithTokenUid(tokenUid))
                  server->setServerDescription(description);
          })
{
}
