/*
 * Picks out why a media failed from the engine's errors, thins out repeated log lines and
 * redirects ALSA's error output. For causes, follow() keeps a search depth per engine object,
 * record() numbers each error and notes whether a search was open on its object, and
 * firstCauseSince() looks past a number taken earlier with mark(). These share one mutex-guarded
 * store, and follow() must see a search begin before record() gets the errors logged inside it.
 * LogRepeatFilter keeps its own state and takes the time from its caller.
 */
#include "platform/vlc/EngineLog.h"

#include "platform/vlc/TextSecrets.h"

#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>

#include <dlfcn.h>

namespace vlc {

namespace engineerrors {
namespace {

constexpr size_t kKept = 48;

struct Recorded {
    quint64 number;
    QString module;
    QString text;
    bool whileSearching; // logged while a module was searched for on its object
};

struct Store {
    std::mutex mutex;
    // Grows with each recorded error and never goes back, so a mark stays comparable after older
    // messages are dropped.
    quint64 last = 0;
    std::deque<Recorded> messages;
    // Engine objects a search for a module runs on, with its depth.
    QHash<quintptr, int> searching;
};

// Never destroyed: engine threads may still log while statics go at exit.
Store& store()
{
    static auto* const errors = new Store;
    return *errors;
}

// The engine's words that follow every failed open and name no cause, and
// the sound output's failure, which does not stop a media.
bool namesNoCause(const QString& text)
{
    return text.startsWith(QLatin1String("Your input can't be opened"))
           || text.startsWith(QLatin1String("VLC is unable to open the MRL"))
           || text == QLatin1String("failed to create audio output");
}

} // namespace

quint64 mark()
{
    Store& errors = store();
    std::lock_guard<std::mutex> locker(errors.mutex);
    return errors.last;
}

void follow(quintptr object, const char* module, const char* format)
{
    // The engine's own words (libvlccore's module loader) around each search.
    static constexpr const char* kBegins = "looking for %s module matching \"%s\": %zd candidates";
    static constexpr const char* kEnds[] = {"using %s module \"%s\"", "no %s modules matched", "no %s modules"};
    // The raw format string is compared, not the finished text, so a search is noticed only while
    // the engine's wording matches exactly.
    if (!module || !format || std::strcmp(module, "main") != 0)
        return;
    int step = 0;
    if (std::strcmp(format, kBegins) == 0)
        step = 1;
    else if (std::any_of(std::begin(kEnds), std::end(kEnds),
                         [format](const char* end) { return std::strcmp(format, end) == 0; }))
        step = -1;
    if (step == 0)
        return;
    Store& errors = store();
    std::lock_guard<std::mutex> locker(errors.mutex);
    // An unknown object counts as 0: a begin gives 1, a nested begin 2, and two ends lead back to
    // 0, where the entry goes. An end without a begin gives -1 and leaves no entry either.
    const int depth = errors.searching.value(object) + step;
    if (depth > 0)
        errors.searching.insert(object, depth);
    else
        errors.searching.remove(object);
}

void record(const QString& module, const QString& text, quintptr object)
{
    Store& errors = store();
    std::lock_guard<std::mutex> locker(errors.mutex);
    // The search state is stored now because the search may be over when a cause is asked for.
    // Numbers start at 1, so a mark of 0 covers every kept message.
    errors.messages.push_back(Recorded{++errors.last, module, text, errors.searching.contains(object)});
    while (errors.messages.size() > kKept)
        errors.messages.pop_front();
}

QString firstCauseSince(quint64 mark)
{
    QString text;
    {
        Store& errors = store();
        std::lock_guard<std::mutex> locker(errors.mutex);
        // Oldest first: with a mark of 3, message 4 is the first considered. If more than 48
        // errors came since the mark, the earliest are already gone.
        for (const Recorded& message : errors.messages) {
            if (message.number > mark && !message.whileSearching && !namesNoCause(message.text.trimmed())) {
                text = message.text;
                break;
            }
        }
    }
    text = withoutSecrets(text).trimmed();
    if (text.isEmpty())
        return QString();
    text[0] = text.at(0).toUpper();
    return text;
}

} // namespace engineerrors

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
    // -1 means no sweep yet, so the first call goes through; later the table is walked at most
    // once per interval.
    if (m_lastSweepMs >= 0 && nowMs - m_lastSweepMs < m_intervalMs)
        return;
    m_lastSweepMs = nowMs;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (nowMs - it->lastWrittenMs < m_intervalMs) {
            ++it;
        } else if (it->repeats > 0) {
            lines << repeatsLine(it.key(), it->repeats);
            it->repeats = 0;
            // The count is a written line too, so the entry stays for another interval and new
            // repeats are counted from here.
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
    // With an interval of 1000, a message written at 0 and seen again at 200 and 700 has 2
    // repeats; at 1100 it is written as repeated 3 more times.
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
    // Must follow the update above: a count due for this same message is already in `own`, and
    // sweeping first would write it separately.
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
    // Forgetting the entries makes the next occurrence of each message a full line again.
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
    // Runs once per process: the log mode is read only then, and a library that could not be
    // opened is not tried again.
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
