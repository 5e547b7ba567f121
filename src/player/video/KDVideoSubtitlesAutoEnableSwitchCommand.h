#pragma once

#include "settings/KDSettingsCommand.h"

// The "Auto Turn On" switch of the subtitles (subtitlesAutoEnable of
// KNVideoPlayerSettings). A change posts the settings reload notification,
// so the subtitle language row comes and goes with it.
class KDVideoSubtitlesAutoEnableSwitchCommand : public KDSettingsCommand {
public:
    explicit KDVideoSubtitlesAutoEnableSwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
