#pragma once

#include "support/MediaFixtures.h"

#include <QFile>
#include <QString>
#include <QStringList>

// Music files made by ffmpeg once per test process (3 seconds of a sine tone
// unless said otherwise). Covers are 16x16 JPEG pictures of one colour.
namespace musicfixtures {

inline QStringList sine(int seconds = 3)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
}

inline QStringList colour(const char* name)
{
    return {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=16x16:duration=1").arg(QLatin1String(name))};
}

// Title "Tagged Song", artist "The Artist", album "The Album", track
// "05/10", a red cover.
inline QString taggedMp3()
{
    return fixtures::made("tagged.mp3", sine() + colour("red") +
                                            QStringList{"-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v",
                                                        "mjpeg", "-frames:v", "1", "-disposition:v:0", "attached_pic",
                                                        "-id3v2_version", "3", "-metadata", "title=Tagged Song",
                                                        "-metadata", "artist=The Artist", "-metadata",
                                                        "album=The Album", "-metadata", "track=05/10"});
}

// Two covers: red first, blue second; track "Track 7"; no artist.
inline QString twoPicturesMp3()
{
    return fixtures::made("two-pictures.mp3",
                          sine() + colour("red") + colour("blue") +
                              QStringList{"-map", "0:a", "-map", "1:v", "-map", "2:v", "-c:a", "libmp3lame", "-c:v",
                                          "mjpeg", "-frames:v", "1", "-disposition:v:0", "attached_pic",
                                          "-disposition:v:1", "attached_pic", "-id3v2_version", "3", "-metadata",
                                          "title=Two Pictures", "-metadata", "track=Track 7"});
}

inline QString untaggedMp3()
{
    return fixtures::made("untagged.mp3",
                          sine() + QStringList{"-c:a", "libmp3lame", "-map_metadata", "-1", "-id3v2_version", "0"});
}

// Only an ID3v1 tag (the last 128 bytes), whose title bytes are "Caf\xE9"
// (Latin-1, not UTF-8) and whose artist is "Plain".
inline QString latin1Mp3()
{
    const QString source = untaggedMp3();
    if (source.isEmpty())
        return {};
    const QString path = source + u".latin1.mp3"_qs;
    if (QFile::exists(path))
        return path;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const auto field = [](const QByteArray& text, int size) { return text.leftJustified(size, '\0', true); };
    const QByteArray tag = "TAG" + field("Caf\xE9", 30) + field("Plain", 30) + field("", 30) + field("", 4) +
                           field("", 30) + QByteArray(1, char(255));
    QFile out(path);
    const QByteArray bytes = in.readAll() + tag;
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// FLAC with title "Flac Song" and a green PNG cover.
inline QString flacWithPicture()
{
    return fixtures::made("picture.flac", sine() + colour("green") +
                                              QStringList{"-map", "0:a", "-map", "1:v", "-c:a", "flac", "-c:v", "png",
                                                          "-frames:v", "1", "-disposition:v:0", "attached_pic",
                                                          "-metadata", "title=Flac Song", "-metadata", "track=3"});
}

// AAC in MP4 with its index ("moov") after the media data.
inline QString m4aIndexAtEnd()
{
    return fixtures::made("index-at-end.m4a",
                          sine(4) + QStringList{"-c:a", "aac", "-f", "ipod", "-metadata", "title=Late Index"});
}

// The first `bytes` bytes of the tagged mp3.
inline QString truncatedMp3(qint64 bytes)
{
    const QString source = taggedMp3();
    const QString path = source + QStringLiteral(".cut%1.mp3").arg(bytes);
    QFile in(source);
    QFile out(path);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return {};
    out.write(in.read(bytes));
    return path;
}

} // namespace musicfixtures

namespace musicfixtures {

// A tagged mp3 whose ID3 tag holds a cover of several megabytes, so that a
// reading spends most of its time inside the tag.
inline QString bigCoverMp3()
{
    return fixtures::made("big-cover.mp3",
                          sine() +
                              QStringList{"-f", "lavfi", "-i",
                                          "color=c=gray:size=2048x2048:duration=1,noise=alls=100:allf=t",
                                          "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "mjpeg",
                                          "-q:v", "1", "-frames:v", "1", "-disposition:v:0", "attached_pic",
                                          "-id3v2_version", "3", "-metadata", "title=Big Cover"});
}

} // namespace musicfixtures
