#include "platform/vlc/Instance.h"

#include "platform/vlc/EngineLog.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <tuple>
#include <vector>

#include <vlc/vlc.h>

namespace vlc {
namespace {

std::mutex& instancesLock()
{
    static std::mutex mutex;
    return mutex;
}

// The engine's message when a decoder could open no sound output; it tries
// again with every block of sound.
constexpr char kSoundOutputFailure[] = "failed to create audio output";

std::atomic<bool> s_soundOutputUnavailable{false};

void soundOutputFailed()
{
    if (s_soundOutputUnavailable.exchange(true))
        return;
    qInfo("[VLC] No sound output could be opened: playing without sound for the rest of this session");
    InstanceEvents* events = InstanceEvents::shared();
    QMetaObject::invokeMethod(events, [events] { emit events->soundOutputBecameUnavailable(); }, Qt::QueuedConnection);
}

struct CollapsedLog {
    std::mutex mutex;
    LogRepeatFilter filter;
    QElapsedTimer clock;
};

// Never destroyed: engines stopping aside may still log while the program's
// statics go at exit.
CollapsedLog& collapsedLog()
{
    static auto* const log = new CollapsedLog;
    return *log;
}

// Engine messages reach the program's log at debug level: in the default mode
// only errors (the engine reports some routine probing as errors), each
// distinct one at most once a second with a count of its repeats; with
// VANTROC_VLC_LOG=full every message as it comes.
void logEngineMessage(void*, int level, const libvlc_log_t* context, const char* format, va_list args)
{
    static const EngineLogMode mode = engineLogMode();
    if (mode == EngineLogMode::Collapsed && level < LIBVLC_ERROR)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    const char* module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    if (level >= LIBVLC_ERROR && std::strcmp(text, kSoundOutputFailure) == 0)
        soundOutputFailed();

    const QString moduleName = QString::fromUtf8(module ? module : "engine");
    const QString message = QString::fromUtf8(text);
    if (mode == EngineLogMode::Full) {
        qDebug().noquote() << LogRepeatFilter::line(moduleName, message);
        return;
    }
    CollapsedLog& log = collapsedLog();
    QStringList lines;
    {
        std::lock_guard<std::mutex> locker(log.mutex);
        if (!log.clock.isValid())
            log.clock.start();
        lines = log.filter.take(moduleName, message, log.clock.elapsed());
    }
    for (const QString& line : std::as_const(lines))
        qDebug().noquote() << line;
}

libvlc_instance_t* makeInstance(const QStringList& extra)
{
    silenceAlsaErrors();
    // Subtitle files beside a video are attached by the player itself.
    QStringList args{QStringLiteral("--no-video-title-show"), QStringLiteral("--no-sub-autodetect-file")};
    args += extra;
    const QString fromEnvironment = qEnvironmentVariable("VANTROC_VLC_ARGS");
    if (!fromEnvironment.trimmed().isEmpty())
        args += QProcess::splitCommand(fromEnvironment);

    std::vector<QByteArray> storage;
    storage.reserve(args.size());
    for (const QString& arg : args)
        storage.push_back(arg.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& arg : storage)
        argv.push_back(arg.constData());
    libvlc_instance_t* instance = libvlc_new(int(argv.size()), argv.data());
    if (instance)
        libvlc_log_set(instance, logEngineMessage, nullptr);
    else
        qWarning("[VLC] The engine could not be started: %s", libvlc_errmsg() ? libvlc_errmsg() : "no reason given");
    return instance;
}

} // namespace

libvlc_instance_t* Instance::shared()
{
    std::lock_guard<std::mutex> locker(instancesLock());
    static libvlc_instance_t* instance = makeInstance({});
    return instance;
}

libvlc_instance_t* Instance::withTextRenderer(const QString& family, int relativeFontSize, int rgbColor)
{
    std::lock_guard<std::mutex> locker(instancesLock());
    // Engines live as long as the process: the table is never destroyed, so
    // they stay reachable to the end (a table destroyed at exit would lose them).
    static auto* const instances = new QMap<std::tuple<QString, int, int>, libvlc_instance_t*>;
    const auto key = std::make_tuple(family, relativeFontSize, rgbColor);
    auto found = instances->constFind(key);
    if (found != instances->constEnd())
        return found.value();
    QStringList extra;
    if (!family.isEmpty())
        extra << QStringLiteral("--freetype-font=%1").arg(family);
    extra << QStringLiteral("--freetype-rel-fontsize=%1").arg(relativeFontSize)
          << QStringLiteral("--freetype-color=%1").arg(rgbColor & 0xFFFFFF);
    libvlc_instance_t* instance = makeInstance(extra);
    if (instance)
        instances->insert(key, instance);
    return instance;
}

bool Instance::soundOutputUnavailable()
{
    return s_soundOutputUnavailable.load();
}

const char* Instance::silentSoundOutput()
{
    return "adummy";
}

InstanceEvents* InstanceEvents::shared()
{
    static InstanceEvents* events = [] {
        auto* made = new InstanceEvents;
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return events;
}

} // namespace vlc
