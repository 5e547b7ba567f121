#pragma once

#include <QRectF>
#include <QWidget>

namespace ui {
class Slider;
}

// The output volume slider drawn with the player's own images
// ("VideoPlayer/VolumeFull", "VideoPlayer/VolumeEmpty" stretched with 10-point
// caps, thumb "VideoPlayer/VolumeThumb", or "VideoPlayer/VolumeThumbEmpty" for
// a simple view). It shows and sets the output volume of the process's audio
// session (media::AudioSession) and follows its changes.
class KDVLCVolumeView : public QWidget {
    Q_OBJECT
public:
    explicit KDVLCVolumeView(QWidget* parent = nullptr);
    KDVLCVolumeView(bool simple, QWidget* parent = nullptr);
    ~KDVLCVolumeView() override;

    // A simple view gets the hollow thumb.
    bool simple() const { return m_simple; }
    void setSimple(bool simple);

    ui::Slider* slider() const { return m_slider; }

    // Where the slider sits in `bounds`: the full width, as high as the
    // minimum track image (20 without one), centred vertically; the bounds'
    // origin is ignored.
    QRectF volumeSliderRectForBounds(const QRectF& bounds) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Applies the track and thumb images.
    void awakeFromNib();

    bool m_simple = false;
    ui::Slider* m_slider = nullptr;
};
