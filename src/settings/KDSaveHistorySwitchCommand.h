#pragma once

#include "settings/KDSettingsCommand.h"

// The "Save History" switch: saveHistory of KDGeneralSettings, written only
// when the new state differs from the stored one.
class KDSaveHistorySwitchCommand : public KDSettingsCommand {
public:
    explicit KDSaveHistorySwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
