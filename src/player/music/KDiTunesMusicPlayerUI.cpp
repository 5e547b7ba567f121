/*
 * Connects the music screen to the shared media-library player and turns its controls into calls
 * on that player or on the system player behind it. Attaching and detaching are always a
 * setUiDelegate() followed by refreshScreen(), driven by the screen appearing or disappearing and
 * by the application's active state. The controls leave the play button and current entry to the
 * player's notifications, which report back while the screen is attached.
 */
#include "player/music/KDiTunesMusicPlayerUI.h"

#include "platform/library/MediaItem.h"
#include "platform/library/SystemMusicPlayer.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDiTunesMusicPlayer.h"

#include <QGuiApplication>

namespace {

KDiTunesMusicPlayer& queue()
{
    return KDiTunesMusicPlayer::shared();
}

} // namespace

KDiTunesMusicPlayerUI::KDiTunesMusicPlayerUI(QObject* parent)
    : KDMusicPlayerUITemplateDelegate(parent)
{
}

KDiTunesMusicPlayerUI::~KDiTunesMusicPlayerUI()
{
    // The player holds its screen weakly: nothing to tell it here.
    removeObservers();
}

void KDiTunesMusicPlayerUI::viewDidLoad()
{
    KDMusicPlayerUITemplate::viewDidLoad();
    useSystemVolumeSlider(true);
    hidePlaylistsButtons();
    hideRearrangementButtons();
    KDMusicPlayerUITemplate::setRendererName(QString());
}

void KDiTunesMusicPlayerUI::viewWillAppear(bool animated)
{
    KDMusicPlayerUITemplate::viewWillAppear(animated);
    queue().setUiDelegate(this);
    queue().refreshScreen();
    // The list doubles as a flag: a second appearance without a disappearance between must not
    // connect twice.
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

void KDiTunesMusicPlayerUI::viewDidDisappear(bool animated)
{
    // The application connections go first, so a later activation cannot attach a screen that has
    // disappeared. The exists() test keeps the detach from making a player just to clear its
    // screen.
    removeObservers();
    removeTemplateObservers();
    if (KDiTunesMusicPlayer::exists()) {
        queue().setUiDelegate(nullptr);
        queue().refreshScreen();
    }
    KDMusicPlayerUITemplate::viewDidDisappear(animated);
}

void KDiTunesMusicPlayerUI::removeObservers()
{
    for (const QMetaObject::Connection& c : std::as_const(m_appConnections))
        disconnect(c);
    m_appConnections.clear();
}

void KDiTunesMusicPlayerUI::applicationWillResignActive()
{
    queue().setUiDelegate(nullptr);
    queue().refreshScreen();
}

void KDiTunesMusicPlayerUI::applicationDidBecomeActive()
{
    queue().setUiDelegate(this);
    queue().refreshScreen();
}

void KDiTunesMusicPlayerUI::onPlayMediaItemAtIndex(int index)
{
    queue().playItemAtIndex(index);
}

void KDiTunesMusicPlayerUI::onSeek(float percent)
{
    library::SystemMusicPlayer* player = queue().player();
    const library::MediaItemPtr song = player->nowPlayingItem();
    // Written as a negated comparison so that a duration that is not a number is refused along
    // with zero and negative ones. Below, 25 percent of a 240-second song seeks to 60 seconds.
    if (!song || !(song->playbackDuration > 0))
        return;
    player->setCurrentPlaybackTime(double(percent) / 100.0 * song->playbackDuration);
}

void KDiTunesMusicPlayerUI::onRepeat()
{
    KDMusicPlayerSettings& settings = KDMusicPlayerSettings::shared();
    // Steps 0, 1, 2 and back to 0. The setting must be stored before applyRepeatMode(), which
    // reads it from there.
    settings.setRepeat((settings.repeat() + 1) % 3);
    queue().applyRepeatMode();
    KDMusicPlayerUITemplate::onRepeat();
}

void KDiTunesMusicPlayerUI::onShuffle()
{
    queue().toggleShuffle();
    KDMusicPlayerUITemplate::onShuffle();
}

void KDiTunesMusicPlayerUI::onPlay()
{
    library::SystemMusicPlayer* player = queue().player();
    // The playback rate decides, not the button shown: a rate of 1 pauses, a rate of 0 plays.
    if (player->currentPlaybackRate() > 0.5f)
        player->pause();
    else
        player->play();
}

void KDiTunesMusicPlayerUI::onNext()
{
    queue().player()->skipToNextItem();
}

void KDiTunesMusicPlayerUI::onPrevious()
{
    queue().player()->skipToPreviousItem();
}
