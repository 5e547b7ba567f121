#pragma once

#include "player/music/KDMusicPlayerUITemplate.h"

// The music screen of the device queue (KDMusicPlayer::shared()). While it is
// on screen and the application is active it is the queue's screen: the
// queue pushes its whole state when the screen attaches and every change
// afterwards. It lets go when the application resigns active and attaches
// again (catching up at once) when it becomes active. Every control acts on
// the queue; the renderer line and the own volume slider are never used.
class KDMusicPlayerUI : public KDMusicPlayerUITemplateDelegate {
    Q_OBJECT
public:
    explicit KDMusicPlayerUI(QObject* parent = nullptr);
    ~KDMusicPlayerUI() override;


    void onPlayMediaItemAtIndex(int index) override;
    void onSeek(float percent) override;
    void onDeleteMediaItemAtIndex(int index) override;
    void onMoveMediaItemAtIndex(int from, int to) override;
    void onPlay() override;
    void onNext() override;
    void onPrevious() override;
    void onRepeat() override;
    void onShuffle() override;
    void onShowPlaylists() override;
    void onAddItemToPlaylist(const std::shared_ptr<KDMediaInfo>& item) override;

    void applicationWillResignActive();
    void applicationDidBecomeActive();

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void removeObservers();
    QList<QMetaObject::Connection> m_appConnections;
};
