#pragma once
#include "platform/media/Player.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QSlider;

namespace media {



// The platform's own full-screen video screen: the picture with a Done button
// and a bar with play/pause, a position slider and the played and total times.
// Done dismisses the screen itself (through its presenting controller).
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
    QPushButton* doneButton() const { return m_doneButton; }
    QPushButton* playPauseButton() const { return m_playPauseButton; }
    QSlider* positionSlider() const { return m_slider; }

    // What the Done button does: the presenting controller dismisses this
    // screen, animated.
    void done();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void connectPlayer();
    void refreshControls();

    QPointer<Player> m_player;
    QWidget* m_videoWidget = nullptr;
    QPushButton* m_doneButton = nullptr;
    QPushButton* m_playPauseButton = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_timeLabel = nullptr;
    QWidget* m_bar = nullptr;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace media
