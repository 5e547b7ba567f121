#include "player/music/KDMusicPlayerUtils.h"

#include "cast/KDChromecastMusicPlayer.h"
#include "cast/KDChromecastMusicPlayerUI.h"
#include "cast/KDDLNAMusicConroller.h"
#include "cast/KDDLNAMusicConrollerUI.h"
#include "cast/KDRenderer.h"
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

const QString kPlayMusic = QStringLiteral("play_music");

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
    m_currentRenderer = renderer;
    const QString location = locationName(mediaArray.at(start)->location());
    switch (renderer->type()) {
    case KDRendererTypeChromecast:
        KNAnalytics::logEventWithName(kPlayMusic, QStringLiteral("on_chromecast"), location);
        m_currentType = KDMusicPlayerTypeCast;
        stopPlayers({KDMusicPlayerTypeDevice, KDMusicPlayerTypeMediaLibrary, KDMusicPlayerTypeDLNARenderer,
                     KDMusicPlayerTypeCast});
        KDChromecastMusicPlayer::shared().playOnRenderer(renderer, mediaArray, start);
        break;
    case KDRendererTypeDLNA:
        KNAnalytics::logEventWithName(kPlayMusic, QStringLiteral("on_dlna_renderer"), location);
        m_currentType = KDMusicPlayerTypeDLNARenderer;
        stopPlayers({KDMusicPlayerTypeDevice, KDMusicPlayerTypeMediaLibrary, KDMusicPlayerTypeDLNARenderer,
                     KDMusicPlayerTypeCast});
        KDDLNAMusicConroller::shared().playWithItems(mediaArray, start, renderer->uuid());
        break;
    case KDRendererTypeDevice:
        KNAnalytics::logEventWithName(kPlayMusic, QStringLiteral("on_device"), location);
        // The first record, whatever the start, decides the library player.
        if (mediaArray.first()->location() == KDMediaLocationLibrary) {
            m_currentType = KDMusicPlayerTypeMediaLibrary;
            stopPlayers({KDMusicPlayerTypeDevice, KDMusicPlayerTypeDLNARenderer, KDMusicPlayerTypeCast});
            KDiTunesMusicPlayer::shared().play(mediaArray, start);
        } else {
            m_currentType = KDMusicPlayerTypeDevice;
            stopPlayers({KDMusicPlayerTypeMediaLibrary, KDMusicPlayerTypeDLNARenderer, KDMusicPlayerTypeCast});
            KDMusicPlayer::shared().playWithItems(mediaArray, start);
        }
        break;
    default:
        qDebug() << "[KDMusicPlayerUtils] no music queue for target type" << renderer->type();
        break;
    }
    showMusicPlayer();
}

void KDMusicPlayerUtils::addToRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                       const QList<std::shared_ptr<KDMediaInfo>>& mediaArray)
{
    if (!renderer)
        return;
    if (m_currentRenderer && m_currentRenderer->isSameRenderer(*renderer)) {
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
    switch (m_currentType) {
    case KDMusicPlayerTypeDevice:
        KDMusicPlayer::shared().addToQueueWithItems(mediaArray);
        break;
    case KDMusicPlayerTypeDLNARenderer:
        KDDLNAMusicConroller::shared().addToQueueWithItems(mediaArray);
        break;
    default:
        break;
    }
}

ui::ViewController* KDMusicPlayerUtils::currentUI() const
{
    return qobject_cast<ui::ViewController*>(m_currentUI.data());
}

void KDMusicPlayerUtils::stopPlayers(const QList<KDMusicPlayerType>& types)
{
    ui::ViewController* screen = currentUI();
    if (screen && screen->presentingViewController())
        screen->presentingViewController()->dismissViewControllerAnimated(false);
    for (KDMusicPlayerType type : types) {
        switch (type) {
        case KDMusicPlayerTypeDevice:
            if (KDMusicPlayer::exists())
                KDMusicPlayer::shared().stop();
            break;
        case KDMusicPlayerTypeMediaLibrary:
            if (KDiTunesMusicPlayer::exists())
                KDiTunesMusicPlayer::shared().stop();
            break;
        case KDMusicPlayerTypeDLNARenderer:
            KDDLNAMusicConroller::shared().stop();
            break;
        case KDMusicPlayerTypeCast:
            if (KDChromecastMusicPlayer::exists())
                KDChromecastMusicPlayer::shared().stop();
            break;
        }
    }
}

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
    ui::ViewController* screen = nullptr;
    switch (m_currentType) {
    case KDMusicPlayerTypeDevice:
        screen = new KDMusicPlayerUI;
        break;
    case KDMusicPlayerTypeMediaLibrary:
        screen = new KDiTunesMusicPlayerUI;
        break;
    case KDMusicPlayerTypeDLNARenderer:
        screen = new KDDLNAMusicConrollerUI;
        break;
    case KDMusicPlayerTypeCast:
        screen = new KDChromecastMusicPlayerUI;
        break;
    }
    m_currentUI = screen;
    if (!top->presentViewController(screen, true))
        delete screen;
}

KDMusicPlayerRemoteControlProtocol* KDMusicPlayerUtils::currentRemoteControl() const
{
    switch (m_currentType) {
    case KDMusicPlayerTypeDevice:
        return &KDMusicPlayer::shared();
    case KDMusicPlayerTypeMediaLibrary:
        return &KDiTunesMusicPlayer::shared();
    case KDMusicPlayerTypeDLNARenderer:
        return &KDDLNAMusicConroller::shared();
    case KDMusicPlayerTypeCast:
        break;
    }
    return nullptr;
}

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
    m_currentType = KDMusicPlayerTypeDevice;
    m_currentRenderer.reset();
    m_currentUI.clear();
}
