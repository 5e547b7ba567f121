#pragma once

#include "player/music/KDMusicPlayerStreamer.h"

#include <memory>

class KDVLCAudioPlayer;

// The streamer on libVLC: asks the record's URL object for its address (and
// bearer token), plays it in a KDVLCAudioPlayer, maps the engine's states
// (2 playing, 3 paused, 4 ended or failed) and follows the audio session:
// an interruption pauses a playing track, its end with should-resume resumes
// a paused one; the output device going away pauses and nothing resumes it.
// An address that arrives after the track was stopped opens nothing. It never
// prepares a next record. Main thread.
class KDMusicPlayerCustomStreamer : public KDMusicPlayerStreamer {
    Q_OBJECT
public:
    KDMusicPlayerCustomStreamer(const KDMediaInfoPtr& item, qint64 startTime, QObject* parent = nullptr);
    ~KDMusicPlayerCustomStreamer() override;

    void play() override;
    void stop() override;
    void togglePlayPause() override;
    void seek(qint64 seconds) override;
    bool soundCameOut() const override;

    KDVLCAudioPlayer* player() const { return m_player.get(); }
    // The engine finished the track. When it did not run to the end (see
    // KDVLCAudioPlayer::ranToTheEnd) and the address names a server, the
    // server is asked first, while the state stays as it was: one that no
    // longer answers is told as the failure before the state becomes
    // Finished.
    void engineFinished();
    qint64 startTime() const { return m_startTime; }

private:
    void addressReady(const QUrl& url, const QString& token);
    void observeAudioSession();

    std::unique_ptr<KDVLCAudioPlayer> m_player;
    qint64 m_startTime = 0;
    QList<QMetaObject::Connection> m_sessionObservers;
};
