#pragma once

#include "settings/KDSettingsCommand.h"

// The "Native Player" switch: nativePlayer of KDVideoPlayerSettings
// (natively playable videos without subtitle files play in the platform
// player). Posts nothing: no other row depends on it.
class KDNativeVideoPlayerSwitchCommand : public KDSettingsCommand {
public:
    explicit KDNativeVideoPlayerSwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
