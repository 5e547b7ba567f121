#pragma once

#include "settings/KDSettingsCommand.h"

// The "Native Formats Decoder" switch: nativePlayer of KDMusicPlayerSettings.
// A change applies from the next track that starts.
class KDNativeMusicPlayerSwitchCommand : public KDSettingsCommand {
public:
    explicit KDNativeMusicPlayerSwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
