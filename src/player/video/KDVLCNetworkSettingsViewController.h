#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"

// The "Network" tab of the in-player settings panel: one row, "Network
// Caching", opening the list of the five caching choices; a choice is stored
// at once.
class KDVLCNetworkSettingsViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    explicit KDVLCNetworkSettingsViewController(QObject* parent = nullptr);

    void updateModel() override;

protected:
    void viewDidLoad() override;

private:
    void showNetworkCachingChoices();
};
