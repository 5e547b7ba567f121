#pragma once

#include "player/music/KDMusicPlayerUITemplate.h"

class QTimer;

// The music screen of the Cast queue (KDChromecastMusicPlayer::shared()).
// The queue does not drive it: while the screen is on screen and the
// application is active it observes the queue's state, index and list
// notifications and asks for the receiver's position every 0.5 s; it lets go
// when the application resigns active or the screen disappears, and catches
// up at once when it attaches again. It offers the receiver's volume, a stop
// button and the renderer line; no playlists, no reordering, no deletion.
class KDChromecastMusicPlayerUI : public KDMusicPlayerUITemplateDelegate {
    Q_OBJECT
public:
    explicit KDChromecastMusicPlayerUI(QObject* parent = nullptr);
    ~KDChromecastMusicPlayerUI() override;


    void onPlayMediaItemAtIndex(int index) override;
    void onSeek(float percent) override;
    void onRepeat() override;
    void onShuffle() override;
    void onPlay() override;
    void onStop() override;
    void onNext() override;
    void onPrevious() override;
    void mpVolumeChanged(int volume) override;

    void chromecastMusicPlayerStateChanged();
    void chromecastMusicPlayerCurrentMediaIndexChanged();
    void chromecastMusicPlayerMediaListChanged();
    void updatePlaybackTime();

    void applicationWillResignActive();
    void applicationDidBecomeActive();

    // The 0.5 s position timer while attached, else nullptr.
    QTimer* updateTimer() const { return m_updateTimer; }

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void attach();
    void detach();
    void removeObservers();

    QTimer* m_updateTimer = nullptr;
    QList<QMetaObject::Connection> m_appConnections;
};
