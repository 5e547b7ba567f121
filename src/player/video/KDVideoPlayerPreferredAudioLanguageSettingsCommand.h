#pragma once

#include "player/video/KNVideoPlayerSettings.h"
#include "settings/KDSettingsCommand.h"

// "Preferred Language" of the audios: one row per entry of the preferred
// languages ("Off" first); the entry now in force is selected.
class KDVideoPlayerPreferredAudioLanguageSettingsCommand : public KDSettingsCommand {
public:
    explicit KDVideoPlayerPreferredAudioLanguageSettingsCommand(Type type = Type::Load,
                                                                const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};

// One audio language choice: makes its entry the preferred audio
// language and posts the settings reload notification.
class KDVideoPlayerSetPreferredAudioLanguageSettingsCommand : public KDSettingsCommand {
public:
    explicit KDVideoPlayerSetPreferredAudioLanguageSettingsCommand(const KNVideoPlayerSettings::PreferredLanguage& language);

    KNVideoPlayerSettings::PreferredLanguage language() const { return m_language; }

    void execute(ui::ViewController* screen) override;

private:
    KNVideoPlayerSettings::PreferredLanguage m_language;
};
