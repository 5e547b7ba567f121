#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"
#include "player/video/KDVLCVideoPlayerSettings.h"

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

    // The stored control settings as the panels show and preselect them.
    // Index of the button step among the six steps: stored -2..3 give 0..5,
    // anything else the 30 seconds step (2).
    static int rewindStepIndex();
    // A stored value naming no case reads as play/pause.
    static KDVLCVideoPlayerSettings::DoubleTapType currentDoubleTap();
    // A stored value outside -2..5 reads as 10 seconds.
    static KDVLCVideoPlayerSettings::SwipeTime currentSwipeTime();
    // Reversed only for a stored 1.
    static KDVLCVideoPlayerSettings::SwipeDirection currentSwipeDirection();

protected:
    void viewDidLoad() override;
};
