#pragma once

// Media files made at test time: ffmpeg's test sources for sound and video,
// QImage for pictures.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace fixtures {

inline bool runFFmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool makePicture(const QString& path, const QSize& size, const QColor& color = Qt::red)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path);
}

struct SongTags {
    QString title = {};
    QString artist = {};
    QString album = {};
    QString track = {};
};

// A one-second mp3 with the given tags (empty ones left out) and, when
// `coverPath` is set, that picture attached as cover.
inline bool makeSong(const QString& path, const SongTags& tags = {}, const QString& coverPath = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    if (!coverPath.isEmpty())
        args << "-i" << coverPath << "-map" << "0" << "-map" << "1" << "-c:v" << "png" << "-disposition:v"
             << "attached_pic";
    const std::pair<const char*, QString> meta[] = {
        {"title", tags.title}, {"artist", tags.artist}, {"album", tags.album}, {"track", tags.track}};
    for (const auto& [key, value] : meta) {
        if (!value.isEmpty())
            args << "-metadata" << QStringLiteral("%1=%2").arg(QLatin1String(key), value);
    }
    args << path;
    return runFFmpeg(args);
}

// A one-second 160x120 video.
inline bool makeVideo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return runFFmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", path});
}

} // namespace fixtures
