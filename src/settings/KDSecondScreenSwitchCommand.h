#pragma once

#include "settings/KDSettingsCommand.h"

// The "Use a second screen for playback" switch: useSecondScreen of
// KDGeneralSettings.
class KDSecondScreenSwitchCommand : public KDSettingsCommand {
public:
    explicit KDSecondScreenSwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
