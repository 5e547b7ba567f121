#pragma once

#include "settings/KDSettingsCommand.h"

// Makes its set the current icon set (which repaints every visible list and
// posts "KDIconsSetChangedNotification"), then posts the settings reload.
class KDSetIconsSettingsCommand : public KDSettingsCommand {
public:
    explicit KDSetIconsSettingsCommand(const QString& iconsSetName);

    QString iconsSetName() const { return m_iconsSetName; }

    void execute(ui::ViewController* screen) override;

private:
    QString m_iconsSetName;
};
