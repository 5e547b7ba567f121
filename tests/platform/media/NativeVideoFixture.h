#pragma once
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

namespace mediatest {

// A 3-second 320x240 WebM (VP8/Vorbis) made once per process by ffmpeg: a
// format the platform player decodes with the stock GStreamer plug-ins.
inline QString webmVideo()
{
    static QTemporaryDir dir(QDir::tempPath() + "/vantroc-native-XXXXXX");
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString out = dir.filePath(QStringLiteral("clip.webm"));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "testsrc=duration=3:size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                  "-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis", "-shortest", out});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0 || !QFile::exists(out)) {
        std::fprintf(stderr, "[mediatest] ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return QString();
    }
    path = out;
    return path;
}

} // namespace mediatest
