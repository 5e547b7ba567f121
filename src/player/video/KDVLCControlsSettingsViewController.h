#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"

// The "Controls" tab of the in-player settings panel: the step of the jump
// buttons, what a double tap does, and (on a screen of its own) the step and
// direction of the left and right swipes. Every choice is stored at once; the
// player reads these settings each time it handles a button or gesture.
class KDVLCControlsSettingsViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    explicit KDVLCControlsSettingsViewController(QObject* parent = nullptr);

    // Sections "Buttons" (jump step) and "Gestures" (double tap, swipes).
    void updateModel() override;

protected:
    void viewDidLoad() override;
};
