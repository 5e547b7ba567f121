#pragma once

#include "player/music/KDMusicPlayerUITemplate.h"

// The music screen of the DLNA renderer queue (KDDLNAMusicConroller::shared()).
// While it is on screen and the application is active it is the queue's
// screen: the queue pushes its whole state when the screen attaches and every
// change afterwards; it lets go when the application resigns active and
// attaches again (catching up at once) when it becomes active. Unlike the
// device screen it has its own volume slider (0 to 100) that sets the
// renderer's volume when released, a stop button that ends the session on
// the renderer, and a line naming the renderer ("is playing on ..."; the
// position in the queue shows instead for a renderer without a known name).
// A seek needs a session that knows its track's duration. The renderer goes
// on playing after the screen closes. Main thread.
class KDDLNAMusicConrollerUI : public KDMusicPlayerUITemplateDelegate {
    Q_OBJECT
public:
    explicit KDDLNAMusicConrollerUI(QObject* parent = nullptr);
    ~KDDLNAMusicConrollerUI() override;


    void onPlayMediaItemAtIndex(int index) override;
    void onSeek(float percent) override;
    void onDeleteMediaItemAtIndex(int index) override;
    void onMoveMediaItemAtIndex(int from, int to) override;
    void onPlay() override;
    void onStop() override;
    void onNext() override;
    void onPrevious() override;
    void onRepeat() override;
    void onShuffle() override;
    void onShowPlaylists() override;
    void onAddItemToPlaylist(const std::shared_ptr<KDMediaInfo>& item) override;
    void mpVolumeChanged(int volume) override;

    void applicationWillResignActive();
    void applicationDidBecomeActive();

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void attach();
    void detach();
    void removeObservers();
    QList<QMetaObject::Connection> m_appConnections;
};
