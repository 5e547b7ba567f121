#pragma once

#include "settings/KDSettingsCommand.h"

// Makes its picture the background; on the phone idiom it also closes the
// presented settings so that the new background shows.
class KDSetBackgroundSettingsCommand : public KDSettingsCommand {
public:
    explicit KDSetBackgroundSettingsCommand(const QString& backgroundName);

    QString backgroundName() const { return m_backgroundName; }

    void execute(ui::ViewController* screen) override;

private:
    QString m_backgroundName;
};
