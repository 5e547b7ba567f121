#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"

#include <functional>

// The swipe screen pushed from the controls tab: which way each swipe jumps
// (hidden while the double tap jumps forward and back, whose halves do not
// follow the swipe direction) and the swipe step. `updateHandler` runs after
// every change of the step so the screen behind can rebuild.
class KDVLCControlsLeftRightSwipeSettingsViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    explicit KDVLCControlsLeftRightSwipeSettingsViewController(std::function<void()> updateHandler,
                                                               QObject* parent = nullptr);

    // Sections "Gesture" (unless the double tap jumps) and "Time".
    void updateModel() override;

protected:
    void viewDidLoad() override;

private:
    std::function<void()> m_updateHandler;
};
