#pragma once

#include "platform/ui/ViewController.h"

namespace ui {
class ImageView;
class Slider;
} // namespace ui

// The device volume of the current Cast session: a slider from 0.0 to 1.0
// and a level picture. Moving the slider sets the device volume and posts
// "KDChromecastVolumeChangedNotification" with the new level.
class KDChromecastVolumeController : public ui::ViewController {
    Q_OBJECT
public:
    static QString volumeChangedNotification(); // "KDChromecastVolumeChangedNotification"
    // The level picture's name for a volume (".../Volume0" to ".../Volume3").
    static QString imageNameForVolume(double volume);
    // The icon index 0 to 3 for a volume: up to 0.05, 0.4, 0.8, above.
    static int iconForVolume(double volume);

    explicit KDChromecastVolumeController(QObject* parent = nullptr);

    ui::Slider* slider() const { return m_slider; }
    QString volumeImageName() const { return m_imageName; }

    void onSliderValueChanged();
    void updateVolume(double level);
    void onDone();

protected:
    QWidget* loadView() override;

private:
    ui::Slider* m_slider = nullptr;
    ui::ImageView* m_volumeButton = nullptr;
    QString m_imageName;
};
