#pragma once

#include "player/video/KNVideoPlayerSettings.h"
#include "settings/KDSettingsCommand.h"

// "Preferred Language" of the subtitles: one row per entry of the preferred
// languages ("Off" first); the entry now in force is selected.
class KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand : public KDSettingsCommand {
public:
    explicit KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand(Type type = Type::Load,
                                                                const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};

// One subtitle language choice: makes its entry the preferred subtitle
// language and posts the settings reload notification.
class KDVideoPlayerSetPreferredSubtitlesLanguageSettingsCommand : public KDSettingsCommand {
public:
    explicit KDVideoPlayerSetPreferredSubtitlesLanguageSettingsCommand(const KNVideoPlayerSettings::PreferredLanguage& language);

    KNVideoPlayerSettings::PreferredLanguage language() const { return m_language; }

    void execute(ui::ViewController* screen) override;

private:
    KNVideoPlayerSettings::PreferredLanguage m_language;
};
