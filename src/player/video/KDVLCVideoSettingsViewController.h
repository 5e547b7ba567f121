#pragma once

#include "player/video/KDVLCSettingsCollectionViewController.h"
#include "player/video/KDVLCVideoPlayerSettings.h"

#include <QHash>
#include <QImage>

// The "Video" tab of the in-player settings panel: tiles for the playback
// speed, the orientation lock (phones only) and the aspect ratio. A tap stores
// the choice at once; the player applies the aspect ratio on the store's
// notification and the rest when the panel closes.
class KDVLCVideoSettingsViewController : public KDVLCSettingsCollectionViewController {
    Q_OBJECT
public:
    explicit KDVLCVideoSettingsViewController(QObject* parent = nullptr);

    // One picture per aspect ratio, drawn once when the panel is made.
    const QHash<KDVLCVideoPlayerSettings::AspectRatio, QImage>& icons() const { return m_icons; }

    // "Playback Speed" (small tiles), "Orientation" (phones only) and
    // "Aspect Ratio".
    void updateModel() override;

    // A 120 x 120 point picture: a dashed grey outline 80 points wide and as
    // high as `ratio` makes it, centred; empty for a ratio of 0 ("Auto").
    static QImage aspectRatioPicture(double ratio);

protected:
    void viewDidLoad() override;

private:
    QHash<KDVLCVideoPlayerSettings::AspectRatio, QImage> m_icons;
};
