#pragma once

#include "settings/KDSettingsCommand.h"

// "Reset Played Time Records": asks first (an alert on the pad idiom, an
// action sheet on the phone), then forgets every played time and confirms
// with "Played time records have been reset". The played times are shared
// through the sync folder, so the question says that they go on every device
// that shares it.
class KDResetPlayedTimeRecordsSettingsCommand : public KDSettingsCommand {
public:
    explicit KDResetPlayedTimeRecordsSettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());

    // The question's text.
    static QString confirmationMessage();

    void execute(ui::ViewController* screen) override;
};
