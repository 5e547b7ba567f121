#pragma once

#include "settings/KDSettingsCommand.h"

// "Orientation" (phone idiom): the orientation lock's choices "Auto",
// "Portrait", "Landscape"; the stored one is selected.
class KDVideoPlayerOrientationSettingsCommand : public KDSettingsCommand {
public:
    explicit KDVideoPlayerOrientationSettingsCommand(Type type = Type::Load, const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};

// One orientation choice: stores its raw value and posts the settings
// reload notification.
class KDVideoPlayerSetOrientationSettingsCommand : public KDSettingsCommand {
public:
    explicit KDVideoPlayerSetOrientationSettingsCommand(int value);

    int value() const { return m_value; }

    void execute(ui::ViewController* screen) override;

private:
    int m_value;
};
