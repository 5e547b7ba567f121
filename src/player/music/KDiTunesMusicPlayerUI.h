#pragma once

#include "player/music/KDMusicPlayerUITemplate.h"

// The music screen of the media-library player (KDiTunesMusicPlayer::shared()).
// While it is on screen and the application is active it is the player's
// screen and gets its whole state on every attach; it lets go when it
// disappears or the application resigns active. The controls act on the
// system music player through the shared player; the playlists and
// rearrangement buttons are hidden, the renderer line is empty and the volume
// slider is the program's output.
class KDiTunesMusicPlayerUI : public KDMusicPlayerUITemplateDelegate {
    Q_OBJECT
public:
    explicit KDiTunesMusicPlayerUI(QObject* parent = nullptr);
    ~KDiTunesMusicPlayerUI() override;


    void onPlayMediaItemAtIndex(int index) override;
    void onSeek(float percent) override;
    void onRepeat() override;
    void onShuffle() override;
    void onPlay() override;
    void onNext() override;
    void onPrevious() override;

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
