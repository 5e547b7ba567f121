#pragma once

class KDVLCSettingsController;

// Told when the in-player settings panel has been dismissed.
class KDVLCSettingsControllerDelegate {
public:
    virtual ~KDVLCSettingsControllerDelegate() = default;
    // restartNeeded: an option that acts only when the media opens (subtitle
    // encoding, network caching) was changed; selectedIndex: the tab shown last.
    virtual void settingsControllerDidFinish(KDVLCSettingsController* controller, bool restartNeeded,
                                             int selectedIndex) = 0;
};
