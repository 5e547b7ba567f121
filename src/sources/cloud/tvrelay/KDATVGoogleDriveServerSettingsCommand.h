#pragma once

#include "settings/KDSettingsCommand.h"

// The "Google Drive" entry of the "Apple TV" section of the add-server list: starts a
// new television sign-in flow for Google Drive over the settings screen. The entry
// keeps no reference to the flow.
class KDATVGoogleDriveServerSettingsCommand : public KDSettingsCommand {
public:
    KDATVGoogleDriveServerSettingsCommand();

    void execute(ui::ViewController* screen) override;
};
