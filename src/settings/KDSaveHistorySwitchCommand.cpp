/*
 * Ties a settings switch to the stored save-history flag, reading it afresh on each query.
 */
#include "settings/KDSaveHistorySwitchCommand.h"

#include "settings/KDGeneralSettings.h"

KDSaveHistorySwitchCommand::KDSaveHistorySwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDSaveHistorySwitchCommand::switchValue()
{
    return KDGeneralSettings::shared().saveHistory();
}

void KDSaveHistorySwitchCommand::setSwitchValue(bool value)
{
    KDGeneralSettings& settings = KDGeneralSettings::shared();
    // Compares with the live setting, not with what the row last displayed.
    if (settings.saveHistory() != value)
        settings.setSaveHistory(value);
}
