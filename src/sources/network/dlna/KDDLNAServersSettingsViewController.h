#pragma once

#include "settings/KDSettingsTableViewController.h"

// The screen of the media servers entered by hand: a settings table.
class KDDLNAServersSettingsViewController : public KDSettingsTableViewController {
    Q_OBJECT
public:
    KDDLNAServersSettingsViewController(const QString& title, const KDSettingsCommandPtr& command,
                                        QObject* parent = nullptr);

    // Registers "KDDLNAServersSettingsViewController" with KDSettingsViewClasses (once).
    static void registerClass();
};
