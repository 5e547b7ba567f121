#pragma once

#include <QList>
#include <QMarginsF>
#include <QString>
#include <QtGlobal>

class QWidget;
class KDVLCSlider;
class KDVLCVolumeView;
class KDVLCGradientView;
namespace ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
}
namespace vlc {
class VideoView;
}

// The views of the engine video player's screen and how they are drawn: the
// picture, the busy indicator, the external-screen panel, the gestures view,
// the top bar (close, title, times, position slider, resize), the bottom bar
// (jump and play/pause buttons, volume, volume boost, settings), the small
// volume bar, their geometry, and the small animations that confirm a
// gesture. What a control does is the screen's business: it connects to the
// buttons and gestures itself.
//
// Threads: main thread only.
//
// Ownership: the views belong to the root view given at construction (Qt
// parent chain) and go with it; this object only points at them and must
// not outlive the root. The screen owns this object.
class KDVLCVideoPlayerControlsView {
public:
    // Builds every view into `root`, from back to front: the picture, the
    // spinner, the external-screen panel, the gestures, the two bars and the
    // small volume bar (faded out).
    explicit KDVLCVideoPlayerControlsView(QWidget* root);

    // Places the bars and panels in the root for the safe-area `insets`
    // (not the picture: the screen places it).
    void layout(const QMarginsF& insets);
    // Fades the two bars to shown or hidden over `duration` seconds and the
    // small volume bar out; a hidden bar lets taps through.
    void setBarsVisible(bool visible, qreal duration);
    // Shows the small volume bar at once; whether it shows now.
    void showSimpleVolume();
    bool simpleVolumeShown() const;
    // The title of the two jump buttons ("30s").
    void setJumpTitle(const QString& title);
    // Three arrows that run across one half of the picture and fade.
    void showSwipeAnimation(bool forward);
    // A play or pause symbol in the middle of the picture that fades.
    void showPlayPauseAnimation(bool play);

    QWidget* root = nullptr;
    vlc::VideoView* playbackView = nullptr;
    QWidget* gesturesView = nullptr;
    QWidget* HUDView = nullptr;
    QWidget* HUDViewControls = nullptr;
    QWidget* topView = nullptr;
    QWidget* topViewControls = nullptr;
    ui::Label* playedTimeLabel = nullptr;
    ui::Label* remainingTimeLabel = nullptr;
    KDVLCSlider* positionSlider = nullptr;
    ui::Button* resizeButton = nullptr;
    ui::Label* nameLabel = nullptr;
    ui::Button* playOrPauseButton = nullptr;
    ui::Button* forwardButton = nullptr;
    ui::Button* backwardButton = nullptr;
    ui::Button* audioSettingsButton = nullptr;
    ui::Button* volumeBoostButton = nullptr;
    ui::Button* closeButton = nullptr;
    KDVLCVolumeView* volumeView = nullptr;
    KDVLCVolumeView* simpleVolumeView = nullptr;
    QWidget* simpleVolumeHolder = nullptr;
    KDVLCGradientView* airPlayViewHolder = nullptr;
    QWidget* airPlayView = nullptr;
    ui::Label* airPlayLabel = nullptr;
    ui::Label* airPlayWarningLabel = nullptr;
    ui::ActivityIndicator* activityIndicator = nullptr;
    // Made at the first animation.
    QList<ui::ImageView*> swipeAnimationIcons;
    ui::ImageView* playPauseAnimationIcon = nullptr;
};
