/*
 * Passes the screen on which the settings entry runs to the shared account manager, which starts
 * the sign-in in phone mode.
 */
#include "sources/cloud/gdrive/KDGoogleDriveServerSettingsCommand.h"

#include "access/cloud/gdrive/KNGoogleDriveManager.h"

KDGoogleDriveServerSettingsCommand::KDGoogleDriveServerSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

void KDGoogleDriveServerSettingsCommand::execute(ui::ViewController* screen)
{
    KNGoogleDriveManager::shared().authorize(screen, KNGoogleDriveManager::Mode::Phone);
}
