/*
 * Routes music playback to one queue at a time: the device's own player, the media library player,
 * or a Cast or DLNA queue reached through the playback target provider. A play request records the
 * target and the queue type, stops the other queues, starts the new one and opens its screen. That
 * recorded type is the shared state: adding items, opening a screen and forwarding remote commands
 * all pick their queue by it. The type must therefore be set before the screen is shown.
 */
#include "player/music/KDMusicPlayerUtils.h"

#include "browser/KDPlaybackTargets.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/ui/ViewController.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerUI.h"
#include "player/music/KDiTunesMusicPlayer.h"
#include "player/music/KDiTunesMusicPlayerUI.h"

#include <QDebug>

namespace {

// Event name shared by play requests and by opening the player screen; the label passed next to it
// tells them apart.
const QString kPlayMusic = QStringLiteral("play_music");

// The kind of target whose remote queue `type` is.
qint32 targetKind(KDMusicPlayerType type)
{
    // Anything but Cast maps to DLNA, so callers pass only the two remote types; the switches
    // below make sure of that.
    return type == KDMusicPlayerTypeCast ? KDPlaybackTargetCast : KDPlaybackTargetDLNA;
}

} // namespace

KDMusicPlayerUtils& KDMusicPlayerUtils::shared()
{
    static KDMusicPlayerUtils instance;
    return instance;
}

void KDMusicPlayerUtils::playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                        const QList<std::shared_ptr<KDMediaInfo>>& mediaArray, qint64 start)
{
    if (!renderer) {
        qDebug() << "[KDMusicPlayerUtils] play request without a target ignored";
        return;
    }
    // The start record names the location of the event and leads the queue:
    // without one nothing starts and no screen opens.
    if (start < 0 || start >= mediaArray.size()) {
        qDebug() << "[KDMusicPlayerUtils] play request ignored: start" << start << "outside a list of"
                 << mediaArray.size();
        return;
    }
    // Recorded only after both checks, so a refused request leaves the previous target in place.
    // From here the list has at least one record, since an empty one fails even with start 0 (0 >=
    // 0); at(start) and first() rely on this.
    m_currentRenderer = renderer;
    const QString location = locationName(mediaArray.at(start)->location());
    switch (KDPlaybackTargets::kind(renderer)) {
    case KDPlaybackTargetCast:
    case KDPlaybackTargetDLNA:
        KNAnalytics::logEventWithName(kPlayMusic, KDPlaybackTargets::eventLabel(renderer), location);
        m_currentType = KDPlaybackTargets::kind(renderer) == KDPlaybackTargetCast ? KDMusicPlayerTypeCast
                                                                                   : KDMusicPlayerTypeDLNARenderer;
        // Stops the remote kinds too, including the one about to play. This has to come before
        // playMusic, or it would stop the queue just started.
        stopPlayers({KDMusicPlayerTypeDevice, KDMusicPlayerTypeMediaLibrary, KDMusicPlayerTypeDLNARenderer,
                     KDMusicPlayerTypeCast});
        KDPlaybackTargets::provider()->playMusic(renderer, mediaArray, start);
        break;
    case KDPlaybackTargetDevice:
        KNAnalytics::logEventWithName(kPlayMusic, QStringLiteral("on_device"), location);
        // The first record, whatever the start, decides the library player.
        if (mediaArray.first()->location() == KDMediaLocationLibrary) {
            m_currentType = KDMusicPlayerTypeMediaLibrary;
            // The library player is left out of the list because it is the one taking over; the
            // device branch below leaves out its own player likewise.
            stopPlayers({KDMusicPlayerTypeDevice, KDMusicPlayerTypeDLNARenderer, KDMusicPlayerTypeCast});
            KDiTunesMusicPlayer::shared().play(mediaArray, start);
        } else {
            m_currentType = KDMusicPlayerTypeDevice;
            stopPlayers({KDMusicPlayerTypeMediaLibrary, KDMusicPlayerTypeDLNARenderer, KDMusicPlayerTypeCast});
            KDMusicPlayer::shared().playWithItems(mediaArray, start);
        }
        break;
    default:
        qDebug() << "[KDMusicPlayerUtils] no music queue for target type" << KDPlaybackTargets::kind(renderer);
        break;
    }
    showMusicPlayer();
}

void KDMusicPlayerUtils::addToRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                       const QList<std::shared_ptr<KDMediaInfo>>& mediaArray)
{
    if (!renderer)
        return;
    // The target already in use gets the records appended and its screen shown, without a restart.
    // Another target starts afresh from the first record, and an empty list is then refused by the
    // range check in playOnRenderer.
    if (KDPlaybackTargets::isSameTarget(m_currentRenderer, renderer)) {
        addToCurrentPlayer(mediaArray);
        showMusicPlayer();
        return;
    }
    playOnRenderer(renderer, mediaArray, 0);
}

void KDMusicPlayerUtils::addToCurrentPlayer(const QList<std::shared_ptr<KDMediaInfo>>& mediaArray)
{
    if (mediaArray.isEmpty())
        return;
    // The queue is chosen by the recorded type alone, so the caller has to make sure that the
    // current target is the one meant.
    switch (m_currentType) {
    case KDMusicPlayerTypeDevice:
        KDMusicPlayer::shared().addToQueueWithItems(mediaArray);
        break;
    case KDMusicPlayerTypeDLNARenderer:
        if (KDPlaybackTargetProvider* targets = KDPlaybackTargets::provider())
            targets->addMusic(KDPlaybackTargetDLNA, mediaArray);
        break;
    default:
        break;
    }
}

ui::ViewController* KDMusicPlayerUtils::currentUI() const
{
    // Gives null when no screen is recorded or the object is not a view controller, so callers
    // check the result.
    return qobject_cast<ui::ViewController*>(m_currentUI.data());
}

void KDMusicPlayerUtils::stopPlayers(const QList<KDMusicPlayerType>& types)
{
    ui::ViewController* screen = currentUI();
    // The open screen goes first, whichever types are being stopped, and without animation. A
    // screen that nobody presents is left alone.
    if (screen && screen->presentingViewController())
        screen->presentingViewController()->dismissViewControllerAnimated(false);
    for (KDMusicPlayerType type : types) {
        switch (type) {
        case KDMusicPlayerTypeDevice:
            // Asking exists() first means shared() is not called just to stop a player that isn't
            // there.
            if (KDMusicPlayer::exists())
                KDMusicPlayer::shared().stop();
            break;
        case KDMusicPlayerTypeMediaLibrary:
            if (KDiTunesMusicPlayer::exists())
                KDiTunesMusicPlayer::shared().stop();
            break;
        case KDMusicPlayerTypeDLNARenderer:
        case KDMusicPlayerTypeCast:
            if (KDPlaybackTargetProvider* targets = KDPlaybackTargets::provider())
                targets->stopMusic(targetKind(type));
            break;
        }
    }
}

// Stops playback and dismisses the screen but keeps the recorded type and target; only reset()
// clears those.
void KDMusicPlayerUtils::stopAllMusicPlayers()
{
    stopPlayers({KDMusicPlayerTypeDevice, KDMusicPlayerTypeMediaLibrary, KDMusicPlayerTypeDLNARenderer,
                 KDMusicPlayerTypeCast});
}

void KDMusicPlayerUtils::showMusicPlayer()
{
    KNAnalytics::logEventWithName(kPlayMusic, QStringLiteral("show_current_player"));
    ui::ViewController* top = KNUtils::topViewController();
    if (!top)
        return;
    // A new screen is built on each call. It stays null for a remote type when there is no
    // provider, and then nothing is presented.
    ui::ViewController* screen = nullptr;
    switch (m_currentType) {
    case KDMusicPlayerTypeDevice:
        screen = new KDMusicPlayerUI;
        break;
    case KDMusicPlayerTypeMediaLibrary:
        screen = new KDiTunesMusicPlayerUI;
        break;
    case KDMusicPlayerTypeDLNARenderer:
    case KDMusicPlayerTypeCast:
        if (KDPlaybackTargetProvider* targets = KDPlaybackTargets::provider())
            screen = targets->newMusicScreen(targetKind(m_currentType));
        break;
    }
    m_currentUI = screen;
    if (!screen)
        return;
    // A screen that could not be presented has no one else to release it, so it is deleted here.
    if (!top->presentViewController(screen, true))
        delete screen;
}

// Finds the queue that remote commands go to. Null means a remote type without a provider, or a
// provider that returned none.
KDMusicPlayerRemoteControlProtocol* KDMusicPlayerUtils::currentRemoteControl() const
{
    switch (m_currentType) {
    case KDMusicPlayerTypeDevice:
        return &KDMusicPlayer::shared();
    case KDMusicPlayerTypeMediaLibrary:
        return &KDiTunesMusicPlayer::shared();
    case KDMusicPlayerTypeDLNARenderer:
    case KDMusicPlayerTypeCast:
        if (KDPlaybackTargetProvider* targets = KDPlaybackTargets::provider())
            return targets->musicRemoteControl(targetKind(m_currentType));
        break;
    }
    return nullptr;
}

// Defines one forwarding method per command. The name serves both as the member here and as the
// call on the queue, so the two must match and take no arguments. The queue is looked up on every
// call, so a command follows the latest change of type, and it is dropped when there is no queue.
#define KD_FORWARD(op)                                                                                                 \
    void KDMusicPlayerUtils::op()                                                                                      \
    {                                                                                                                  \
        if (KDMusicPlayerRemoteControlProtocol* queue = currentRemoteControl())                                        \
            queue->op();                                                                                               \
    }
KD_FORWARD(remoteControlPlay)
KD_FORWARD(remoteControlPause)
KD_FORWARD(remoteControlStop)
KD_FORWARD(remoteControlTogglePlayPause)
KD_FORWARD(remoteControlNextTrack)
KD_FORWARD(remoteControlPreviousTrack)
#undef KD_FORWARD

void KDMusicPlayerUtils::reset()
{
    // Forgets the target and screen and falls back to the device type without stopping any player
    // or dismissing the screen; a caller that wants silence calls stopAllMusicPlayers() first,
    // while the screen is still recorded.
    m_currentType = KDMusicPlayerTypeDevice;
    m_currentRenderer.reset();
    m_currentUI.clear();
}
