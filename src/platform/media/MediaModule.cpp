/*
 * Opens the media module on first need and passes each free function on to the backend it gives.
 * All of them go through mediaBackend(), so whichever is called first does the loading and the
 * later ones reuse its outcome. Without a backend each function gives its own substitute: an
 * engine that fails its sources, a black widget, or an empty or false answer. Callers therefore
 * need no check of their own before using them.
 */
#include "platform/media/MediaModule.h"

#include "platform/foundation/BuildFolders.h"
#include "platform/foundation/ModuleLoading.h"

#include <QDebug>
#include <QLibrary>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <mutex>

namespace media {

namespace {

constexpr const char* kModuleFile = "libvantroc_qtmedia.so";

// The engine used when the module is missing: every source fails, on a later
// turn as a real engine's load would.
class UnavailableEngine final : public PlaybackEngine {
public:
    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void setSource(const QUrl&) override { fail(); }
    void setSourceDevice(QIODevice*, const QUrl&) override { fail(); }
    void play() override {}
    void pause() override {}
    void stop() override {}
    MediaStatus mediaStatus() const override { return m_status; }
    PlaybackState playbackState() const override { return PlaybackState::stopped; }
    QString errorString() const override { return m_error; }
    bool hasAudio() const override { return false; }
    qint64 position() const override { return 0; }
    void setPosition(qint64) override {}
    qint64 duration() const override { return 0; }
    void setPlaybackRate(double) override {}
    float volume() const override { return m_volume; }
    void setVolume(float volume) override { m_volume = volume; }
    QByteArray audioOutputDevice() const override { return {}; }
    void setAudioOutputDevice(const QByteArray&) override {}
    QWidget* videoOutput() const override { return m_videoOutput; }
    void setVideoOutput(QWidget* widget) override { m_videoOutput = widget; }

private:
    // The status reads loading at once, but no callback tells of it; the zero timer delivers the
    // failure after the caller has returned to the event loop. Status and error text are both set
    // before the callbacks run, so a callback that asks mediaStatus() or errorString() gets the
    // final answer.
    void fail()
    {
        m_status = MediaStatus::loading;
        m_error.clear();
        QTimer::singleShot(0, &m_context, [this] {
            m_status = MediaStatus::invalid;
            m_error = QStringLiteral("The media player module is not installed: nothing can be played.");
            // Called through a copy, because a callback may call setCallbacks() and so replace the
            // very function that is running.
            const Callbacks callbacks = m_callbacks;
            if (callbacks.mediaStatusChanged)
                callbacks.mediaStatusChanged();
            if (callbacks.errorOccurred)
                callbacks.errorOccurred();
        });
    }

    Callbacks m_callbacks;
    MediaStatus m_status = MediaStatus::noMedia;
    QString m_error;
    float m_volume = 1.0f;
    // Turns null by itself when the widget is deleted elsewhere, so videoOutput() does not return
    // a dangling pointer.
    QPointer<QWidget> m_videoOutput;
    // Ends the pending failure with the engine.
    QObject m_context;
};

} // namespace

namespace {

// Kept loaded for the rest of the process, with the backend it gave.
QLibrary* g_library = nullptr;

} // namespace

MediaBackend* mediaBackend()
{
    static MediaBackend* loaded = nullptr;
    static std::once_flag once;
    // Threads that arrive during the attempt wait here until it has ended. A failed attempt is not
    // repeated: later calls return nullptr straight away.
    std::call_once(once, [] {
        g_library = foundation::openModule(
            foundation::moduleCandidates(QString::fromLatin1(kModuleFile), foundation::buildFolder(),
                                         "VANTROC_MEDIA_MODULE_DIR"),
            VANTROC_MEDIA_BACKEND_SYMBOL,
            [](QFunctionPointer entry) {
                // The entry answers null for an interface version it was not built for; the false
                // returned then marks this candidate as giving no backend.
                loaded = reinterpret_cast<VantrocMediaBackendEntry>(entry)(MediaBackend::CurrentVersion);
                return loaded != nullptr;
            },
            "MediaModule");
        if (!g_library)
            qWarning() << "[MediaModule] no media module found: the platform player plays nothing";
    });
    return loaded;
}

QString mediaModuleFile()
{
    // mediaBackend() has to stand first, as it is what sets g_library.
    return mediaBackend() && g_library ? g_library->fileName() : QString();
}

std::unique_ptr<PlaybackEngine> createPlaybackEngine()
{
    if (MediaBackend* backend = mediaBackend())
        return backend->createEngine();
    return std::make_unique<UnavailableEngine>();
}

QWidget* createVideoWidget(QWidget* parent)
{
    if (MediaBackend* backend = mediaBackend())
        return backend->createVideoWidget(parent);
    auto* widget = new QWidget(parent);
    // A plain child widget does not paint its own background; without this the black set below
    // would not show.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    return widget;
}

QList<AudioOutputDevice> audioOutputs()
{
    MediaBackend* backend = mediaBackend();
    return backend ? backend->audioOutputs() : QList<AudioOutputDevice>();
}

QByteArray defaultAudioOutput()
{
    MediaBackend* backend = mediaBackend();
    return backend ? backend->defaultAudioOutput() : QByteArray();
}

bool platformDecodesFlac()
{
    MediaBackend* backend = mediaBackend();
    return backend && backend->decodesFlac();
}

} // namespace media
