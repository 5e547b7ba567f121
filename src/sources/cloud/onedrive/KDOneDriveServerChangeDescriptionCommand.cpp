/*
 * Gives the shared description command a getter and a setter for one account; both closures hold
 * the record, keeping it alive with them.
 */
#include "sources/cloud/onedrive/KDOneDriveServerChangeDescriptionCommand.h"

KDOneDriveServerChangeDescriptionCommand::KDOneDriveServerChangeDescriptionCommand(const KDOneDriveServerPtr& server)
    : KDClouServerChangeDescriptionCommand(
          [server]() { return !server->serverDescription().isEmpty() ? server->serverDescription() : server->name(); },
          [server](const QString& description) { server->setServerDescription(description); })
{
}
