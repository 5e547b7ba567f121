// Qt Multimedia behind the media backend: built as its own shared library and
// opened by the program on first use (see platform/media/MediaBackend.h).
#include "platform/media/MediaBackend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <utility>

namespace {

using media::AudioOutputDevice;
using media::PlaybackEngine;

// The output device with that id, or the system's default for an empty or
// unknown id.
QAudioDevice audioDeviceWithId(const QByteArray& id)
{
    if (!id.isEmpty()) {
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            if (device.id() == id)
                return device;
    }
    return QMediaDevices::defaultAudioOutput();
}

PlaybackEngine::MediaStatus statusOf(QMediaPlayer::MediaStatus status)
{
    using S = PlaybackEngine::MediaStatus;
    switch (status) {
    case QMediaPlayer::NoMedia: return S::noMedia;
    case QMediaPlayer::LoadingMedia: return S::loading;
    case QMediaPlayer::LoadedMedia: return S::loaded;
    case QMediaPlayer::StalledMedia: return S::stalled;
    case QMediaPlayer::BufferingMedia: return S::buffering;
    case QMediaPlayer::BufferedMedia: return S::buffered;
    case QMediaPlayer::EndOfMedia: return S::endOfMedia;
    case QMediaPlayer::InvalidMedia: return S::invalid;
    }
    return S::noMedia;
}

// The picture as an ordinary widget: the frames the player hands to its sink
// are drawn fitted and centred on black. Qt's own video widget is a native
// window of its own, which covers every control laid over it and is left out
// of a grab of the window; this one is painted with the rest of the screen.
// A frame is converted when it is painted, so a hidden window converts none.
class FrameView final : public QWidget {
public:
    explicit FrameView(QWidget* parent)
        : QWidget(parent)
        , m_sink(new QVideoSink(this))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        QObject::connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            m_frame = frame;
            m_image = QImage();
            update();
        });
    }

    QVideoSink* sink() const { return m_sink; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_image.isNull() && m_frame.isValid())
            m_image = m_frame.toImage();
        if (m_image.isNull())
            return;
        QSizeF size = m_image.size();
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QVideoSink* m_sink;
    QVideoFrame m_frame;
    QImage m_image;
};

class QtPlaybackEngine final : public PlaybackEngine {
public:
    QtPlaybackEngine()
        : m_player(new QMediaPlayer)
        , m_output(new QAudioOutput)
    {
        m_player->setAudioOutput(m_output);
        QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player,
                         [this] { call(&Callbacks::mediaStatusChanged); });
        QObject::connect(m_player, &QMediaPlayer::playbackStateChanged, m_player,
                         [this] { call(&Callbacks::playbackStateChanged); });
        QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player, [this] { call(&Callbacks::errorOccurred); });
        // A seek asked for while the pipeline still starts is kept until the
        // media can seek: Qt Multimedia drops it otherwise.
        QObject::connect(m_player, &QMediaPlayer::seekableChanged, m_player, [this](bool seekable) {
            if (seekable && m_pendingPosition >= 0)
                m_player->setPosition(std::exchange(m_pendingPosition, -1));
        });
        QObject::connect(m_player, &QMediaPlayer::positionChanged, m_player, [this](qint64 position) {
            if (const auto report = m_callbacks.positionChanged)
                report(position);
        });
        QObject::connect(m_player, &QMediaPlayer::durationChanged, m_player, [this](qint64 duration) {
            if (const auto report = m_callbacks.durationChanged)
                report(duration);
        });
    }

    ~QtPlaybackEngine() override
    {
        // Nothing is reported from here on; the player stops before its source
        // device and outputs go.
        QObject::disconnect(m_player, nullptr, m_player, nullptr);
        m_player->stop();
        m_player->setVideoOutput(nullptr);
        delete m_player;
        delete m_output;
    }

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void setSource(const QUrl& url) override
    {
        m_pendingPosition = -1;
        m_player->setSource(url);
    }
    void setSourceDevice(QIODevice* device, const QUrl& url) override
    {
        m_pendingPosition = -1;
        m_player->setSourceDevice(device, url);
    }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void stop() override { m_player->stop(); }

    MediaStatus mediaStatus() const override { return statusOf(m_player->mediaStatus()); }
    PlaybackState playbackState() const override
    {
        switch (m_player->playbackState()) {
        case QMediaPlayer::PlayingState: return PlaybackState::playing;
        case QMediaPlayer::PausedState: return PlaybackState::paused;
        case QMediaPlayer::StoppedState: break;
        }
        return PlaybackState::stopped;
    }
    QString errorString() const override { return m_player->errorString(); }
    bool hasAudio() const override { return m_player->hasAudio(); }

    qint64 position() const override { return m_player->position(); }
    void setPosition(qint64 position) override
    {
        if (!m_player->isSeekable()) {
            m_pendingPosition = position;
            return;
        }
        m_pendingPosition = -1;
        m_player->setPosition(position);
    }
    qint64 duration() const override { return m_player->duration(); }
    void setPlaybackRate(double rate) override { m_player->setPlaybackRate(rate); }

    float volume() const override { return m_output->volume(); }
    void setVolume(float volume) override { m_output->setVolume(volume); }
    QByteArray audioOutputDevice() const override { return m_output->device().id(); }
    void setAudioOutputDevice(const QByteArray& id) override { m_output->setDevice(audioDeviceWithId(id)); }

    QWidget* videoOutput() const override { return m_videoOutput; }
    void setVideoOutput(QWidget* widget) override
    {
        m_videoOutput = dynamic_cast<FrameView*>(widget);
        m_player->setVideoOutput(m_videoOutput ? m_videoOutput->sink() : nullptr);
    }

private:
    void call(std::function<void()> Callbacks::*which)
    {
        // A copy: the callback may replace the callbacks.
        if (const auto report = m_callbacks.*which)
            report();
    }

    QMediaPlayer* m_player;
    QAudioOutput* m_output;
    QPointer<FrameView> m_videoOutput;
    Callbacks m_callbacks;
    qint64 m_pendingPosition = -1;
};

class QtMediaBackend final : public media::MediaBackend {
public:
    std::unique_ptr<PlaybackEngine> createEngine() override { return std::make_unique<QtPlaybackEngine>(); }
    QWidget* createVideoWidget(QWidget* parent) override { return new FrameView(parent); }

    QList<AudioOutputDevice> audioOutputs() override
    {
        QList<AudioOutputDevice> list;
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            list.append({device.id(), device.description()});
        return list;
    }
    QByteArray defaultAudioOutput() override { return QMediaDevices::defaultAudioOutput().id(); }
    void watchAudioOutputs(QObject* context, std::function<void()> changed) override
    {
        auto* devices = new QMediaDevices(context);
        QObject::connect(devices, &QMediaDevices::audioOutputsChanged, context, std::move(changed));
    }

    bool decodesFlac() override { return QMediaFormat(QMediaFormat::FLAC).isSupported(QMediaFormat::Decode); }
};

} // namespace

extern "C" __attribute__((visibility("default"))) media::MediaBackend* vantroc_media_backend(int version)
{
    if (version != media::MediaBackend::CurrentVersion)
        return nullptr;
    static QtMediaBackend backend;
    return &backend;
}
