#include "platform/vlc/Instance.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QDebug>
#include <cstdarg>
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

// Engine errors go to the program's log at debug level (the engine reports
// some routine probing as errors); everything else is dropped.
void logEngineMessage(void*, int level, const libvlc_log_t* context, const char* format, va_list args)
{
    if (level < LIBVLC_ERROR)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    const char* module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    qDebug().noquote() << "[VLC]" << (module ? module : "engine") << text;
}

libvlc_instance_t* makeInstance(const QStringList& extra)
{
    QStringList args{QStringLiteral("--no-video-title-show")};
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
    static QMap<std::tuple<QString, int, int>, libvlc_instance_t*> instances;
    const auto key = std::make_tuple(family, relativeFontSize, rgbColor);
    auto found = instances.constFind(key);
    if (found != instances.constEnd())
        return found.value();
    QStringList extra;
    if (!family.isEmpty())
        extra << QStringLiteral("--freetype-font=%1").arg(family);
    extra << QStringLiteral("--freetype-rel-fontsize=%1").arg(relativeFontSize)
          << QStringLiteral("--freetype-color=%1").arg(rgbColor & 0xFFFFFF);
    libvlc_instance_t* instance = makeInstance(extra);
    if (instance)
        instances.insert(key, instance);
    return instance;
}

} // namespace vlc
