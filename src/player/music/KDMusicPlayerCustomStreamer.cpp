/*
 * Plays one record through a KDVLCAudioPlayer, with the streamer's state deciding what a late
 * answer may still do. play() sets Loading and asks the URL object for an address, addressReady()
 * builds and starts the player, and engineFinished() turns the engine's end into Finished, after a
 * server probe where one applies. Both waits can be overtaken by stop(), so their callbacks check
 * the state or the current player first.
 */
#include "player/music/KDMusicPlayerCustomStreamer.h"

#include "model/KDMediaInfo.h"
#include "model/KNURL.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AudioSession.h"
#include "player/music/KDMusicPlayerServerProbe.h"
#include "player/music/KDVLCAudioPlayer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

KDMusicPlayerCustomStreamer::KDMusicPlayerCustomStreamer(const KDMediaInfoPtr& item, qint64 startTime, QObject* parent)
    : KDMusicPlayerStreamer(item, parent)
    , m_startTime(startTime)
{
}

KDMusicPlayerCustomStreamer::~KDMusicPlayerCustomStreamer()
{
    if (m_player) {
        // The delegate is cleared before stopVLC() so that nothing the engine reports while
        // stopping can reach an object being destroyed.
        m_player->setDelegate(nullptr);
        m_player->stopVLC();
    }
}

void KDMusicPlayerCustomStreamer::play()
{
    const KNURLPtr url = currentItem() ? currentItem()->url() : nullptr;
    if (!url) {
        setState(Finished);
        return;
    }
    // Set before the request: the completion may run at once on the main thread, and
    // addressReady() accepts an address only in Loading.
    setState(Loading);
    QPointer<KDMusicPlayerCustomStreamer> weak(this);
    url->generateURLWithCompletion([weak](const QUrl& address, const QString& token) {
        auto deliver = [weak, address, token] {
            if (weak)
                weak->addressReady(address, token);
        };
        // Off the main thread the delivery is queued to it, so the weak pointer is tested and the
        // player made there.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            deliver();
        else
            foundation::Dispatch::mainAsync(deliver);
    });
}

void KDMusicPlayerCustomStreamer::addressReady(const QUrl& url, const QString& token)
{
    if (url.isEmpty() || state() != Loading) {
        setState(Finished);
        return;
    }
    m_player = std::make_unique<KDVLCAudioPlayer>(url, token, m_startTime);
    m_player->setDelegate(this);
    observeAudioSession();
    m_player->play();
}

void KDMusicPlayerCustomStreamer::observeAudioSession()
{
    media::AudioSession* session = media::AudioSession::shared();
    m_sessionObservers << connect(session, &media::AudioSession::interruptionBegan, this, [this] {
        // toggle() flips the state, so it is called only on a playing track; on a paused one it
        // would start the sound.
        if (m_player && m_player->state() == KDVLCAudioPlayer::State::playing)
            m_player->toggle();
    });
    m_sessionObservers << connect(session, &media::AudioSession::interruptionEnded, this, [this](bool shouldResume) {
        if (m_player && shouldResume && m_player->state() == KDVLCAudioPlayer::State::paused)
            m_player->toggle();
    });
    m_sessionObservers << connect(session, &media::AudioSession::routeChanged, this,
                                  [this](media::AudioSession::RouteChangeReason reason) {
                                      if (m_player && reason == media::AudioSession::RouteChangeReason::oldDeviceUnavailable
                                          && m_player->state() == KDVLCAudioPlayer::State::playing)
                                          m_player->toggle();
                                  });
}

void KDMusicPlayerCustomStreamer::stop()
{
    // The observers and the delegate go first, so neither a session signal nor the engine can act
    // on a player being torn down.
    removeBaseObservers();
    for (const QMetaObject::Connection& c : std::as_const(m_sessionObservers))
        disconnect(c);
    m_sessionObservers.clear();
    if (m_player) {
        m_player->setDelegate(nullptr);
        m_player->stopVLC();
    }
    m_player.reset();
    // A later play() on this object builds its player from 0, not from the old resume point.
    m_startTime = 0;
    setState(Idle);
}

void KDMusicPlayerCustomStreamer::togglePlayPause()
{
    if (m_player)
        m_player->toggle();
}

void KDMusicPlayerCustomStreamer::seek(qint64 seconds)
{
    // The engine takes milliseconds, so 90 becomes 90000. The product is narrowed to 32 bits,
    // which holds positions up to 2147483 seconds.
    if (m_player && m_player->vlcPlayer())
        m_player->seek(qint64(qint32(seconds * 1000)));
}

bool KDMusicPlayerCustomStreamer::soundCameOut() const
{
    return m_player && m_player->played();
}

void KDMusicPlayerCustomStreamer::engineFinished()
{
    KDVLCAudioPlayer* player = m_player.get();
    if (!player)
        return;
    setFailureReason(player->failureReason());
    if (player->ranToTheEnd() || !KDMusicPlayerServerProbe::canProbe(player->url())) {
        setState(Finished);
        return;
    }
    // Read now, because the player may be gone when the probe answers; the callback uses the
    // captured pointer only to compare identity.
    const bool played = player->played();
    QPointer<KDMusicPlayerCustomStreamer> weak(this);
    KDMusicPlayerServerProbe::probe(player->url(), this, [weak, player, played](bool answered) {
        // A track stopped (or replaced) meanwhile has no end to report.
        if (!weak || weak->m_player.get() != player || weak->state() == Idle)
            return;
        // Set before Finished, so whoever reacts to the state change can already read the failure.
        // A server that did answer leaves just the engine's own reason from above.
        if (!answered)
            weak->setFailure(played ? Failure::connectionLost : Failure::serverDidNotAnswer);
        weak->setState(Finished);
    });
}
