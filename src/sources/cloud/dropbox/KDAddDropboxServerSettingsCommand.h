#pragma once

#include "settings/KDSettingsCommand.h"

// The "Dropbox" entry of the servers screen's "Add" list: signs in to a
// Dropbox account in the browser. On success the whole settings stack closes;
// an error shows the "Error" alert with the sign-in's own description (also
// when no application key is set); a cancel does nothing.
class KDAddDropboxServerSettingsCommand : public KDSettingsCommand {
public:
    explicit KDAddDropboxServerSettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());

    void execute(ui::ViewController* screen) override;
};
