#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/vlc/Time.h"

#include <QPointer>

#include <optional>

class KDVLCVideoPlayer;
namespace ui {
class Label;
}

// The position slider of the engine player: maps 0..1 onto `duration`
// seconds, shows the time under the thumb in the player's labels while it is
// dragged and seeks only when the thumb is released.
//
// touchDown(), valueChanged() and touchUp() are the slider's own handlers of
// the ui::Slider signals of the same names (connected through ui::Slider).
class KDVLCSlider : public ui::Slider {
    Q_OBJECT
public:
    explicit KDVLCSlider(QWidget* parent = nullptr);
    ~KDVLCSlider() override;

    // True while the user drags the thumb; time reports are ignored meanwhile.
    bool editInProgress() const { return m_editInProgress; }
    void setEditInProgress(bool edit) { m_editInProgress = edit; }
    // Seconds the slider's 0..1 stands for; 0 until known.
    int duration() const { return m_duration; }
    void setDuration(int seconds) { m_duration = seconds; }

    ui::Label* playedTimeLabel() const;
    void setPlayedTimeLabel(ui::Label* label);
    ui::Label* remainingTimeLabel() const;
    void setRemainingTimeLabel(ui::Label* label);
    KDVLCVideoPlayer* delegate() const;
    void setDelegate(KDVLCVideoPlayer* player);

    // Shows a time report: value = position (0 when absent), played label =
    // the time ("--:--" without one). A remaining time with a value enables
    // the slider, shows it and sets `duration` (whole seconds of time plus
    // remaining); without one the slider is disabled and shows "--:--".
    // Ignored while editInProgress.
    void updateWithTime(std::optional<vlc::Time> time, std::optional<vlc::Time> remaining,
                        std::optional<float> position);

    // The thumb is grabbed: reports are ignored and the controls stay up.
    void touchDown();
    // The thumb moved: the labels show the time under it (no seek).
    void valueChanged();
    // The thumb is released: the engine seeks there (remembered as the
    // player's cachedPosition while paused) and the hide timer restarts.
    void touchUp();

private:
    bool m_editInProgress = false;
    int m_duration = 0;
    QPointer<ui::Label> m_playedTimeLabel;
    QPointer<ui::Label> m_remainingTimeLabel;
    QPointer<KDVLCVideoPlayer> m_delegate;
};
