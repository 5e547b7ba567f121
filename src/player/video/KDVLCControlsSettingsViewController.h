#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"

// The "Controls" tab of the in-player settings panel: jump button step,
// double tap and swipes.
class KDVLCControlsSettingsViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    explicit KDVLCControlsSettingsViewController(QObject* parent = nullptr);
};
