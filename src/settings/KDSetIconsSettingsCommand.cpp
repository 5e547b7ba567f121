/*
 * Makes the stored set name current and then has the settings lists rebuilt.
 */
#include "settings/KDSetIconsSettingsCommand.h"

#include "model/KDIconsManager.h"

KDSetIconsSettingsCommand::KDSetIconsSettingsCommand(const QString& iconsSetName)
    : KDSettingsCommand(Type::Execute)
    , m_iconsSetName(iconsSetName)
{
}

void KDSetIconsSettingsCommand::execute(ui::ViewController*)
{
    KDIconsManager::setIconsSetName(m_iconsSetName);
    // Has to follow the change, or reloaded rows could be built from the old set.
    postReloadNotification();
}
