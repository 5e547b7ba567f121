#pragma once

#include "player/music/KDMusicPlayerUIDelegate.h"
#include "player/music/KDMusicPlayerUITemplate.h"

// The music screen of the media-library player (KDiTunesMusicPlayer::shared()).
// While it is on screen and the application is active it is the player's
// screen and gets its whole state on every attach; it lets go when it
// disappears or the application resigns active. The controls act on the
// system music player through the shared player; the playlists and
// rearrangement buttons are hidden, the renderer line is empty and the volume
// slider is the program's output.
class KDiTunesMusicPlayerUI : public KDMusicPlayerUITemplate, public KDMusicPlayerUIDelegate {
    Q_OBJECT
public:
    explicit KDiTunesMusicPlayerUI(QObject* parent = nullptr);
    ~KDiTunesMusicPlayerUI() override;

    // KDMusicPlayerUIDelegate: 1 to 6 go to the template, 7 and 8 do nothing.
    void setMediaItems(const QList<std::shared_ptr<KDMediaInfo>>& items, bool animated) override
    {
        KDMusicPlayerUITemplate::setMediaItems(items, animated);
    }
    void setCurrentItem(qint64 index, bool animated) override
    {
        KDMusicPlayerUITemplate::setCurrentItem(qint32(index), animated);
    }
    void updateCover(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader) override
    {
        KDMusicPlayerUITemplate::updateCover(loader);
    }
    void updateTimeSlider(qint64 progress, qint64 duration) override
    {
        KDMusicPlayerUITemplate::updateTimeSlider(qint32(progress), qint32(duration));
    }
    void showActivityIndicator(bool show) override { KDMusicPlayerUITemplate::showActivityIndicator(show); }
    void updatePlayButton(bool play) override { KDMusicPlayerUITemplate::updatePlayButton(play); }
    void setRendererName(const QString&) override {}
    void setVolume(float) override {}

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
