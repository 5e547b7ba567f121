#pragma once

#include "settings/KDSettingsCommand.h"

// "View": the list of view modes of KDGeneralSettings (Auto, Large Icons,
// Tiles, List); the row of the current mode is selected.
class KDViewModeSettingsCommand : public KDSettingsCommand {
public:
    explicit KDViewModeSettingsCommand(Type type = Type::Load, const QString& uiClass = QString());

    // The localised name of a view mode 0..3; a null string for any other value.
    static QString nameForViewMode(int viewMode);

    QList<KDSettingsSectionPtr> sections() override;
};

// One view mode: stores it (the store posts its own notification when the
// mode changes), then posts the settings reload notification.
class KDSetViewModeCommand : public KDSettingsCommand {
public:
    explicit KDSetViewModeCommand(qint32 viewMode);

    qint32 viewMode() const { return m_viewMode; }

    void execute(ui::ViewController* screen) override;

private:
    qint32 m_viewMode;
};
