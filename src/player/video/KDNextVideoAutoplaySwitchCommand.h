#pragma once

#include "settings/KDSettingsCommand.h"

// The "Next File Autoplay" switch: autoplayNext of KDVideoPlayerSettings.
// Posts nothing: no other row depends on it.
class KDNextVideoAutoplaySwitchCommand : public KDSettingsCommand {
public:
    explicit KDNextVideoAutoplaySwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
