#pragma once

#include "model/KNURL.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/Time.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class KDVLCExternalSubtitles;
class KNVideoID;
class KNVLCVideoPlayerTrack;
class KNVLCVideoPlayerChapter;

// One playback of one video through the engine, without any view: asks the
// video's playable-URL object for an address, opens the media with its
// options, start tracks and resume point, follows the engine's state and
// time reports (the renewal of expiring addresses included), saves the played
// time, lists and switches tracks and chapters, pauses, plays, moves and
// closes.
//
// Threads: lives on the main thread; every call and every callback happens
// there (answers of URL objects and copies of remote subtitle files that come
// on other threads are brought back to it first).
//
// Ownership: the session owns its engine player (vlcPlayer(), a child that
// lives from open to close) and the attachment of external subtitle files
// with their private local copies (KDVLCExternalSubtitles, until the session
// goes). It does not own its owner: the owner sets
// the callbacks it wants (any may stay empty) and keeps the session alive
// while it is used; destroying the session closes it (saving the played time)
// without calling any callback.
//
// The owner decides what the screen shows: the session only tells it what
// happened through Callbacks, always after its own state is up to date, and
// the owner may call back into the session (close, start) from inside one.
class KDVLCPlaybackSession : public QObject, public vlc::MediaPlayerDelegate {
    Q_OBJECT
public:
    // Start choice of the audio track.
    struct AudioTrack {
        enum class Kind { selected, preferredLanguage };
        Kind kind = Kind::preferredLanguage;
        int trackId = 0; // for `selected`
        static AudioTrack selected(int id) { return {Kind::selected, id}; }
        static AudioTrack preferredLanguage() { return {Kind::preferredLanguage, 0}; }
    };
    // Start choice of the subtitle track.
    struct SubtitlesTrack {
        enum class Kind { selected, off, first, preferredLanguage };
        Kind kind = Kind::off;
        int trackId = 0; // for `selected`
        static SubtitlesTrack selected(int id) { return {Kind::selected, id}; }
        static SubtitlesTrack off() { return {Kind::off, 0}; }
        static SubtitlesTrack first() { return {Kind::first, 0}; }
        static SubtitlesTrack preferredLanguage() { return {Kind::preferredLanguage, 0}; }
    };

    struct Callbacks {
        // start(): a session begins (before the address is asked for).
        std::function<void()> starting;
        // The URL object gave no address: the session is still waiting and
        // not closed; the owner closes it.
        std::function<void()> noAddress;
        // An address came: the media is about to be made and opened.
        std::function<void()> opening;
        // The engine player of the media being opened exists (no media is
        // set on it yet): the owner gives it its view, picture and volume.
        std::function<void(vlc::MediaPlayer*)> playerCreated;
        // Every engine state report, before the session acts on it.
        std::function<void(vlc::MediaPlayerState)> stateChanging;
        // The engine stopped or ended after playback had started and no
        // renewal took place; the session is still open.
        std::function<void()> ended;
        // The engine stopped before playback started, or failed; still open.
        std::function<void()> failed;
        // The source stopped answering during playback and no renewal took
        // place; still open.
        std::function<void()> sourceLost;
        // A re-opened media that was paused plays: the owner pauses it
        // (pause()); the session then moves it back to its place.
        std::function<void()> pauseWanted;
        // Every time report: the engine's time, remaining time and position.
        std::function<void(vlc::Time, vlc::Time, float)> timeChanged;
        // close(): `hadPlayer` tells whether an engine player was stopped.
        std::function<void(bool hadPlayer)> closed;
        // Whole seconds of the video as the owner last saw them; used when
        // the media gives no length.
        std::function<qint64()> knownDuration;
    };

    KDVLCPlaybackSession(KNURLPtr url, const QList<KNURLPtr>& subtitles, std::shared_ptr<KNVideoID> videoID,
                         QObject* parent = nullptr);
    ~KDVLCPlaybackSession() override;

    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    // Asks the URL object for an address and opens it (also when it answers
    // at once). Nothing happens while a session runs or waits for its address.
    // An https address without a token is first checked on the pool (still
    // waiting for the address meanwhile): one whose redirects leave https
    // fails with the refusal as its reason, a playlist is read by the engine
    // from the address its redirects led to, anything else as open() reads it.
    void start();
    // Opens `address` (with the bearer `token`, null for none) on a new engine player and plays it.
    void open(const QUrl& address, const QString& token);
    // Saves the played time (at `position` when given), stops and drops the
    // engine player and forgets a pending address and restart.
    void close(std::optional<float> position = std::nullopt);
    // Writes the played time to the store: the engine's time, or `position`
    // times the duration. Only with an identity, after playback started, and
    // when the time changed since the last write.
    void savePlayedTime(std::optional<float> position = std::nullopt);
    bool isRunning() const { return m_vlcPlayer || m_waitingForURL; }
    // Why the media last opened could not play, in words for the user: why
    // its source could not be opened (a refused redirect), else that the file
    // holds no video (its bytes were read and the engine found neither a
    // picture nor a sound in them), else what the engine said (the first
    // error a module it had chosen logged since the open); empty when none of
    // them is known, or when no media was opened since start().
    QString failureReason() const;

    // Pauses the engine; a position chosen while paused is forgotten.
    void pause();
    // Plays on. When a restart is marked (needsRestart) the session is
    // closed at the chosen position and started again, and false is returned.
    bool play();
    // Moves to `milliseconds` from the start.
    void seek(qint64 milliseconds);
    // Re-opens the media at once at exactly the current place with the
    // current settings; a paused media is paused again there.
    void restartAtCurrentPosition();
    bool subtitlesLookDiffersFromOpenedMedia() const;
    // Subtitle size and colour, rate and delays from the settings, as at open.
    void applyPlaybackSettings();

    void handleStateChange();
    void handleTimeChange();
    void mediaPlayerStateChanged(vlc::MediaPlayer* player) override;
    void mediaPlayerTimeChanged(vlc::MediaPlayer* player) override;
    void mediaPlayerTracksChanged(vlc::MediaPlayer* player) override;

    // Tracks and chapters of the engine with the current entry.
    std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>> audioTracks() const;
    std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>> subtitlesTracks() const;
    std::pair<QList<std::shared_ptr<KNVLCVideoPlayerChapter>>, std::shared_ptr<KNVLCVideoPlayerChapter>> chapters() const;
    std::optional<int> matchPreferredAudioTrack() const;
    std::optional<int> matchPreferredSubtitlesTrack() const;
    // Switch the engine to a track when it is not the current one; true when
    // switched. The choices are kept in the played-time record by
    // rememberTracks().
    bool selectAudioTrack(int index);
    bool selectSubtitlesTrack(int index);
    void rememberTracks(std::optional<qint64> audioId, std::optional<qint64> subtitlesId);

    // The address may expire (cloud and SMB sources): renewed after an hour.
    bool urlIsExpiring() const;
    // The clock that dates a session's start and measures its age for the
    // renewal; an empty function brings the system clock back.
    static void setClock(std::function<QDateTime()> now);

    KNURLPtr url() const { return m_url; }
    QList<KNURLPtr> subtitlesURLs() const { return m_subtitlesURLs; }
    // The private local copies of remote subtitle files handed to the engine.
    QStringList subtitleCopyPaths() const;
    std::shared_ptr<KNVideoID> videoID() const { return m_videoID; }
    bool waitingForURL() const { return m_waitingForURL; }
    std::optional<QDateTime> initTime() const { return m_initTime; }
    bool needsRestart() const { return m_needsRestart; }
    void setNeedsRestart(bool needs) { m_needsRestart = needs; }
    vlc::MediaPlayer* vlcPlayer() const { return m_vlcPlayer; }
    qint64 lastSavedTime() const { return m_lastSavedTime; }
    bool playbackStarted() const { return m_playbackStarted; }
    bool positionSet() const { return m_positionSet; }
    std::optional<AudioTrack> startAudioTrack() const { return m_startAudioTrack; }
    std::optional<SubtitlesTrack> startSubtitlesTrack() const { return m_startSubtitlesTrack; }
    std::optional<qint64> startAudioDelay() const { return m_startAudioDelay; }
    std::optional<qint64> startSubtitlesDelay() const { return m_startSubtitlesDelay; }
    // A position (0..1) chosen while paused; the next play or restart uses it.
    std::optional<float> cachedPosition() const { return m_cachedPosition; }
    void setCachedPosition(std::optional<float> position) { m_cachedPosition = position; }

private:
    void checkThenOpen(const QUrl& address);
    void openMedia(std::shared_ptr<vlc::Media> media);
    void applyPendingStartChoices();
    void endOfPlayback();
    void sourceFailed();
    bool renewExpiredSession();
    qint64 knownDuration() const;

    KNURLPtr m_url;
    QList<KNURLPtr> m_subtitlesURLs;
    std::shared_ptr<KNVideoID> m_videoID;
    KDVLCExternalSubtitles* m_externalSubtitles; // child
    Callbacks m_callbacks;
    bool m_waitingForURL = false;
    quint64 m_addressChecks = 0; // the check whose answer is awaited
    QString m_checkFailureReason;
    std::optional<QDateTime> m_initTime;
    bool m_needsRestart = false;
    QPointer<vlc::MediaPlayer> m_vlcPlayer;
    qint64 m_lastSavedTime = -1;
    bool m_playbackStarted = false;
    bool m_positionSet = false;
    std::optional<AudioTrack> m_startAudioTrack;
    std::optional<qint64> m_startAudioDelay;
    std::optional<SubtitlesTrack> m_startSubtitlesTrack;
    std::optional<qint64> m_startSubtitlesDelay;
    std::optional<float> m_cachedPosition;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // weak handle for late answers
    // Subtitle size and colour the running media was opened with.
    int m_openedSubtitlesSize = 0;
    int m_openedSubtitlesColor = 0;
    // The place (milliseconds) at which the next open starts, instead of the
    // played-time record's resume point, and whether the media it opens is
    // paused there once it plays (restartAtCurrentPosition).
    std::optional<qint64> m_restartStartMs;
    bool m_restartPaused = false;
    // The re-opened media is paused at this place at its first playing report.
    std::optional<qint64> m_pauseAtMs;
};
