#pragma once

#include "settings/KDSettingsTableViewController.h"

// The music player's settings screen: a settings table with 52-point rows.
class KDMusicPlayerSettingsViewController : public KDSettingsTableViewController {
    Q_OBJECT
public:
    KDMusicPlayerSettingsViewController(const QString& title, const KDSettingsCommandPtr& command,
                                        QObject* parent = nullptr);

    // Registers "KDMusicPlayerSettingsViewController" with KDSettingsViewClasses (once).
    static void registerClass();

protected:
    void viewDidLoad() override;
};
