#pragma once

#include "settings/KDSettingsCommand.h"

// The "Google Drive" entry of the servers screen's "Add" list: signs in to a
// Google account in the browser (phone mode). On success the account is added
// and the whole settings stack closes; a missing client setting or a refused
// keychain shows an error alert; a cancel or a failed sign-in shows nothing.
class KDGoogleDriveServerSettingsCommand : public KDSettingsCommand {
public:
    explicit KDGoogleDriveServerSettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());

    void execute(ui::ViewController* screen) override;
};
