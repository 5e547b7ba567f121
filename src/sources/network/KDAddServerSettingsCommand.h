#pragma once

#include "settings/KDSettingsCommand.h"

// The sections of the "Add Server" list: the kinds of server that can be
// added. Today SMB, FTP and the media servers entered by hand ("DLNA"); the
// cloud sign-ins add their rows here.
class KDAddServerSettingsCommand : public KDSettingsCommand {
public:
    KDAddServerSettingsCommand(); // type load

    QList<KDSettingsSectionPtr> sections() override;
};

// "SMB" and "FTP" rows: push an empty KDAddSMBFTPServerViewController of that
// kind onto the list's navigation controller (nothing without one).
class KDAddSMBServerCommand : public KDSettingsCommand {
public:
    KDAddSMBServerCommand();
    void execute(ui::ViewController* screen) override;
};

class KDAddFTPServerCommand : public KDSettingsCommand {
public:
    KDAddFTPServerCommand();
    void execute(ui::ViewController* screen) override;
};
