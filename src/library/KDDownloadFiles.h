#pragma once

#include <QString>

// File-system steps of the downloader: names that are safe to create, and a
// move that never replaces an existing file. Any thread.
namespace downloadfiles {

// `name` with "", "." and ".." made "_".
QString safeComponent(const QString& name);

// `base` + `suffix`, with `base` cut (by whole characters) so that the name
// stays within 255 bytes of UTF-8; the suffix (counter, extension) is kept.
QString fittedName(const QString& base, const QString& suffix);

enum class MoveResult { Moved, Exists, Failed };

// Moves the file `from` to `to` unless something exists at `to`: an atomic
// rename that does not replace, else a hard link and unlink; across file
// systems the file is copied to a hidden name beside `to` first. On failure
// `reason` says why ("No space left on device") and `from` stays.
MoveResult moveWithoutReplacing(const QString& from, const QString& to, QString* reason = nullptr);

} // namespace downloadfiles
