#include "platform/vlc/EngineLog.h"

#include <QDebug>
#include <QtGlobal>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>

namespace vlc {

QString LogRepeatFilter::line(const QString& module, const QString& text)
{
    return QStringLiteral("[VLC] %1 %2").arg(module, text);
}

QString LogRepeatFilter::repeatsLine(const Key& key, int repeats)
{
    return line(key.first, key.second) + QStringLiteral(" (repeated %1 more times)").arg(repeats);
}

void LogRepeatFilter::sweep(qint64 nowMs, QStringList& lines)
{
    if (m_lastSweepMs >= 0 && nowMs - m_lastSweepMs < m_intervalMs)
        return;
    m_lastSweepMs = nowMs;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (nowMs - it->lastWrittenMs < m_intervalMs) {
            ++it;
        } else if (it->repeats > 0) {
            lines << repeatsLine(it.key(), it->repeats);
            it->repeats = 0;
            it->lastWrittenMs = nowMs;
            ++it;
        } else {
            // Quiet for a whole interval: forget it.
            it = m_entries.erase(it);
        }
    }
}

QStringList LogRepeatFilter::take(const QString& module, const QString& text, qint64 nowMs)
{
    QString own;
    const Key key(module, text);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        m_entries.insert(key, Entry{nowMs, 0});
        own = line(module, text);
    } else if (nowMs - it->lastWrittenMs >= m_intervalMs) {
        // This one and the repeats since the last line.
        own = it->repeats > 0 ? repeatsLine(key, it->repeats + 1) : line(module, text);
        it->repeats = 0;
        it->lastWrittenMs = nowMs;
    } else {
        ++it->repeats;
    }
    QStringList lines;
    sweep(nowMs, lines);
    if (!own.isNull())
        lines << own;
    return lines;
}

QStringList LogRepeatFilter::flush()
{
    QStringList lines;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->repeats > 0)
            lines << repeatsLine(it.key(), it->repeats);
    }
    m_entries.clear();
    return lines;
}

EngineLogMode engineLogMode()
{
    return qEnvironmentVariable("VANTROC_VLC_LOG").trimmed().compare(QLatin1String("full"), Qt::CaseInsensitive) == 0
               ? EngineLogMode::Full
               : EngineLogMode::Collapsed;
}

namespace {

using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler handler);

void dropAlsaError(const char*, int, const char*, int, const char*, ...) {}

void logAlsaError(const char* file, int line, const char* function, int err, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qDebug().noquote() << QStringLiteral("[ALSA] %1:%2 (%3) %4%5")
                              .arg(QString::fromUtf8(file ? file : "?"))
                              .arg(line)
                              .arg(QString::fromUtf8(function ? function : "?"), QString::fromUtf8(text),
                                   err ? QStringLiteral(": error %1").arg(err) : QString());
}

} // namespace

void silenceAlsaErrors()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept open for the life of the process: the handler lives in the library.
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
        if (set)
            set(engineLogMode() == EngineLogMode::Full ? logAlsaError : dropAlsaError);
    });
}

} // namespace vlc
