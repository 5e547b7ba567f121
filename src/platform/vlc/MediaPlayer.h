#pragma once
#include "platform/vlc/Time.h"
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

struct libvlc_media_player_t;

namespace vlc {

class Media;
class MediaPlayer;
class VideoView;

// Error: the engine failed; or a start ended without a picture shown or a
// sound played; or the media's reader failed (Media::sourceFailed), which the
// engine alone would take for the end of the media.
enum class MediaPlayerState { Stopped, Opening, Buffering, Ended, Error, Playing, Paused };

// Reports of a media player, always delivered on the main (GUI) thread.
class MediaPlayerDelegate {
public:
    virtual ~MediaPlayerDelegate() = default;
    virtual void mediaPlayerStateChanged(MediaPlayer* player) = 0;
    virtual void mediaPlayerTimeChanged(MediaPlayer* player) = 0;
    // The engine added or removed a stream, for instance once an attached
    // subtitle file has opened.
    virtual void mediaPlayerTracksChanged(MediaPlayer*) {}
};

// One engine player. Engine events arrive on engine threads and are handed to
// the main thread before the delegate hears of them; a report queued before
// the delegate was cleared or the player destroyed is dropped.
//
// No call waits for the network. Stopping the engine waits for its input,
// which may sit in a read from a server that no longer answers: stop(), a
// new media after playing and the destructor abort the media's readers and
// hand the running engine player to a thread of its own, which stops and
// releases it; this player goes on with a fresh one that keeps its settings.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    void setDelegate(MediaPlayerDelegate* delegate);
    MediaPlayerDelegate* delegate() const;

    // The view the picture is drawn into (frames arrive through the engine's
    // video callbacks, so this also works without a screen); nullptr draws
    // nothing but still decodes.
    void setDrawable(VideoView* view);
    VideoView* drawable() const;

    // The media to play. A player that has played takes it on a fresh engine player.
    void setMedia(std::shared_ptr<Media> media);
    std::shared_ptr<Media> media() const;

    void play();
    void pause();
    // Returns at once: the engine stops aside (see above) and no report of it
    // is delivered afterwards. play() starts the media again from the start.
    void stop();
    // Engine players of any player still being stopped aside.
    static int stoppingEngines();

    MediaPlayerState state() const;
    bool isPlaying() const;
    // After the media failed to play (Error, or an end before anything
    // played), why, in words for the user: why its reader could not open
    // it; else `noMedia` when its bytes were read and hold neither a picture
    // nor a sound; else the first error that a module the engine had chosen
    // for it, or the engine outside its search for one, logged since play()
    // opened it. Empty when none of them is known.
    QString failureReason(const QString& noMedia) const;

    // After a move by time, the place moved to until the engine's clock
    // reports again (a paused engine's does not): the engine may still read
    // back an earlier move's place after a later one was asked for.
    Time time() const;
    // Time left (negative milliseconds) or the null time while the length is unknown.
    Time remainingTime() const;
    float position() const;
    void setPosition(float position);
    // Moves to `milliseconds` from the start (kept inside the media).
    void setTime(qint64 milliseconds);
    // Jumps by whole seconds from time(), kept inside the media, and returns
    // the time jumped to.
    Time jumpForward(int seconds);
    Time jumpBackward(int seconds);
    // Tests: stands in for the time the engine reads back (given the one it
    // holds), as an engine that reports an earlier move late; empty ends it.
    static void setEngineTimeReadingForTesting(std::function<qint64(qint64)> reading);

    // Audio volume: 100 is normal, up to 1000 boosts.
    int volume() const;
    void setVolume(int volume);
    // The sound output device by the audio output module's id (a PulseAudio
    // sink name); empty leaves the module's default. Kept across engine
    // players made later.
    QByteArray audioOutputDevice() const;
    void setAudioOutputDevice(const QByteArray& id);
    void setRate(float rate);
    float rate() const;
    // Delays in microseconds.
    void setCurrentAudioPlaybackDelay(qint64 microseconds);
    qint64 currentAudioPlaybackDelay() const;
    void setCurrentVideoSubTitleDelay(qint64 microseconds);
    qint64 currentVideoSubTitleDelay() const;

    // Tracks: names and engine ids in the engine's order. Subtitles list -1
    // ("Disable") first when the engine offers switching them off. An id
    // that cannot be read is -1 for the current track. A subtitle stream of
    // an attached file that the engine names by number only is named by the
    // file's name.
    QStringList audioTrackNames() const;
    QList<int> audioTrackIndexes() const;
    int currentAudioTrackIndex() const;
    void setCurrentAudioTrackIndex(int id);
    QStringList videoSubTitlesNames() const;
    QList<int> videoSubTitlesIndexes() const;
    int currentVideoSubTitleIndex() const;
    void setCurrentVideoSubTitleIndex(int id);

    // Titles and chapters. Chapter descriptions: one map per chapter with
    // "name" (QString, may be absent) and "timeOffset" (qint64 milliseconds).
    int numberOfTitles() const;
    int currentTitleIndex() const;
    int numberOfChaptersForTitle(int title) const;
    QList<QVariantMap> chapterDescriptionsOfTitle(int title) const;
    int currentChapterIndex() const;
    void setCurrentChapterIndex(int chapter);

    // Adds an external subtitle file to the playing media (the engine looks
    // for none by itself).
    bool addPlaybackSlave(const QUrl& url, bool enforce);

    // Picture: the decoded video size (empty until known), a forced aspect
    // ratio text such as "16:9" (null: the video's own) and the scale factor
    // (0 fits the picture into the drawable; otherwise drawable pixels per
    // video pixel). The drawable follows both.
    QSize videoSize() const;
    void setVideoAspectRatio(const QString& ratio);
    QString videoAspectRatio() const;
    void setScaleFactor(float factor);
    float scaleFactor() const;

    // Text renderer settings given to every media this player opens from now
    // on (the engine reads them when it opens a media; a running media keeps
    // its look until it is opened again).
    void setTextRendererFont(const QString& family, int relativeFontSize, int rgbColor);
    QString textRendererFontFamily() const;
    int textRendererRelativeFontSize() const;
    int textRendererColor() const;

    libvlc_media_player_t* handle() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vlc
