#pragma once

#include "settings/KDSettingsCommand.h"

// The "OneDrive" entry of the servers screen's "Add" list: signs in to a
// Microsoft account in the browser. When the sign-in ends the settings stack
// closes; on success the account list is rebuilt and
// "oneDriveServerAddedNotification" posted. A cancel or failure shows nothing.
class KDMicrosoftOneDriveServerSettingsCommand : public KDSettingsCommand {
public:
    explicit KDMicrosoftOneDriveServerSettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());

    void execute(ui::ViewController* screen) override;
};
