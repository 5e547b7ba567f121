#pragma once
#include <QObject>

#include <memory>

class QIODevice;
class QWidget;

namespace media {

class PlaybackEngine;
class PlayerItem;

// Plays one PlayerItem on an engine of the media module. Positions are
// seconds. A seek made before the item has loaded is kept and applied once it
// has. Without the module the item fails as an unplayable file does. An item
// with header fields, or at an https address, is read through an
// HttpSourceDevice (never from https down to http; a refusal is the item's
// error), any other by the engine itself.
class Player : public QObject {
    Q_OBJECT
public:
    enum class TimeControlStatus { paused = 0, waitingToPlayAtSpecifiedRate = 1, playing = 2 };

    // Takes the item (it becomes a child of the player) and starts loading it.
    explicit Player(PlayerItem* item, QObject* parent = nullptr);
    ~Player() override;

    PlayerItem* currentItem() const { return m_item; }
    TimeControlStatus timeControlStatus() const { return m_timeControlStatus; }

    void play();
    void pause();
    void seek(double seconds);
    // 1 plays at normal speed.
    double rate() const { return m_rate; }
    void setRate(double rate);

    // Where the picture goes (a widget made by media::createVideoWidget);
    // nullptr plays without picture.
    void setVideoOutput(QWidget* widget);

    double currentTime() const;
    double duration() const;

    PlaybackEngine* engine() const { return m_engine.get(); }

signals:
    void timeControlStatusChanged(media::Player::TimeControlStatus status, media::Player::TimeControlStatus old);
    void currentTimeChanged(double seconds);
    void durationChanged(double seconds);

private:
    void setTimeControlStatus(TimeControlStatus status);
    void mediaStatusChanged();
    void playbackStateChanged();
    void errorOccurred();

    PlayerItem* m_item = nullptr; // a child of the player
    std::unique_ptr<PlaybackEngine> m_engine;
    QIODevice* m_sourceDevice = nullptr;
    TimeControlStatus m_timeControlStatus = TimeControlStatus::paused;
    double m_rate = 1.0;
    double m_pendingSeek = -1;
    bool m_wantsToPlay = false;
    bool m_ended = false;
};

} // namespace media
