#pragma once

#include "settings/KDSettingsCommand.h"

// "Clear History": empties the history store, then confirms with the alert
// "History is cleared" presented from the settings screen.
class KDClearHistorySettingsCommand : public KDSettingsCommand {
public:
    explicit KDClearHistorySettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());

    void execute(ui::ViewController* screen) override;
};
