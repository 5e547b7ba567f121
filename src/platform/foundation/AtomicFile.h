#pragma once

#include <QByteArrayView>
#include <QString>

#include <initializer_list>

namespace foundation {

// Saves a file whole or not at all: every file the program keeps (settings,
// secrets, sync files, lists, caches others read) is written through here.
//
// The new contents go to a temporary file beside the target; each write, the
// disk sync and the size on disk are checked, and only then does a rename put
// the file in place. On any failure (a full disk, a quota, an I/O error, a
// folder that cannot be written) the temporary file is removed and the target
// keeps its old contents byte for byte; write() returns false and *error (when
// given) holds the cause as the system words it ("No space left on device").
//
// Each failure is logged in one line beginning with `tag` (a literal such as
// "[UserDefaults]"); the same failure for the same path is not logged again
// until a write to that path succeeds, so a store that retries on a full disk
// does not fill the log.
//
// What is written decides the file's mode and how long write() waits:
// - Kind::Stored (settings, secrets, lists): the owner's alone (0600,
//   whatever the umask); write() returns once the data is on the disk.
// - Kind::Cache (what can be made again, and whose readers check what they
//   read): 0600; the writes are checked but the disk is not waited for, so a
//   crash may lose the newest entry, never an older file.
// - Kind::Export (a file the user saves outside the home): keeps the mode of
//   the file it replaces, is made as the umask says when it is new, and is
//   on the disk when write() returns.
// A target that is a symbolic link is written through: the link stays and
// the file it names is replaced. The target's folder must exist.
//
// Blocks until the data is written. Safe on any thread.
class AtomicFile {
public:
    enum class Kind { Stored, Cache, Export };

    static bool write(const QString& path, QByteArrayView bytes, const char* tag, Kind kind = Kind::Stored,
                      QString* error = nullptr);
    // The parts one after the other, as one file.
    static bool write(const QString& path, std::initializer_list<QByteArrayView> parts, const char* tag,
                      Kind kind = Kind::Stored, QString* error = nullptr);
};

} // namespace foundation
