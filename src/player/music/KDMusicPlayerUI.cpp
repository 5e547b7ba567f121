/*
 * Binds the music screen to the shared device queue. Appearing makes this object the queue's UI
 * delegate; after that the application state decides, with an active application attaching it and
 * every other state detaching it, until the screen disappears. User actions run the opposite way,
 * from the template's controls through the on... overrides into KDMusicPlayer::shared(), and the
 * display changes when the queue calls back.
 */
#include "player/music/KDMusicPlayerUI.h"

#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerSettings.h"

#include <QGuiApplication>

KDMusicPlayerUI::KDMusicPlayerUI(QObject* parent)
    : KDMusicPlayerUITemplateDelegate(parent)
{
}

KDMusicPlayerUI::~KDMusicPlayerUI()
{
    // The queue holds its screen weakly: nothing to tell it here.
    removeObservers();
}

void KDMusicPlayerUI::viewDidLoad()
{
    KDMusicPlayerUITemplate::viewDidLoad();
    useSystemVolumeSlider(true);
    KDMusicPlayerUITemplate::setRendererName(QString());
}

void KDMusicPlayerUI::viewWillAppear(bool animated)
{
    KDMusicPlayerUITemplate::viewWillAppear(animated);
    KDMusicPlayer::shared().setUiDelegate(this);
    // Appearing twice without disappearing must not connect twice, so an empty list serves as the
    // sign that no connection exists.
    if (m_appConnections.isEmpty() && qGuiApp) {
        m_appConnections << connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                    [this](Qt::ApplicationState state) {
                                        if (state == Qt::ApplicationActive)
                                            applicationDidBecomeActive();
                                        else
                                            applicationWillResignActive();
                                    });
    }
}

void KDMusicPlayerUI::viewDidDisappear(bool animated)
{
    removeObservers();
    removeTemplateObservers();
    // Another screen may have attached itself meanwhile; its registration must survive this one's
    // departure.
    if (KDMusicPlayer::shared().uiDelegate() == this)
        KDMusicPlayer::shared().setUiDelegate(nullptr);
    KDMusicPlayerUITemplate::viewDidDisappear(animated);
}

void KDMusicPlayerUI::removeObservers()
{
    for (const QMetaObject::Connection& c : std::as_const(m_appConnections))
        disconnect(c);
    // Without clearing, the next viewWillAppear() would find a filled list and not connect again.
    m_appConnections.clear();
}

void KDMusicPlayerUI::applicationWillResignActive()
{
    if (KDMusicPlayer::shared().uiDelegate() == this)
        KDMusicPlayer::shared().setUiDelegate(nullptr);
}

void KDMusicPlayerUI::applicationDidBecomeActive()
{
    KDMusicPlayer::shared().setUiDelegate(this);
}

void KDMusicPlayerUI::onPlayMediaItemAtIndex(int index)
{
    KDMusicPlayer::shared().playItemAt(index);
}

void KDMusicPlayerUI::onSeek(float percent)
{
    // The slider counts from 0 to 100 and the queue takes a fraction: 25 becomes 0.25.
    KDMusicPlayer::shared().seek(double(percent) / 100.0);
}

void KDMusicPlayerUI::onDeleteMediaItemAtIndex(int index)
{
    KDMusicPlayer::shared().deleteItemAt(index);
}

void KDMusicPlayerUI::onMoveMediaItemAtIndex(int from, int to)
{
    KDMusicPlayer::shared().moveItem(from, to);
}

void KDMusicPlayerUI::onPlay()
{
    KDMusicPlayer::shared().playPause();
}

void KDMusicPlayerUI::onNext()
{
    KDMusicPlayer::shared().next();
}

void KDMusicPlayerUI::onPrevious()
{
    KDMusicPlayer::shared().previous();
}

void KDMusicPlayerUI::onRepeat()
{
    auto& settings = KDMusicPlayerSettings::shared();
    // Steps 0, 1, 2 and back to 0, the three modes updateRepeatButton() has pictures for.
    settings.setRepeat((settings.repeat() + 1) % 3);
    KDMusicPlayer::shared().updateNextItem();
    KDMusicPlayerUITemplate::onRepeat();
}

void KDMusicPlayerUI::onShuffle()
{
    KDMusicPlayer::shared().toggleShuffle();
    KDMusicPlayerUITemplate::onShuffle();
}

void KDMusicPlayerUI::onShowPlaylists()
{
    showPlaylistsSheet(&KDMusicPlayer::shared(), nullptr);
}

void KDMusicPlayerUI::onAddItemToPlaylist(const std::shared_ptr<KDMediaInfo>& item)
{
    showPlaylistsSheet(&KDMusicPlayer::shared(), item);
}
