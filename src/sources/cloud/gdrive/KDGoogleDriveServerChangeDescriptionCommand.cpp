/*
 * Gives the shared description command two closures over one account record, one reading the text
 * to offer, the other storing the edited text.
 */
#include "sources/cloud/gdrive/KDGoogleDriveServerChangeDescriptionCommand.h"

KDGoogleDriveServerChangeDescriptionCommand::KDGoogleDriveServerChangeDescriptionCommand(
    const KDGoogleDriveServerPtr& server)
    : KDClouServerChangeDescriptionCommand(
          [server]() { return !server->serverDescription().isEmpty() ? server->serverDescription() : server->name(); },
          [server](const QString& description) { server->setServerDescription(description); })
{
}
