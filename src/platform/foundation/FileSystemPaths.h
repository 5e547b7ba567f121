#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QUrl;

// Paths as the file system holds them: bytes, which need not be valid UTF-8.
// Qt decodes names that are not valid UTF-8 lossily (to U+FFFD), so such a
// name read back from a QString leads nowhere; these keep the bytes exact on
// their way through a file URL. Any thread.
namespace foundation {

// Whether the bytes are valid UTF-8 (the empty array is).
bool isValidUtf8(QByteArrayView bytes);

// The path percent-encoded byte by byte the way QUrl writes a local file's
// path in its fully encoded form: letters, digits, "-._~!$&'()*+,;=:@/[]"
// stay as they are, every other byte becomes "%XX" (upper-case hex). For a
// valid UTF-8 path the result equals
// QUrl::fromLocalFile(path).path(QUrl::FullyEncoded).
QByteArray percentEncodedPath(QByteArrayView path);
// `prefix` followed by percentEncodedPath(path), as text made in one step.
QString percentEncodedPathText(QLatin1StringView prefix, QByteArrayView path);

// A file URL of the absolute path whose percent escapes carry its exact
// bytes; for a valid UTF-8 path the same URL as QUrl::fromLocalFile().
QUrl urlWithFileSystemPath(QByteArrayView path);

// The exact bytes of a file URL's path (every escape decoded); null for a URL
// that is not a local file. Unlike QUrl::toLocalFile, a name that is not
// valid UTF-8 comes back as it is on disk.
QByteArray fileSystemPath(const QUrl& url);

} // namespace foundation
