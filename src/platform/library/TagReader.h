#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace library {

// What FFmpeg reads from a media file's container.
struct FileTags {
    QString title;
    QString artist;
    QString album;
    int track = 0;
    double duration = 0; // seconds, 0 when unknown
    bool hasVideo = false;   // a video stream that is not an attached picture
    bool hasArtwork = false; // an attached picture
};

// The FFmpeg module is opened by the first read and closed once no read has
// used it for 5 seconds (the next read opens it again); the close is timed on
// the main thread's event loop.

// The file of the FFmpeg module (loading it first); empty when it cannot be loaded.
QString tagReaderModuleFile();
// The idle time after which the module closes (tests).
void setTagReaderIdleCloseForTesting(int milliseconds);

// Tags of a local file; nullopt when FFmpeg cannot open it as media. Only the
// file itself is read: formats that would fetch other resources are limited to
// local files.
std::optional<FileTags> readFileTags(const QString& path);

// The encoded bytes of the file's attached picture; empty when it has none.
QByteArray readAttachedPicture(const QString& path);

// What a container's own metadata says, as FFmpeg reports it, before any
// interpretation: the tags are the raw bytes of the container-level entries
// "title", "artist", "album" and "track" (keys matched case-sensitively;
// stream-level tags are not looked at), the picture is the first stream's
// attached picture that holds any bytes.
struct ContainerTags {
    std::optional<qint64> durationMicroseconds; // none when the container reports none
    std::optional<QByteArray> title;
    std::optional<QByteArray> artist;
    std::optional<QByteArray> album;
    std::optional<QByteArray> track;
    QByteArray picture; // empty: no attached picture
};

// A source FFmpeg reads through callbacks instead of opening it itself. Both
// run on the reading thread, one at a time.
struct InputCallbacks {
    // Fills up to `size` bytes: the count, 0 at the end, negative on failure.
    std::function<int(unsigned char* buffer, int size)> read;
    // FFmpeg's seek request (whence 0, 1, 2, or its size query and forced-seek
    // flags above 2): the new position (the size for the size query), or
    // negative when refused. Empty: no seeking and no size.
    std::function<qint64(qint64 offset, int whence)> seek;
    // False: the source is read front to back; FFmpeg is told it cannot seek
    // and `seek` is asked for the size only.
    bool seekable = true;
};

// Opens `address` with FFmpeg itself, allowing only the protocols listed in
// `protocolWhitelist` (FFmpeg's comma-separated form, e.g. "file" or
// "http,tcp"), probes it and reads its stream information; nullopt when that
// fails, the module cannot be loaded, or the application's quit begins while
// it waits on the network (foundation::Quitting).
std::optional<ContainerTags> readContainerTags(const QString& address, const QString& protocolWhitelist);

// The same over a source read through `input` with a 51,200-byte buffer.
std::optional<ContainerTags> readContainerTags(const InputCallbacks& input);

} // namespace library
