#pragma once

#include <QList>
#include <QString>

namespace foundation {

// What the program had saved and could not read, and where it was kept so
// that the store could start without it: what the user is told once.
//
// Three ways of keeping it:
// - record(): a whole file was moved aside (the preferences, the secrets file
//   at its next change);
// - recordValue(): one value of an otherwise readable file was kept in that
//   file under another key (favourites in the preferences);
// - keepCopy(): a file that stays in place (the secrets file until its next
//   change, the music queue's database) or that its store writes anew (a
//   download session's task table) is copied beside itself first.
// Each lists one entry and, on the main thread, posts setAsideNotification()
// on the default notification centre (at once when called there). take()
// hands the list over and empties it, so each is told once: the program takes
// them when its window is up, and again at each later notification.
// Safe to call from any thread.
class SetAsideFiles {
public:
    enum class Kind {
        Moved,       // `file` is now at `target`
        Copied,      // `file` stays; a copy of it is at `target`
        KeptInFile,  // `what` in `file` is kept in that file under the key `target`
        LeftInPlace, // `file` stays and nothing could be copied: `target` is empty
    };
    struct Entry {
        QString file;   // the stored file
        QString target; // where it is kept (see Kind)
        QString reason; // why it could not be read
        QString what;   // what it held, as the user knows it; empty for a whole file moved aside
        Kind kind = Kind::Moved;
    };

    // "VTFilesSetAsideNotification".
    static QString setAsideNotification();

    static void record(const QString& file, const QString& target, const QString& reason);
    static void recordValue(const QString& file, const QString& what, const QString& keptAs, const QString& reason);
    // Copies `file` (which could not be read as `what`, for `reason`) to
    // "<file>.damaged-<UTC time>", the owner's alone, and lists it; the file
    // itself is not touched. A copy of the same contents made before (by an
    // earlier start) is not made again nor told again: its path is returned.
    // A file that cannot be read or copied is listed as left in place, and
    // the answer is empty.
    static QString keepCopy(const QString& file, const QString& what, const QString& reason);
    // "<file>.damaged-<UTC time>", with "-2", "-3"... added while that name is
    // taken (by a file or a link): where a damaged file is set aside.
    static QString damagedName(const QString& file);
    static QList<Entry> take();
};

} // namespace foundation
