#pragma once

#include "settings/KDSettingsCommand.h"

// The "OneDrive" entry of the "Apple TV" section of the add-server list: starts a
// new television sign-in flow for OneDrive over the settings screen. The entry
// keeps no reference to the flow.
class KDATVOneDriveServerSettingsCommand : public KDSettingsCommand {
public:
    KDATVOneDriveServerSettingsCommand();

    void execute(ui::ViewController* screen) override;
};
