/*
 * Runs one vlc::MediaPlayer for one track and reports to the streamer that is its delegate. play()
 * builds and configures the engine, the engine's callbacks then update the state, place and
 * duration, and stopVLC() takes it down. A hold count and a list of waiting players, shared by all
 * instances, delay the actual start while a HeldStarts lives.
 */
#include "player/music/KDVLCAudioPlayer.h"

#include "platform/media/AudioSession.h"
#include "platform/vlc/Media.h"
#include "player/music/KDMusicPlayerCustomStreamer.h"
#include "player/video/KDVLCMediaFactory.h"
#include "player/video/KNVideoPlayerSettings.h"

#include <cmath>
#include <utility>

int KDVLCAudioPlayer::s_heldStarts = 0;

namespace {

// How far before the media's length an end still counts as complete: for a length of 200000 ms, a
// last place of 195000 or later does.
constexpr qint64 kEndMarginMs = 5000;

} // namespace

KDVLCAudioPlayer::KDVLCAudioPlayer(const QUrl& url, const QString& token, qint64 startTime)
    : m_url(url)
    , m_token(token)
    , m_startTime(startTime)
{
}

KDVLCAudioPlayer::~KDVLCAudioPlayer()
{
    stopVLC();
}

void KDVLCAudioPlayer::followAudioSession(vlc::MediaPlayer* player)
{
    media::AudioSession* session = media::AudioSession::shared();
    const auto volume = [](float level) { return int(std::lround(level * 100)); };
    player->setVolume(volume(session->outputVolume()));
    player->setAudioOutputDevice(session->outputDevice());
    // The player is the context object of both connections, so they end when it is deleted and the
    // captured raw pointer is not used afterwards.
    QObject::connect(session, &media::AudioSession::outputVolumeChanged, player,
                     [player, volume](float level) { player->setVolume(volume(level)); });
    QObject::connect(session, &media::AudioSession::outputDeviceChanged, player,
                     [player](const QByteArray& id) { player->setAudioOutputDevice(id); });
}

void KDVLCAudioPlayer::play()
{
    if (m_vlcPlayer)
        return;
    std::shared_ptr<vlc::Media> media = makeVLCMedia(m_url, m_token);
    media->addOption(QStringLiteral("network-caching"),
                     QString::number(KNVideoPlayerSettings::valueAndName(KNVideoPlayerSettings::networkCaching()).first));
    if (m_startTime > 0)
        media->addOption(QStringLiteral("start-time"), QString::number(m_startTime));
    m_vlcPlayer = new vlc::MediaPlayer;
    followAudioSession(m_vlcPlayer);
    m_vlcPlayer->setDelegate(this);
    m_vlcPlayer->setMedia(media);
    // Everything but the start is done by now, so a held player has its engine, delegate and media
    // and needs only startEngine().
    if (s_heldStarts > 0) {
        m_startPending = true;
        heldPlayers().append(this);
        return;
    }
    m_vlcPlayer->play();
}

QList<KDVLCAudioPlayer*>& KDVLCAudioPlayer::heldPlayers()
{
    // Never destroyed: a player stopped at exit still takes itself off it.
    static auto* const players = new QList<KDVLCAudioPlayer*>;
    return *players;
}

void KDVLCAudioPlayer::startEngine()
{
    // Leaves the list first, because toggle() can start a player while the hold still lives; the
    // pending flag then keeps it from being started twice.
    heldPlayers().removeAll(this);
    if (!m_startPending || !m_vlcPlayer)
        return;
    m_startPending = false;
    m_vlcPlayer->play();
}

KDVLCAudioPlayer::HeldStarts::HeldStarts()
{
    ++s_heldStarts;
}

KDVLCAudioPlayer::HeldStarts::~HeldStarts()
{
    if (--s_heldStarts > 0)
        return;
    // One at a time off the list: a start that ends another held player
    // takes that one off too.
    while (!heldPlayers().isEmpty())
        heldPlayers().takeFirst()->startEngine();
}

void KDVLCAudioPlayer::toggle()
{
    if (!m_vlcPlayer)
        return;
    // A toggle before the start asks for sound, so it starts the engine instead of querying one
    // that has not been played yet.
    if (m_startPending) {
        startEngine();
        return;
    }
    if (m_vlcPlayer->isPlaying())
        m_vlcPlayer->pause();
    else
        m_vlcPlayer->play();
}

void KDVLCAudioPlayer::stopVLC()
{
    if (!m_vlcPlayer)
        return;
    heldPlayers().removeAll(this);
    m_startPending = false;
    // The member is cleared and the delegate detached before stop(), so a state change caused by
    // stopping is not reported as the end of the track.
    vlc::MediaPlayer* player = m_vlcPlayer;
    m_vlcPlayer = nullptr;
    player->setDelegate(nullptr);
    player->stop();
    delete player;
}

void KDVLCAudioPlayer::seek(qint64 milliseconds)
{
    if (!m_vlcPlayer)
        return;
    m_vlcPlayer->setTime(milliseconds);
    m_placeMs = milliseconds;
    m_moved = true;
}

void KDVLCAudioPlayer::mediaPlayerStateChanged(vlc::MediaPlayer*)
{
    // Finished is final: later engine reports neither change the result nor call engineFinished()
    // a second time.
    if (!m_vlcPlayer || m_state == State::finished)
        return;
    switch (m_vlcPlayer->state()) {
    case vlc::MediaPlayerState::Stopped:
    case vlc::MediaPlayerState::Ended:
    case vlc::MediaPlayerState::Error: {
        m_state = State::finished;
        // An audio-only media ends about a second before its length; a
        // source lost while it plays ends it earlier.
        const std::shared_ptr<vlc::Media> media = m_vlcPlayer->media();
        const qint64 length = media ? media->lengthMs() : -1;
        // A length that is unknown or zero cannot be compared, so a plain end without a seek is
        // then accepted as complete.
        m_ranToTheEnd = m_vlcPlayer->state() == vlc::MediaPlayerState::Ended && !m_moved
                        && (length <= 0 || m_placeMs >= length - kEndMarginMs);
        if (!m_played)
            m_failureReason = m_vlcPlayer->failureReason(QObject::tr("The file is not an audio file"));
        break;
    }
    default:
        m_state = m_vlcPlayer->isPlaying() ? State::playing : State::paused;
        break;
    }
    if (!m_delegate || !m_delegate->player())
        return;
    // The end flag and failure reason are set before this call, so the delegate can read them from
    // within engineFinished().
    if (m_state == State::finished)
        m_delegate->engineFinished();
    else
        m_delegate->setState(qint64(m_delegate->player()->state()) + 2);
}

void KDVLCAudioPlayer::mediaPlayerTimeChanged(vlc::MediaPlayer*)
{
    if (!m_vlcPlayer || !m_delegate)
        return;
    const qint64 ms = m_vlcPlayer->time().intValue();
    // A zero time neither counts as sound played nor overwrites the place a seek has set.
    if (ms > 0) {
        m_played = true;
        m_placeMs = ms;
    }
    // The delegate works in whole seconds and is told only of changes: 61200 and 61800 ms both
    // give 61, so the second report sets nothing. A missing or negative length becomes 0.
    const qint64 t = ms / 1000;
    const std::shared_ptr<vlc::Media> media = m_vlcPlayer->media();
    const qint64 d = media ? qMax<qint64>(media->lengthMs(), 0) / 1000 : 0;
    if (m_delegate->progress() != t)
        m_delegate->setProgress(t);
    if (m_delegate->duration() != d)
        m_delegate->setDuration(d);
}
