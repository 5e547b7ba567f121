#pragma once

#include "platform/vlc/MediaPlayer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

class KDMusicPlayerCustomStreamer;

// One engine media player for one track of the engine streamer: opens the
// address (with its bearer token) through makeVLCMedia with the video
// settings' network caching and the start time, and maps the engine's states
// onto its own (playing, paused, finished; finished is final) for its
// delegate. The engine reports on the main thread. Main thread.
class KDVLCAudioPlayer : public vlc::MediaPlayerDelegate {
public:
    enum class State : quint8 { playing = 0, paused = 1, finished = 2 };

    KDVLCAudioPlayer(const QUrl& url, const QString& token, qint64 startTime);
    ~KDVLCAudioPlayer() override;
    KDVLCAudioPlayer(const KDVLCAudioPlayer&) = delete;
    KDVLCAudioPlayer& operator=(const KDVLCAudioPlayer&) = delete;

    State state() const { return m_state; }
    KDMusicPlayerCustomStreamer* delegate() const { return m_delegate; }
    void setDelegate(KDMusicPlayerCustomStreamer* delegate) { m_delegate = delegate; }
    QUrl url() const { return m_url; }
    qint64 startTime() const { return m_startTime; }
    // The engine player, made by play(); nullptr before and after stopVLC().
    vlc::MediaPlayer* vlcPlayer() const { return m_vlcPlayer; }

    // Makes the engine player and starts it (once HeldStarts allow); once.
    void play();
    // Pauses when the engine plays, plays otherwise (a held start happens at
    // once).
    void toggle();
    // Clears the engine's delegate, stops and drops the engine player.
    void stopVLC();
    // The engine is moved to `milliseconds` (the place counts as reached
    // when the media ends before its clock reports again).
    void seek(qint64 milliseconds);
    // Once finished: whether the sound played, and whether the media ended
    // at its end without a move (a failure, an end well before the media's
    // length, or any end after a move, is not one: an engine whose source
    // failed after a move plays on what it had read under the clock of the
    // place moved to, and ends at the length).
    bool played() const { return m_played; }
    bool ranToTheEnd() const { return m_ranToTheEnd; }
    // Once finished without playing any sound: why, in words for the user
    // (vlc::MediaPlayer::failureReason); empty when it is not known.
    QString failureReason() const { return m_failureReason; }

    // While one lives, engine players are made but not started; the last
    // one to go starts those still held. For tracks that replace one another
    // at once (files handed over several together): a track stopped while
    // its engine opens cuts the engine's read short, and the engine then
    // loads every reader it has in turn to try them on the file, some 3 MiB
    // kept for the rest of the session. Main thread.
    class HeldStarts {
    public:
        HeldStarts();
        ~HeldStarts();
        HeldStarts(const HeldStarts&) = delete;
        HeldStarts& operator=(const HeldStarts&) = delete;
    };

    void mediaPlayerStateChanged(vlc::MediaPlayer* player) override;
    void mediaPlayerTimeChanged(vlc::MediaPlayer* player) override;

private:
    // The engine plays at the audio session's volume (1 is the engine's 100)
    // on its chosen device, and follows both while it lives.
    static void followAudioSession(vlc::MediaPlayer* player);
    static QList<KDVLCAudioPlayer*>& heldPlayers();
    void startEngine();

    static int s_heldStarts;

    State m_state = State::playing;
    QPointer<KDMusicPlayerCustomStreamer> m_delegate;
    QUrl m_url;
    QString m_token;
    qint64 m_startTime = 0;
    vlc::MediaPlayer* m_vlcPlayer = nullptr;
    bool m_startPending = false;
    bool m_played = false;
    bool m_ranToTheEnd = false;
    QString m_failureReason;
    qint64 m_placeMs = 0; // the engine's last time, or the place a seek moved to
    bool m_moved = false;  // a seek was asked
};
