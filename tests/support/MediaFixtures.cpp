/*
 * Makes media files by running ffmpeg on its built-in test sources, and keeps their paths in a
 * table for the life of the process. Most makers build a key from their parameters and hand once()
 * a function, which runs only if the table has no usable file under that key. The folder, the
 * table and the mutex are function statics, made on first use. writeSrt() stays outside all this
 * and writes to the caller's folder.
 */
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace fixtures {
namespace {

// The folder is removed with its contents when this static is destroyed at exit.
QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + "/vantroc-media-XXXXXX");
    return dir;
}

QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}

// Made files by name, so each is made once per process.
QHash<QString, QString>& made()
{
    static QHash<QString, QString> files;
    return files;
}

bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream(&file) << text;
    return true;
}

// Runs ffmpeg with `args` writing `name` in the fixture folder; returns its path or "" (logging ffmpeg's output).
QString runFfmpeg(const QString& name, QStringList args)
{
    const QString out = folder().filePath(name);
    // The output path comes last, so `args` may end in output options. -nostdin keeps ffmpeg off
    // the test's input, and -y lets it overwrite without asking.
    args = QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args + QStringList{out};
    QProcess ffmpeg;
    // Merging the channels brings ffmpeg's error text into the readAll() below.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", args);
    // ffmpeg has two minutes; a timeout, a crash, a non-zero exit code and a missing output all
    // count as failure.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0
        || !QFile::exists(out)) {
        std::fprintf(stderr, "[fixtures] ffmpeg failed for %s: %s\n", qPrintable(name),
                     ffmpeg.readAll().constData());
        // A half-written file must not be left behind under a fixture's name.
        QFile::remove(out);
        return QString();
    }
    return out;
}

QString once(const QString& key, const std::function<QString()>& make)
{
    // Held while `make` runs, so a second thread asking for the same file waits for it. The mutex
    // is not recursive: a `make` that calls once() again would deadlock.
    QMutexLocker locker(&lock());
    auto it = made().find(key);
    // A file that a test has deleted is made again.
    if (it != made().end() && QFile::exists(*it))
        return *it;
    const QString path = make();
    // A failure is not stored, so the next call tries again.
    if (!path.isEmpty())
        made().insert(key, path);
    return path;
}

QString lavfiVideo(int seconds)
{
    return QString("testsrc=duration=%1:size=320x240:rate=25").arg(seconds);
}

QString lavfiSine(int frequency, int seconds)
{
    return QString("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds);
}

QString srtCue(const QString& from, const QString& to, const QString& text)
{
    // The three-argument arg() replaces in one pass, so a "%1" inside `text` stays as written.
    return QString("1\n%1 --> %2\n%3\n\n").arg(from, to, text);
}

} // namespace

QString made(const QString& name, const QStringList& args)
{
    // The key holds the name but not `args`: a second call with the same name and other arguments
    // gets the first file. The prefix keeps names apart from the other makers' keys.
    return once(u"made-"_qs + name, [name, args] { return runFfmpeg(name, args); });
}

QString mp4(int seconds)
{
    return once(QString("mp4-%1").arg(seconds), [seconds] {
        // +faststart puts the index ahead of the media data, so a reader finds it without seeking
        // to the end.
        return runFfmpeg(QString("clip-%1s.mp4").arg(seconds),
                         {"-f", "lavfi", "-i", lavfiVideo(seconds), "-f", "lavfi", "-i", lavfiSine(440, seconds),
                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                          "-movflags", "+faststart"});
    });
}

QString mkvWithTracks()
{
    return once("mkv", [] {
        // The sources live apart from the result: the engine would otherwise
        // pick up the subtitle files lying next to the mkv as extra tracks.
        QDir dir(folder().path());
        if (!dir.mkpath("mkv-sources") || !dir.cd("mkv-sources"))
            return QString();
        const QString subEn = dir.filePath("tracks-en.srt");
        const QString subFr = dir.filePath("tracks-fr.srt");
        const QString chapters = dir.filePath("tracks-chapters.txt");
        // Chapter times count in units of the 1/1000 s time base, so START=2000 is 2 s.
        if (!writeText(subEn, srtCue("00:00:00,500", "00:00:05,500", "Hello subtitles"))
            || !writeText(subFr, srtCue("00:00:00,500", "00:00:05,500", "Bonjour sous-titres"))
            || !writeText(chapters, ";FFMETADATA1\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Intro\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Middle\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=6000\ntitle=End\n"))
            return QString();
        // -map and -map_chapters name inputs by their order here: 0 is the picture, 1 and 2 the
        // tones, 3 and 4 the subtitles, 5 the chapters. Adding or moving an input means
        // renumbering them, and the language and title options follow the order of the mapped
        // tracks. The last option clears the default mark of the first subtitle track.
        return runFfmpeg("tracks.mkv",
                         {"-f", "lavfi", "-i", lavfiVideo(6), "-f", "lavfi", "-i", lavfiSine(440, 6), "-f", "lavfi",
                          "-i", lavfiSine(880, 6), "-i", subEn, "-i", subFr, "-f", "ffmetadata", "-i", chapters,
                          "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map", "4:s",
                          "-map_chapters", "5", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                          "-c:a", "aac", "-c:s", "srt",
                          "-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=English",
                          "-metadata:s:a:1", "language=ger", "-metadata:s:a:1", "title=Deutsch",
                          "-metadata:s:s:0", "language=eng", "-metadata:s:s:0", "title=English",
                          "-metadata:s:s:1", "language=fre", "-metadata:s:s:1", "title=Francais",
                          "-disposition:s:0", "0"});
    });
}

QString brokenFile()
{
    return once("broken", [] {
        const QString path = QDir(folder().path()).filePath("broken.mp4");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        // The bytes after the text follow a fixed formula (11, 48, 85, 122, 31, ...), so the file
        // is the same in each run.
        QByteArray junk("this is not a media file\n");
        for (int i = 0; i < 2000; ++i)
            junk.append(char((i * 37 + 11) & 0x7f));
        file.write(junk);
        return path;
    });
}

QString mp3(int seconds)
{
    return once(QString("mp3-%1").arg(seconds), [seconds] {
        return runFfmpeg(QString("tone-%1s.mp3").arg(seconds),
                         {"-f", "lavfi", "-i", lavfiSine(440, seconds), "-c:a", "libmp3lame", "-b:a", "96k",
                          "-metadata", "title=Test Tone", "-metadata", "artist=Test Artist", "-metadata",
                          "album=Test Album"});
    });
}

QString writeSrt(const QString& dir, const QString& name, const QString& text)
{
    // Not cached: each call writes the file anew, replacing one of that name. `dir` must already
    // exist.
    const QString path = QDir(dir).filePath(name);
    return writeText(path, srtCue("00:00:00,000", "00:00:10,000", text)) ? path : QString();
}

} // namespace fixtures

namespace fixtures {

QString tone(int frequency, int seconds, const QString& extension)
{
    return once(QString("tone-%1-%2.%3").arg(frequency).arg(seconds).arg(extension), [=] {
        // The sine source is mono; -ac 2 makes it stereo. No codec is named, so ffmpeg picks one
        // from the output's extension.
        QStringList args{"-f", "lavfi", "-i", lavfiSine(frequency, seconds), "-ac", "2", "-metadata",
                         QString("title=Tone %1").arg(frequency)};
        // The option belongs to the MP4 family of containers, so the other formats go without it.
        if (extension == "m4a")
            args << "-movflags" << "+faststart";
        return runFfmpeg(QString("tone-%1hz-%2s.%3").arg(frequency).arg(seconds).arg(extension), args);
    });
}

QString wideTone(int frequency, int seconds)
{
    return once(QString("wide-tone-%1-%2").arg(frequency).arg(seconds), [=] {
        // 192000 samples of 4 bytes in 2 channels make 1536000 bytes a second, so 10 seconds take
        // about 15 MB.
        return runFfmpeg(QString("wide-tone-%1hz-%2s.wav").arg(frequency).arg(seconds),
                         {"-f", "lavfi", "-i", lavfiSine(frequency, seconds), "-ac", "2", "-ar", "192000", "-c:a",
                          "pcm_s32le"});
    });
}

} // namespace fixtures
