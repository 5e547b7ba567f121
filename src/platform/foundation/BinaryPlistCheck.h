#pragma once

#include <QByteArray>
#include <QString>

namespace foundation {

// Limits a binary property list is checked against; they differ between
// readers (an archive is flat, a general property list may nest deeply).
struct BinaryPlistLimits {
    // Levels of nesting allowed, the top object counting as one.
    int maxDepth = 64;
    // Whether string values may hold a NUL character. Dictionary keys never
    // may: libplist hands keys out as C strings and aborts on one with a NUL.
    bool nulInStrings = false;
};

// Whether a buffer is a structurally sound binary property list that
// plist_from_bin can be given safely: header, trailer and offset table in
// range, every object within the object area and of a known kind, references
// in range, dictionary keys strings without NUL, UTF-16 strings well formed,
// no cycles, nesting within limits.maxDepth, and bounded size once shared
// references are copied out. On failure *why (when given) says what is wrong.
bool checkBinaryPlist(const QByteArray& data, const BinaryPlistLimits& limits, QString* why = nullptr);

} // namespace foundation
