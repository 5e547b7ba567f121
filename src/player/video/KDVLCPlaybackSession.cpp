// The playback session of the engine video player: asking the playable-URL
// object for an address, opening the media with its options and resume point,
// the engine's state and time reports (with the renewal of expiring addresses),
// saving the played time, closing, pausing and playing on.
#include "player/video/KDVLCPlaybackSession.h"

#include "access/cloud/dropbox/KNDropboxURL.h"
#include "access/cloud/gdrive/KNGoogleDriveURL.h"
#include "access/cloud/onedrive/KNOneDriveURL.h"
#include "access/smb/KNSMBURL.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoID.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/vlc/Media.h"
#include "player/video/KDVLCExtensions.h"
#include "player/video/KDVLCExternalSubtitles.h"
#include "player/video/KDVLCMediaFactory.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KNVideoPlayerSettings.h"
#include "player/video/KNVLCVideoPlayerChapter.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QThreadPool>


namespace {

// Shared by all sessions in the process, so replacing it also changes the measured age of sessions
// already running.
std::function<QDateTime()> s_sessionClock;

QDateTime sessionNow()
{
    return s_sessionClock ? s_sessionClock() : QDateTime::currentDateTimeUtc();
}

// Expiring addresses are renewed when a session ends after this many seconds.
constexpr qint64 kRenewalAge = 3600;

// Subtitle text size the engine gets for the current scale: 16 divided by the
// scale, truncated (32 for 0.5x, 16 for 1x, 8 for 2x).
int subtitlesFontSize()
{
    // The division truncates: a scale of 1.5 gives 10.67, so 10. A scale of zero or less falls
    // back to 16 instead of dividing by it.
    const double scale = KNVideoPlayerSettings::currentSubtitlesScale();
    return scale > 0 ? int(16.0 / scale) : 16;
}

// Null when the video has no identity, so callers test the result before reading a resume point or
// saved tracks from it.
KNVideoTimeInfoPtr playedTimeRecord(const std::shared_ptr<KNVideoID>& videoID)
{
    return videoID ? KNPlayedTimeSettings::shared().videoInfoForVideoID(videoID) : nullptr;
}

} // namespace

// The subtitles helper gets a function, not a pointer, because each open makes a new engine
// player. The function gives the current one, or null while none is open.
KDVLCPlaybackSession::KDVLCPlaybackSession(KNURLPtr url, const QList<KNURLPtr>& subtitles,
                                           std::shared_ptr<KNVideoID> videoID, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_subtitlesURLs(subtitles)
    , m_videoID(std::move(videoID))
    , m_externalSubtitles(new KDVLCExternalSubtitles([this] { return m_vlcPlayer.data(); }, this))
{
}

KDVLCPlaybackSession::~KDVLCPlaybackSession()
{
    // Cleared before close(), which would otherwise call `closed` on an owner that may be going
    // away too. It also means knownDuration() gives 0 during this last save, so a media without a
    // length is saved with duration 0.
    m_callbacks = {};
    if (isRunning())
        close();
}

void KDVLCPlaybackSession::setClock(std::function<QDateTime()> clock)
{
    s_sessionClock = std::move(clock);
}

// ---- start and open ----

void KDVLCPlaybackSession::start()
{
    if (isRunning())
        return;
    m_playbackStarted = false;
    m_checkFailureReason.clear();
    // The age that renewExpiredSession() measures counts from here; close() clears it.
    m_initTime = sessionNow();
    if (m_callbacks.starting)
        m_callbacks.starting();
    // Set before the address is asked for, because the completion may run inside that very call
    // and drops its answer while the flag is off.
    m_waitingForURL = true;

    QPointer<KDVLCPlaybackSession> self(this);
    // `alive` expires when the session's members are destroyed, which is before QObject clears the
    // QPointer, so the two checks together cover the whole teardown.
    std::weak_ptr<int> alive = m_alive;
    m_url->generateURLWithCompletion([self, alive](const QUrl& address, const QString& token) {
        if (alive.expired() || !self || !self->m_waitingForURL)
            return;
        // The waiting flag stays on here, so isRunning() remains true and another start() does
        // nothing until the owner calls close().
        if (address.isEmpty()) {
            if (self->m_callbacks.noAddress)
                self->m_callbacks.noAddress();
            return;
        }
        const bool secure = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        // The test is for a null token, not an empty one: an empty but non-null token goes
        // straight to open(), as do plain http and other schemes.
        if (token.isNull() && address.isValid() && secure) {
            self->checkThenOpen(address);
            return;
        }
        self->m_waitingForURL = false;
        self->open(address, token);
    });
}

// The engine would follow a redirect from https down to http by itself, so an
// https address is read through the project's http reader; a playlist,
// though, the engine must read by address to reach its entries. Which one it
// is, and whether its redirects stay on https, is asked first.
void KDVLCPlaybackSession::checkThenOpen(const QUrl& address)
{
    QPointer<KDVLCPlaybackSession> self(this);
    std::weak_ptr<int> alive = m_alive;
    // The waiting flag alone cannot tell an old answer from a new one, since a new start() turns
    // it on again. Once close() and start() have led to check 2, a late answer to check 1 finds
    // the counter at 2 and is dropped.
    const quint64 check = ++m_addressChecks;
    foundation::Dispatch::pool()->start([self, alive, address, check] {
        const KDHttpsAddressCheck answer = checkHttpsAddress(address);
        // Posted to the application object and not to the session, which may be gone by now. The
        // session pointer is looked at only once the answer has arrived on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, address, check, answer] {
                if (alive.expired() || !self || !self->m_waitingForURL || self->m_addressChecks != check)
                    return; // closed, or started again, meanwhile
                // Turned off before the outcome is handled. After a failure there is neither a
                // player nor a pending address, so isRunning() is false and start() can be called
                // again.
                self->m_waitingForURL = false;
                if (!answer.opened) {
                    qDebug("[KDVLCVideoPlayer] the address could not be opened");
                    // Stored before the callback, so that failureReason() already has the answer
                    // when the owner asks from inside `failed`.
                    self->m_checkFailureReason = answer.failureReason;
                    if (self->m_callbacks.failed)
                        self->m_callbacks.failed();
                    return;
                }
                if (!answer.playlist) {
                    self->open(address, QString());
                    return;
                }
                // Same steps as open(), but with a media the engine reads by address itself.
                if (self->m_callbacks.opening)
                    self->m_callbacks.opening();
                self->openMedia(makeVLCPlaylistMedia(answer.address));
            },
            Qt::QueuedConnection);
    });
}

void KDVLCPlaybackSession::open(const QUrl& address, const QString& token)
{
    if (m_callbacks.opening)
        m_callbacks.opening();
    openMedia(makeVLCMedia(address, token));
}

void KDVLCPlaybackSession::openMedia(std::shared_ptr<vlc::Media> media)
{
    const KNVideoTimeInfoPtr info = playedTimeRecord(m_videoID);

    // Start choices: the saved track first, else the preferred language.
    m_startAudioTrack.reset();
    // A saved track wins over the preferred language. With neither, the choice stays empty and
    // applyPendingStartChoices() leaves the engine's own audio track alone.
    if (info && info->audioTrackId())
        m_startAudioTrack = AudioTrack::selected(int(*info->audioTrackId()));
    else if (KNVideoPlayerSettings::preferredAudioLanguage().value.has_value())
        m_startAudioTrack = AudioTrack::preferredLanguage();

    // Unlike audio, subtitles always get a choice: with no saved track and auto-enable off, they
    // are switched off explicitly.
    if (info && info->subtitlesTrackId())
        m_startSubtitlesTrack = SubtitlesTrack::selected(int(*info->subtitlesTrackId()));
    else if (KNVideoPlayerSettings::subtitlesAutoEnable())
        m_startSubtitlesTrack = KNVideoPlayerSettings::preferredSubtitlesLanguage().value.has_value()
                                    ? SubtitlesTrack::preferredLanguage()
                                    : SubtitlesTrack::first();
    else
        m_startSubtitlesTrack = SubtitlesTrack::off();

    // A re-open for new settings starts exactly where the last media was;
    // otherwise resume two seconds before the saved time unless the video
    // was finished.
    m_pauseAtMs.reset();
    // A restart place is in milliseconds and keeps them: 90500 becomes "90.500". Place 0 adds no
    // option, and the saved record is not consulted, so the media starts at the beginning.
    if (m_restartStartMs) {
        if (*m_restartStartMs > 0)
            media->addOption(QStringLiteral("start-time"), QString::number(double(*m_restartStartMs) / 1000.0, 'f', 3));
        if (m_restartPaused)
            m_pauseAtMs = *m_restartStartMs;
    } else if (info && info->time() - 2 > 0 && info->duration() > 0 && !info->isFinished()) {
        // A saved time of 120 starts at 118. A saved time of 2 or less fails the test above and
        // starts at the beginning, as does a record without a duration.
        media->addOption(QStringLiteral("start-time"), QString::number(info->time() - 2));
    }
    // Used up by this open; a later one goes back to the played-time record.
    m_restartStartMs.reset();
    m_restartPaused = false;

    auto* player = new vlc::MediaPlayer(this);
    player->setDelegate(this);
    // Set before the owner is told and before playback, because the delegate methods ignore
    // reports from a player that is not m_vlcPlayer.
    m_vlcPlayer = player;
    if (m_callbacks.playerCreated)
        m_callbacks.playerCreated(player);

    // Media options must be in place before playback, so all of them are added ahead of setMedia()
    // and play().
    media->addOption(QStringLiteral("subsdec-encoding"), KNVideoPlayerSettings::subtitlesEncoding().value);

    // The engine reads the subtitle look when the media opens: set before the media.
    m_openedSubtitlesSize = subtitlesFontSize();
    m_openedSubtitlesColor = KNVideoPlayerSettings::currentSubtitlesColor();
    setSubtitlesFontSize(player, m_openedSubtitlesSize, m_openedSubtitlesColor);

    if (!m_subtitlesURLs.isEmpty())
        m_externalSubtitles->attach(m_subtitlesURLs);

    // The caching value is read only here. A change made during playback therefore takes effect at
    // the next open; applyPlaybackSettings() does not touch it.
    media->addOption(QStringLiteral("network-caching"),
                     QString::number(KNVideoPlayerSettings::valueAndName(KNVideoPlayerSettings::networkCaching()).first));

    player->setMedia(media);

    player->setRate(KDVLCVideoPlayerSettings::rate(KDVLCVideoPlayerSettings::playbackSpeed()));

    // The settings are multiplied by 1000 for the engine, so 250 becomes 250000. Both delays are
    // held back until the first playing report, where handleStateChange() applies them once.
    m_startAudioDelay = qint64(KDVLCVideoPlayerSettings::audioDelay()) * 1000;
    m_startSubtitlesDelay = qint64(KDVLCVideoPlayerSettings::subtitlesDelay()) * 1000;

    player->play();
}

QString KDVLCPlaybackSession::failureReason() const
{
    // The reason from the https check comes first, since in that case no player was made for the
    // address. start() clears it, so it belongs to the current attempt.
    if (!m_checkFailureReason.isEmpty())
        return m_checkFailureReason;
    return m_vlcPlayer ? m_vlcPlayer->failureReason(QObject::tr("The file is not a video")) : QString();
}
QStringList KDVLCPlaybackSession::subtitleCopyPaths() const
{
    return m_externalSubtitles->copyPaths();
}

// ---- engine reports ----

void KDVLCPlaybackSession::mediaPlayerStateChanged(vlc::MediaPlayer* player)
{
    // Reports from a player that close() has already let go are ignored.
    if (player && player == m_vlcPlayer)
        handleStateChange();
}

void KDVLCPlaybackSession::mediaPlayerTimeChanged(vlc::MediaPlayer* player)
{
    if (player && player == m_vlcPlayer)
        handleTimeChange();
}

// Streams that come after playback started (attached subtitle files, which
// open once their copies are made) may be the ones a start choice waits for.
// Before that the media's own streams are still being added: the choices wait
// for the playing report, which comes once they all are.
void KDVLCPlaybackSession::mediaPlayerTracksChanged(vlc::MediaPlayer* player)
{
    if (player && player == m_vlcPlayer && m_playbackStarted)
        applyPendingStartChoices();
}

void KDVLCPlaybackSession::handleStateChange()
{
    if (!m_vlcPlayer)
        return;
    // The state is read before the callback runs. The owner may close the session from inside it,
    // hence the second test of m_vlcPlayer below.
    const vlc::MediaPlayerState state = m_vlcPlayer->state();
    if (m_callbacks.stateChanging)
        m_callbacks.stateChanging(state);
    if (!m_vlcPlayer)
        return;

    switch (state) {
    case vlc::MediaPlayerState::Stopped:
    case vlc::MediaPlayerState::Ended:
        // The same engine state means two things: after playback began it is the end of the video,
        // before that the media could not be played. A stop made by close() does not get here,
        // because the delegate is removed first.
        if (m_playbackStarted)
            endOfPlayback();
        else if (m_callbacks.failed)
            m_callbacks.failed();
        break;
    case vlc::MediaPlayerState::Error:
        if (const std::shared_ptr<vlc::Media> media = m_vlcPlayer->media(); media && media->sourceFailed())
            sourceFailed();
        else if (m_callbacks.failed)
            m_callbacks.failed();
        break;
    case vlc::MediaPlayerState::Playing:
        if (!m_playbackStarted)
            qDebug("[KDVLCVideoPlayer] playback started");
        // From now on the played time may be saved and late tracks may settle a pending start
        // choice.
        m_playbackStarted = true;
        if (m_pauseAtMs) {
            // A paused media re-opened for new settings: paused again at
            // its place (the few frames played to show the picture are undone).
            const qint64 place = *m_pauseAtMs;
            // Cleared before pausing, so that another playing report does not pause the video
            // again.
            m_pauseAtMs.reset();
            if (m_callbacks.pauseWanted)
                m_callbacks.pauseWanted();
            else
                pause();
            seek(place);
        }
        // The player is tested again because the owner may have closed the session in
        // `pauseWanted`. Each delay is dropped once applied, so playing on after a pause does not
        // undo a delay changed in the meantime.
        if (m_vlcPlayer && m_startAudioDelay) {
            m_vlcPlayer->setCurrentAudioPlaybackDelay(*m_startAudioDelay);
            m_startAudioDelay.reset();
        }
        if (m_vlcPlayer && m_startSubtitlesDelay) {
            m_vlcPlayer->setCurrentVideoSubTitleDelay(*m_startSubtitlesDelay);
            m_startSubtitlesDelay.reset();
        }
        break;
    case vlc::MediaPlayerState::Paused:
        // A media that reports a pause counts as started, which savePlayedTime() requires.
        m_playbackStarted = true;
        savePlayedTime();
        break;
    case vlc::MediaPlayerState::Opening:
    case vlc::MediaPlayerState::Buffering:
        break;
    }

    // The callbacks above may have closed the session. Otherwise choices still pending are tried
    // again after each state report, since the track lists may have grown.
    if (m_vlcPlayer)
        applyPendingStartChoices();
}

// The source stopped answering during playback: nothing plays next by itself.
void KDVLCPlaybackSession::sourceFailed()
{
    qDebug("[KDVLCVideoPlayer] the connection to the server was lost");
    if (renewExpiredSession())
        return;
    if (m_callbacks.sourceLost)
        m_callbacks.sourceLost();
}

// An expiring address that has served for more than an hour starts a new
// session with a fresh address when the video is not finished.
bool KDVLCPlaybackSession::renewExpiredSession()
{
    // The age must exceed the limit: 3600 seconds does not renew, 3601 does. A session opened
    // through open() without start() has no start time and is not renewed.
    if (!urlIsExpiring() || !m_initTime || m_initTime->secsTo(sessionNow()) <= kRenewalAge)
        return false;
    // Saved first, so that the finished test below judges the current place and the new session
    // resumes from it. Without an identity there is no record, and so no renewal.
    savePlayedTime();
    const KNVideoTimeInfoPtr info = playedTimeRecord(m_videoID);
    if (!info || info->isFinished())
        return false;
    // A fresh address; the new session resumes before the saved time.
    close();
    start();
    return true;
}

void KDVLCPlaybackSession::endOfPlayback()
{
    // After a renewal the owner is not told of an end; it sees `closed` and `starting` instead.
    if (renewExpiredSession())
        return;
    if (m_callbacks.ended)
        m_callbacks.ended();
}

bool KDVLCPlaybackSession::urlIsExpiring() const
{
    // A null URL object makes each cast null, so the answer is then false.
    const KNURL* url = m_url.get();
    return dynamic_cast<const KNDropboxURL*>(url) || dynamic_cast<const KNGoogleDriveURL*>(url)
           || dynamic_cast<const KNOneDriveURL*>(url) || dynamic_cast<const KNSMBURL*>(url);
}

void KDVLCPlaybackSession::applyPendingStartChoices()
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return;

    if (m_startAudioTrack) {
        // An empty list means the engine has no tracks to offer yet, so the choice is kept for a
        // later report.
        const QList<int> ids = player->audioTrackIndexes();
        if (!ids.isEmpty()) {
            // The preferred language is tried once, on the first non-empty list, and dropped even
            // without a match. A saved id waits until a list contains it.
            if (m_startAudioTrack->kind == AudioTrack::Kind::preferredLanguage) {
                if (const std::optional<int> id = matchPreferredAudioTrack())
                    player->setCurrentAudioTrackIndex(*id);
                m_startAudioTrack.reset();
            } else if (ids.contains(m_startAudioTrack->trackId)) {
                player->setCurrentAudioTrackIndex(m_startAudioTrack->trackId);
                m_startAudioTrack.reset();
            }
        }
    }

    if (m_startSubtitlesTrack) {
        const QList<int> ids = player->videoSubTitlesIndexes();
        if (!ids.isEmpty()) {
            std::optional<int> chosen;
            // The first entry is taken as the "off" entry, so with ids -1, 3, 4 the first real
            // track is 3. A list holding only -1 gives nothing, and the choice waits for a
            // subtitle file attached later.
            auto firstRealTrack = [&ids]() -> std::optional<int> {
                if (ids.size() >= 2)
                    return ids.at(1);
                return std::nullopt;
            };
            switch (m_startSubtitlesTrack->kind) {
            case SubtitlesTrack::Kind::selected:
                if (ids.contains(m_startSubtitlesTrack->trackId))
                    chosen = m_startSubtitlesTrack->trackId;
                break;
            case SubtitlesTrack::Kind::off:
                // Switching off also waits: it is done only once the engine lists its -1 entry
                // first.
                if (ids.first() == -1)
                    chosen = -1;
                break;
            case SubtitlesTrack::Kind::first:
                chosen = firstRealTrack();
                break;
            case SubtitlesTrack::Kind::preferredLanguage:
                chosen = matchPreferredSubtitlesTrack();
                // Without a language match the first real track is used, and that settles the
                // choice: a better match arriving later is not considered.
                if (!chosen)
                    chosen = firstRealTrack();
                break;
            }
            if (chosen) {
                player->setCurrentVideoSubTitleIndex(*chosen);
                // Dropped only once applied, so later reports do not override a track the user
                // picks afterwards.
                m_startSubtitlesTrack.reset();
            }
        }
    }
}

void KDVLCPlaybackSession::handleTimeChange()
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return;
    // The flag lets this through once. A media without a known length is moved to the saved place
    // as a fraction of the whole; one with a length relies on the start time set in openMedia().
    if (!m_positionSet) {
        m_positionSet = true;
        const std::shared_ptr<vlc::Media> media = player->media();
        if (!media || media->lengthMs() <= 0) {
            const KNVideoTimeInfoPtr info = playedTimeRecord(m_videoID);
            if (info && info->resumePosition() > 0)
                player->setPosition(info->resumePosition());
        }
    }
    if (m_callbacks.timeChanged)
        m_callbacks.timeChanged(player->time(), player->remainingTime(), player->position());
}

// ---- saving and closing ----

qint64 KDVLCPlaybackSession::knownDuration() const
{
    // Whole seconds, or 0 when the owner set no such callback.
    return m_callbacks.knownDuration ? m_callbacks.knownDuration() : 0;
}

void KDVLCPlaybackSession::savePlayedTime(std::optional<float> position)
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    // Without the started test, a media that failed to open could overwrite a good resume point.
    if (!player || !m_videoID || !m_playbackStarted)
        return;
    const std::shared_ptr<vlc::Media> media = player->media();
    const qint64 length = media ? media->lengthMs() : 0;
    // The media length is in milliseconds and cut to whole seconds, 90500 to 90. The owner's
    // figure steps in only when the media gives none.
    const qint64 duration = length > 0 ? length / 1000 : knownDuration();
    // An engine that no longer has a time (stopped) would overwrite the place with 0.
    const vlc::Time engineTime = player->time();
    if (!position && (!engineTime.hasValue() || engineTime.intValue() < 0))
        return;
    // A given position is a fraction: 0.5 of 3600 seconds saves 1800. The engine time is
    // truncated, so 61999 ms saves 61.
    const qint64 time = position ? qint64(*position * float(duration)) : engineTime.intValue() / 1000;
    // The comparison is in whole seconds, so repeated calls within one second write once. The
    // field starts at -1, which lets a time of 0 be written.
    if (time == m_lastSavedTime)
        return;
    m_lastSavedTime = time;
    KNPlayedTimeSettings::shared().setVideo(m_videoID, time, duration > 0 ? duration : 0, std::nullopt, std::nullopt);
}

void KDVLCPlaybackSession::close(std::optional<float> position)
{
    // Makes a late answer from the URL object or the https check fall through without opening
    // anything.
    m_waitingForURL = false;
    m_initTime.reset();
    m_restartStartMs.reset();
    m_restartPaused = false;
    m_pauseAtMs.reset();

    // Must come before the player is dropped, because the time and length are read from it.
    savePlayedTime(position);

    const bool hadPlayer = m_vlcPlayer;
    if (vlc::MediaPlayer* player = m_vlcPlayer.data()) {
        // The player is forgotten and its delegate removed before stop(), so its stopped report
        // cannot come back as an end or a failure. Deletion is deferred because close() can run
        // inside one of the player's own reports, as it does in a renewal.
        m_vlcPlayer = nullptr;
        player->setDelegate(nullptr);
        player->stop();
        player->deleteLater();
    }
    if (m_callbacks.closed)
        m_callbacks.closed(hadPlayer);
}

// ---- pause, play, seek and restart ----

void KDVLCPlaybackSession::pause()
{
    m_cachedPosition.reset();
    if (m_vlcPlayer)
        m_vlcPlayer->pause();
}

bool KDVLCPlaybackSession::play()
{
    // The position matters only to the restart below; a plain play just clears it.
    const std::optional<float> position = m_cachedPosition;
    m_cachedPosition.reset();

    if (m_needsRestart) {
        m_needsRestart = false;
        // The place travels through the played-time record, so this restart resumes two seconds
        // early: 0.5 of 3600 seconds is saved as 1800 and opened at 1798.
        // restartAtCurrentPosition() keeps the exact place instead.
        close(position);
        start();
        return false;
    }

    if (m_vlcPlayer)
        m_vlcPlayer->play();
    return true;
}

void KDVLCPlaybackSession::seek(qint64 milliseconds)
{
    if (m_vlcPlayer)
        m_vlcPlayer->setTime(milliseconds);
}

void KDVLCPlaybackSession::restartAtCurrentPosition()
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return;
    // The paused state and the place are read now, because close() drops the player that knows
    // them.
    const bool paused = !player->isPlaying();
    const std::optional<float> position = m_cachedPosition;
    m_cachedPosition.reset();
    // A negative engine time counts as the beginning. A position chosen while paused replaces this
    // value: 0.25 of 120000 ms gives 30000.
    qint64 placeMs = std::max<qint64>(0, player->time().intValue());
    if (position) {
        const std::shared_ptr<vlc::Media> media = player->media();
        const qint64 length = media ? media->lengthMs() : 0;
        const qint64 durationMs = length > 0 ? length : knownDuration() * 1000;
        placeMs = qint64(double(*position) * double(durationMs));
    }
    // The re-open reads the settings anew, which is what a marked restart would have done.
    m_needsRestart = false;
    close(position);
    // Both values are set after close(), which would reset them, and before start(), which may
    // open the media at once. openMedia() uses them up when the address is there.
    m_restartStartMs = placeMs;
    m_restartPaused = paused;
    start();
}

bool KDVLCPlaybackSession::subtitlesLookDiffersFromOpenedMedia() const
{
    if (!m_vlcPlayer)
        return false;
    // Compares what the player holds now with what was recorded at open. The engine reads the look
    // when the media opens, so a difference means a re-open is needed to show it.
    return m_vlcPlayer->textRendererRelativeFontSize() != m_openedSubtitlesSize
           || m_vlcPlayer->textRendererColor() != m_openedSubtitlesColor;
}

void KDVLCPlaybackSession::applyPlaybackSettings()
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return;
    // The recorded look of the opened media is deliberately left unchanged here, so that
    // subtitlesLookDiffersFromOpenedMedia() can notice the change.
    setSubtitlesFontSize(player, subtitlesFontSize(), KNVideoPlayerSettings::currentSubtitlesColor());
    player->setRate(KDVLCVideoPlayerSettings::rate(KDVLCVideoPlayerSettings::playbackSpeed()));
    player->setCurrentAudioPlaybackDelay(qint64(KDVLCVideoPlayerSettings::audioDelay()) * 1000);
    player->setCurrentVideoSubTitleDelay(qint64(KDVLCVideoPlayerSettings::subtitlesDelay()) * 1000);
}

// ---- tracks and chapters ----

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>>
KDVLCPlaybackSession::audioTracks() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return {};
    return KNVLCVideoPlayerTrack::buildTrackList(player->audioTrackNames(), player->audioTrackIndexes(),
                                                 player->currentAudioTrackIndex());
}

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>>
KDVLCPlaybackSession::subtitlesTracks() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return {};
    return KNVLCVideoPlayerTrack::buildTrackList(player->videoSubTitlesNames(), player->videoSubTitlesIndexes(),
                                                 player->currentVideoSubTitleIndex());
}

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerChapter>>, std::shared_ptr<KNVLCVideoPlayerChapter>>
KDVLCPlaybackSession::chapters() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return {};
    // Chapters are counted for the current title only. A count of zero or less gives an empty list
    // and a null current chapter.
    const int title = player->currentTitleIndex();
    const int count = player->numberOfChaptersForTitle(title);
    if (count <= 0)
        return {};
    return KNVLCVideoPlayerChapter::buildChapterList(count, player->chapterDescriptionsOfTitle(title),
                                                     player->currentChapterIndex());
}

std::optional<int> KDVLCPlaybackSession::matchPreferredAudioTrack() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return std::nullopt;
    // The ids go first here and the names second, the reverse of buildTrackList().
    return KNVLCVideoPlayerTrack::bestLanguageMatch(player->audioTrackIndexes(), player->audioTrackNames(),
                                                    KNVideoPlayerSettings::preferredAudioLanguage().valueComponents);
}

std::optional<int> KDVLCPlaybackSession::matchPreferredSubtitlesTrack() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return std::nullopt;
    return KNVLCVideoPlayerTrack::bestLanguageMatch(
        player->videoSubTitlesIndexes(), player->videoSubTitlesNames(),
        KNVideoPlayerSettings::preferredSubtitlesLanguage().valueComponents);
}

bool KDVLCPlaybackSession::selectAudioTrack(int index)
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    // False covers both a missing player and a track that is already current; in either case the
    // engine is not touched.
    if (!player || index == player->currentAudioTrackIndex())
        return false;
    player->setCurrentAudioTrackIndex(index);
    return true;
}

bool KDVLCPlaybackSession::selectSubtitlesTrack(int index)
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player || index == player->currentVideoSubTitleIndex())
        return false;
    player->setCurrentVideoSubTitleIndex(index);
    return true;
}

// Only chosen tracks are written; no choice leaves the played-time record as it is.
void KDVLCPlaybackSession::rememberTracks(std::optional<qint64> audioId, std::optional<qint64> subtitlesId)
{
    // The time and duration are passed as nullopt, just as savePlayedTime() does with the track
    // ids, so each writes its own half of the record.
    if (m_videoID && (audioId || subtitlesId))
        KNPlayedTimeSettings::shared().setVideo(m_videoID, std::nullopt, std::nullopt, audioId, subtitlesId);
}
