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

#include <algorithm>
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

// The YCbCr to RGB conversion of one colour space and range, in 16.16 fixed
// point: R = Y + rv V, G = Y - gu U - gv V, B = Y + bu U, with Y, U and V
// already taken from their offsets and scaled to the full range.
struct YuvMatrix {
    int yOffset, yScale, cScale;
    int rv, gu, gv, bu;

    static YuvMatrix of(const QVideoFrameFormat& format)
    {
        QVideoFrameFormat::ColorSpace space = format.colorSpace();
        if (space == QVideoFrameFormat::ColorSpace_Undefined)
            space = format.frameHeight() >= 720 ? QVideoFrameFormat::ColorSpace_BT709 : QVideoFrameFormat::ColorSpace_BT601;
        double kr = 0.299, kb = 0.114; // BT.601
        if (space == QVideoFrameFormat::ColorSpace_BT709) {
            kr = 0.2126;
            kb = 0.0722;
        } else if (space == QVideoFrameFormat::ColorSpace_BT2020) {
            kr = 0.2627;
            kb = 0.0593;
        }
        const double kg = 1 - kr - kb;
        const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
        const auto fixed = [](double v) { return int(v * 65536 + 0.5); };
        return {full ? 0 : 16, fixed(full ? 1.0 : 255.0 / 219), fixed(full ? 1.0 : 255.0 / 224),
                fixed(2 * (1 - kr)), fixed(2 * (1 - kb) * kb / kg), fixed(2 * (1 - kr) * kr / kg), fixed(2 * (1 - kb))};
    }
};

// One picture of the sink as an RGB32 image, converted here on the processor.
// (QVideoFrame::toImage() first makes a graphics context where the display
// has OpenGL, and on X11 that ends GStreamer's pipeline with an error.) The
// planar and semi-planar 4:2:0 and 4:2:2 layouts the decoders give, and the
// RGB ones; null for any other.
QImage frameImage(QVideoFrame frame)
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const int width = frame.width();
    const int height = frame.height();
    QImage image;
    const QImage::Format rgb = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    const uchar* u = nullptr;
    const uchar* v = nullptr;
    int step = 1;     // bytes from one chroma sample to the next
    int rowShift = 1; // chroma rows: one for every 2^rowShift picture rows
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
        u = frame.bits(1), v = frame.bits(2);
        break;
    case QVideoFrameFormat::Format_YV12:
        u = frame.bits(2), v = frame.bits(1);
        break;
    case QVideoFrameFormat::Format_YUV422P:
        u = frame.bits(1), v = frame.bits(2), rowShift = 0;
        break;
    case QVideoFrameFormat::Format_NV12:
        u = frame.bits(1), v = u + 1, step = 2;
        break;
    case QVideoFrameFormat::Format_NV21:
        v = frame.bits(1), u = v + 1, step = 2;
        break;
    default:
        break;
    }
    if (rgb != QImage::Format_Invalid) {
        image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), rgb).convertToFormat(QImage::Format_RGB32);
    } else if (u && v) {
        const YuvMatrix m = YuvMatrix::of(frame.surfaceFormat());
        const int chromaPitch = frame.bytesPerLine(1); // both chroma planes have it
        image = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const uchar* luma = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
            const qsizetype chromaRow = qsizetype(y >> rowShift) * chromaPitch;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const qsizetype c = qsizetype(x >> 1) * step + chromaRow;
                const int yy = (luma[x] - m.yOffset) * m.yScale;
                const int cb = ((u[c] - 128) * m.cScale) >> 16;
                const int cr = ((v[c] - 128) * m.cScale) >> 16;
                const auto clamp = [](int fixed) { return std::clamp(fixed >> 16, 0, 255); };
                out[x] = qRgb(clamp(yy + m.rv * cr), clamp(yy - m.gu * cb - m.gv * cr), clamp(yy + m.bu * cb));
            }
        }
    }
    frame.unmap();
    return image;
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
            m_image = frameImage(m_frame);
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
