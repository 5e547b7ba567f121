#pragma once

#include "settings/KDSettingsCommand.h"

// "Video Player": the video settings list, rebuilt at every call. First
// section: "Native Player", "Next File Autoplay", "Orientation" (phone idiom
// only) and "Reset Played Time Records"; "Audio": the preferred audio
// language; "Subtitles": "Auto Turn On" and, while that is on, the preferred
// subtitle language. Opens in a KDVideoPlayerSettingsViewController.
class KDVideoPlayerSettingsCommand : public KDSettingsCommand {
public:
    explicit KDVideoPlayerSettingsCommand(
        Type type = Type::Load, const QString& uiClass = QStringLiteral("KDVideoPlayerSettingsViewController"));

    QList<KDSettingsSectionPtr> sections() override;
};
