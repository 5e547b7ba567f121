#pragma once

#include <QList>
#include <QPointer>

#include <memory>

class KDMediaInfo;
class KDMusicPlayerRemoteControlProtocol;
class KDRenderer;
namespace ui {
class ViewController;
}

// Which music queue is current.
enum KDMusicPlayerType : qint32 {
    KDMusicPlayerTypeDevice = 0,       // KDMusicPlayer
    KDMusicPlayerTypeMediaLibrary = 1, // KDiTunesMusicPlayer
    KDMusicPlayerTypeDLNARenderer = 2, // KDDLNAMusicConroller
    KDMusicPlayerTypeCast = 3,         // KDChromecastMusicPlayer
};

// The router in front of the four music queues. It remembers the current
// queue and the target of the last start, starts a list on the queue the
// target gives (this device: the device queue, or the media-library player
// when the list begins with a library song), stops the queues that would
// play beside it, logs the "play_music" analytics event and presents the
// current queue's screen. Only one queue plays at a time: a start on a DLNA
// renderer also stops the Cast queue and the reverse.
//
// The remote-control operations go to the current queue; none while the Cast
// queue is current. Main thread only.
class KDMusicPlayerUtils {
public:
    static KDMusicPlayerUtils& shared();

    // Plays `mediaArray` from `start` on `renderer`, then shows the current
    // screen. An empty list, a start outside it or a null renderer starts
    // nothing and shows nothing (logged); a target of an unknown type starts
    // nothing but the current screen is still shown.
    void playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                        const QList<std::shared_ptr<KDMediaInfo>>& mediaArray, qint64 start);
    // Appends to the current queue and shows its screen when `renderer` is the
    // target of the last start (same type and uuid); otherwise plays the list
    // from 0 there.
    void addToRenderer(const std::shared_ptr<KDRenderer>& renderer,
                       const QList<std::shared_ptr<KDMediaInfo>>& mediaArray);
    // Appends records to the device or DLNA queue; the media-library player
    // and the Cast queue take none. An empty list does nothing.
    void addToCurrentPlayer(const QList<std::shared_ptr<KDMediaInfo>>& mediaArray);

    KDMusicPlayerType currentType() const { return m_currentType; }
    // The target of the last start, or nullptr.
    std::shared_ptr<KDRenderer> currentRenderer() const { return m_currentRenderer; }
    // The music screen presented last, while it exists.
    ui::ViewController* currentUI() const;

    // Presents a new screen of the current queue from the top-most
    // controller, animated; nothing without one.
    void showMusicPlayer();

    // Stops every queue (before a video plays or an address is handed over),
    // dismissing the presented music screen without animation. The current
    // type is kept.
    void stopAllMusicPlayers();

    void remoteControlPlay();
    void remoteControlPause();
    void remoteControlStop();
    void remoteControlTogglePlayPause();
    void remoteControlNextTrack();
    void remoteControlPreviousTrack();

    // Tests: back to the state of a new process (device type, no target).
    void reset();

    KDMusicPlayerUtils(const KDMusicPlayerUtils&) = delete;
    KDMusicPlayerUtils& operator=(const KDMusicPlayerUtils&) = delete;

private:
    KDMusicPlayerUtils() = default;
    void stopPlayers(const QList<KDMusicPlayerType>& types);
    KDMusicPlayerRemoteControlProtocol* currentRemoteControl() const;

    KDMusicPlayerType m_currentType = KDMusicPlayerTypeDevice;
    std::shared_ptr<KDRenderer> m_currentRenderer;
    QPointer<QObject> m_currentUI; // a ui::ViewController
};
