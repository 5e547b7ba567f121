#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QIODevice;
class QObject;
class QWidget;

// What the media module ("libvantroc_qtmedia.so") offers the program: playback
// engines, the video widget they draw into, the audio output devices and the
// formats the engines decode. Qt Multimedia (and through it GStreamer and the
// sound server's libraries) is loaded with the module when a player or the
// device list is first needed, never at start-up. The module is built by the
// same compiler against the same Qt as the program, so the interface may carry
// Qt and standard types; `CurrentVersion` changes whenever it does.
namespace media {

// One source played at a time. Positions and lengths are milliseconds.
// Everything happens on the main thread. A callback may come from inside a
// call made on the engine (stop() reports the stopped state at once), never
// during or after the engine's destruction.
class PlaybackEngine {
public:
    enum class MediaStatus { noMedia, loading, loaded, stalled, buffering, buffered, endOfMedia, invalid };
    enum class PlaybackState { stopped, playing, paused };

    struct Callbacks {
        std::function<void()> mediaStatusChanged;
        std::function<void()> playbackStateChanged;
        // errorString() says what went wrong.
        std::function<void()> errorOccurred;
        std::function<void(qint64 position)> positionChanged;
        std::function<void(qint64 duration)> durationChanged;
    };

    virtual ~PlaybackEngine() = default;

    virtual void setCallbacks(Callbacks callbacks) = 0;

    virtual void setSource(const QUrl& url) = 0;
    // Plays the bytes `device` gives (open, not owned, kept alive until the
    // engine goes); `url` names the source.
    virtual void setSourceDevice(QIODevice* device, const QUrl& url) = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

    virtual MediaStatus mediaStatus() const = 0;
    virtual PlaybackState playbackState() const = 0;
    virtual QString errorString() const = 0;
    virtual bool hasAudio() const = 0;

    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 position) = 0;
    virtual qint64 duration() const = 0;
    // 1 plays at normal speed.
    virtual void setPlaybackRate(double rate) = 0;

    // 0 ... 1.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // The device the sound goes to: the one with `id`, or the system's default
    // for an empty or unknown id. audioOutputDevice() is the id in use.
    virtual QByteArray audioOutputDevice() const = 0;
    virtual void setAudioOutputDevice(const QByteArray& id) = 0;

    // Where the picture goes: a widget made by MediaBackend::createVideoWidget,
    // or nullptr to play without picture.
    virtual QWidget* videoOutput() const = 0;
    virtual void setVideoOutput(QWidget* widget) = 0;
};

struct AudioOutputDevice {
    QByteArray id;
    QString description;
};

class MediaBackend {
public:
    static constexpr int CurrentVersion = 1;

    virtual ~MediaBackend() = default;

    virtual std::unique_ptr<PlaybackEngine> createEngine() = 0;
    virtual QWidget* createVideoWidget(QWidget* parent) = 0;

    virtual QList<AudioOutputDevice> audioOutputs() = 0;
    // Empty when there is no output at all.
    virtual QByteArray defaultAudioOutput() = 0;
    // Calls `changed` whenever outputs come or go, until `context` is destroyed.
    virtual void watchAudioOutputs(QObject* context, std::function<void()> changed) = 0;

    virtual bool decodesFlac() = 0;
};

} // namespace media

// The module's one exported symbol: the backend, or null when the module was
// built for another version of this interface.
#define VANTROC_MEDIA_BACKEND_SYMBOL "vantroc_media_backend"
extern "C" {
using VantrocMediaBackendEntry = media::MediaBackend* (*)(int version);
}
