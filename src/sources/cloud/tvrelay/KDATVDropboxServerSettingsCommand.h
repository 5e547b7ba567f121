#pragma once

#include "settings/KDSettingsCommand.h"

// The "Dropbox" entry of the "Apple TV" section of the add-server list: starts a
// new television sign-in flow for Dropbox over the settings screen. The entry
// keeps no reference to the flow.
class KDATVDropboxServerSettingsCommand : public KDSettingsCommand {
public:
    KDATVDropboxServerSettingsCommand();

    void execute(ui::ViewController* screen) override;
};
