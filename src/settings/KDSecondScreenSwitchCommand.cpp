/*
 * Ties a settings switch to the stored second-screen flag and keeps no copy of its own.
 */
#include "settings/KDSecondScreenSwitchCommand.h"

#include "settings/KDGeneralSettings.h"

KDSecondScreenSwitchCommand::KDSecondScreenSwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDSecondScreenSwitchCommand::switchValue()
{
    return KDGeneralSettings::shared().useSecondScreen();
}

void KDSecondScreenSwitchCommand::setSwitchValue(bool value)
{
    KDGeneralSettings& settings = KDGeneralSettings::shared();
    // Choosing the state already stored, say true over true, makes no setter call.
    if (settings.useSecondScreen() != value)
        settings.setUseSecondScreen(value);
}
