#pragma once

#include "settings/KDSettingsCommand.h"

// "Sort by": the list of sorting choices of KDDLNASettings, one option row per
// flag (Auto, Name, Artist, Album, Track N, Date, No Sorting); the row of the
// current flag is selected.
class KDSortingSettingsCommand : public KDSettingsCommand {
public:
    explicit KDSortingSettingsCommand(Type type = Type::Load, const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};

// One sorting choice: stores its flag (the store posts its own notification
// when the flag changes), then posts the settings reload notification.
class KDSetSortingCommand : public KDSettingsCommand {
public:
    explicit KDSetSortingCommand(qint32 flag);

    qint32 flag() const { return m_flag; }

    void execute(ui::ViewController* screen) override;

private:
    qint32 m_flag;
};
