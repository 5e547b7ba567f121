/*
 * Opens a new Google Drive television sign-in over the given screen each time the entry is
 * executed.
 */
#include "sources/cloud/tvrelay/KDATVGoogleDriveServerSettingsCommand.h"

#include "sources/cloud/tvrelay/KDATVGoogleDriveAuthFlowController.h"

KDATVGoogleDriveServerSettingsCommand::KDATVGoogleDriveServerSettingsCommand()
    : KDSettingsCommand(Type::Execute, QStringLiteral("KDSettingsTableViewController"))
{
}

void KDATVGoogleDriveServerSettingsCommand::execute(ui::ViewController* screen)
{
    // No pointer is kept: once start() returns, the flow lives only as long as its screens hold
    // it.
    KDATVGoogleDriveAuthFlowController::create()->start(screen);
}
