#pragma once

#include <QByteArray>
#include <QString>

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

// Tags of a local file; nullopt when FFmpeg cannot open it as media. Only the
// file itself is read: formats that would fetch other resources are limited to
// local files.
std::optional<FileTags> readFileTags(const QString& path);

// The encoded bytes of the file's attached picture; empty when it has none.
QByteArray readAttachedPicture(const QString& path);

} // namespace library
