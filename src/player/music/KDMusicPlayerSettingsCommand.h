#pragma once

#include "settings/KDSettingsCommand.h"

// "Music Player": the music player's settings screen
// (KDMusicPlayerSettingsViewController): one row, the native-decoder switch.
class KDMusicPlayerSettingsCommand : public KDSettingsCommand {
public:
    explicit KDMusicPlayerSettingsCommand(Type type = Type::Load,
                                          const QString& uiClass = QStringLiteral("KDMusicPlayerSettingsViewController"));

    QList<KDSettingsSectionPtr> sections() override;
};
