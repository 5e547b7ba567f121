/*
 * Settings entry that creates a fresh OneDrive sign-in flow each time it is run and starts it over
 * the given screen.
 */
#include "sources/cloud/tvrelay/KDATVOneDriveServerSettingsCommand.h"

#include "sources/cloud/tvrelay/KDATVOneDriveAuthFlowController.h"

KDATVOneDriveServerSettingsCommand::KDATVOneDriveServerSettingsCommand()
    : KDSettingsCommand(Type::Execute, QStringLiteral("KDSettingsTableViewController"))
{
}

void KDATVOneDriveServerSettingsCommand::execute(ui::ViewController* screen)
{
    KDATVOneDriveAuthFlowController::create()->start(screen);
}
