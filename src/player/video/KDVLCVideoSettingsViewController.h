#pragma once

#include "player/video/KDVLCSettingsCollectionViewController.h"

// The "Video" tab of the in-player settings panel: playback speed, orientation
// lock (phones) and aspect ratio as tiles.
class KDVLCVideoSettingsViewController : public KDVLCSettingsCollectionViewController {
    Q_OBJECT
public:
    explicit KDVLCVideoSettingsViewController(QObject* parent = nullptr);
};
