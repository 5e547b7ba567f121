/*
 * Opens a new Dropbox television sign-in over the given screen each time the entry is executed.
 */
#include "sources/cloud/tvrelay/KDATVDropboxServerSettingsCommand.h"

#include "sources/cloud/tvrelay/KDATVDropboxAuthFlowController.h"

KDATVDropboxServerSettingsCommand::KDATVDropboxServerSettingsCommand()
    : KDSettingsCommand(Type::Execute, QStringLiteral("KDSettingsTableViewController"))
{
}

void KDATVDropboxServerSettingsCommand::execute(ui::ViewController* screen)
{
    // The temporary pointer keeps the flow alive during start(); afterwards the list screen's own
    // pointer does.
    KDATVDropboxAuthFlowController::create()->start(screen);
}
