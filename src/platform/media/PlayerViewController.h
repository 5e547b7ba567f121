#pragma once
#include "platform/media/Player.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class QKeyEvent;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace media {

// The platform's own full-screen video screen: the picture with a Done button
// and a bar with play/pause, a position slider and the played and total times.
// Done dismisses the screen itself (through its presenting controller).
//
// The controls lie over the picture and go as the engine's player's do: they
// hide 3 seconds after playing starts (not while paused, dragged or under the
// pointer), a pointer movement shows them, a click on the picture shows or
// hides them and a double click plays or pauses. The screen takes the
// keyboard: Space and Return play or pause (so do the media keys), Left and
// Right go 10 seconds back or on, Escape is Done; the controls themselves
// take no focus. A pause or a key's seek shows the controls.
class PlayerViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit PlayerViewController(QObject* parent = nullptr);
    ~PlayerViewController() override;

    // Not owned by the screen unless the caller parents it to it.
    Player* player() const { return m_player; }
    void setPlayer(Player* player);

    // The media module's video widget (a black one without the module).
    QWidget* videoWidget() const { return m_videoWidget; }
    // Where the picture takes the pointer's clicks and movements.
    QWidget* gesturesView() const { return m_gesturesView; }
    QPushButton* doneButton() const { return m_doneButton; }
    QPushButton* playPauseButton() const { return m_playPauseButton; }
    QSlider* positionSlider() const { return m_slider; }
    // Whether Done and the bar show.
    bool controlsVisible() const { return m_controlsVisible; }

    // What the Done button does: the presenting controller dismisses this
    // screen, animated.
    void done();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectPlayer();
    void refreshControls();
    void statusChanged();
    bool handleKey(const QKeyEvent* event);
    void togglePlayPause();
    void seekBy(double seconds);
    void setControlsVisible(bool visible);
    // Shows the controls and starts the time after which they hide.
    void showControls();
    void scheduleHide();
    void hideTimerFired();

    QPointer<Player> m_player;
    QWidget* m_videoWidget = nullptr;
    QWidget* m_gesturesView = nullptr;
    QPushButton* m_doneButton = nullptr;
    QPushButton* m_playPauseButton = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_timeLabel = nullptr;
    QWidget* m_bar = nullptr;
    QTimer* m_hideTimer = nullptr;
    bool m_controlsVisible = true;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace media
