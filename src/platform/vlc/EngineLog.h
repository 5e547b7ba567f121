#pragma once
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vlc {

// Collapses repeated engine messages. Each distinct module and text is
// written at most once per interval; repeats within the interval are counted,
// and the count is written once the interval has passed (with the next
// occurrence, or on its own at the next message of any kind). Not thread-safe:
// the caller serialises.
class LogRepeatFilter {
public:
    explicit LogRepeatFilter(qint64 intervalMs = 1000) : m_intervalMs(intervalMs) {}

    // The lines to write for a message seen at `nowMs` (a monotonic clock):
    // counts of other messages whose interval has passed, then this message
    // unless it repeats within its interval (written again after the
    // interval, it carries the number of times it came since its last line).
    QStringList take(const QString& module, const QString& text, qint64 nowMs);
    // The counts still unwritten, whatever their age (at the end of a run).
    QStringList flush();

    static QString line(const QString& module, const QString& text);

private:
    struct Entry {
        qint64 lastWrittenMs = 0;
        int repeats = 0; // seen since the last written line, not yet written
    };
    using Key = QPair<QString, QString>;
    static QString repeatsLine(const Key& key, int repeats);
    void sweep(qint64 nowMs, QStringList& lines);

    qint64 m_intervalMs;
    qint64 m_lastSweepMs = -1;
    QHash<Key, Entry> m_entries;
};

// How much of the engine's log reaches the program's log: collapsed errors
// (the default), or every message of every level as it comes, together with
// the sound library's own messages (VANTROC_VLC_LOG=full).
enum class EngineLogMode { Collapsed, Full };
EngineLogMode engineLogMode();

// The engine's recent error messages, for a player to say why its media
// failed. The engine logs from its own threads; every call is thread-safe.
// Only the last few dozen messages are kept.
//
// To open a media the engine tries its modules one after the other on one of
// its objects (an access, a demuxer, a decoder...) until one takes it, and
// the modules it tries log errors as they decline: "Invalid get/release
// function pointers" on every play of a reader's media, or a demuxer's
// "Could not open <path>: Unknown error <number>" while another may still
// take the file. Those never say why a media failed: only what a module logs
// once it has been chosen for its object, or what the engine logs outside
// any search.
namespace engineerrors {
// A mark of the messages recorded so far.
quint64 mark();
// Follows the engine's own lines that begin and end a search for a module on
// the engine object `object` (message `format` of the module `module`);
// searches on one object may nest. The engine's log callback hands every
// message of every level here.
void follow(quintptr object, const char* module, const char* format);
// Records one error message of `module`, logged on the engine object
// `object` (the engine's log callback does); one logged while a search runs
// on its object is kept apart from the causes.
void record(const QString& module, const QString& text, quintptr object = 0);
// The first error recorded after `mark` that names a cause: not logged while
// a module was searched for on its object, and neither the engine's generic
// closing words ("Your input can't be opened", "VLC is unable to open the MRL
// ...") nor the sound output's failure. Secrets go as withoutSecrets() takes
// them out, the first letter is a capital and the text ends without spaces.
// Null when there is none.
QString firstCauseSince(quint64 mark);
} // namespace engineerrors

// Keeps the ALSA library's own error messages off stderr (they go to the
// program's log in full mode only). The library is opened by name, not
// linked: its handler is process-wide and the engine's sound output loads the
// same library later. Safe to call more than once.
void silenceAlsaErrors();

} // namespace vlc
