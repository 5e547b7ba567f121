// Tags of 1,000 music files (mp3, flac and m4a in turn, a third of them with
// a cover picture) read through the records' class operation — five readings
// at once, covers written, records filled on the main thread — beside a bare
// program doing the same FFmpeg work on five threads: avformat_open_input,
// avformat_find_stream_info and the attached picture's bytes of each file.
// Both run in one process on the same files, alternately, five passes each
// (the anchor is bench/anchors/BareFFmpegTags.h); the ratio of the medians is
// printed at the end (goal: at most 1.3).
//
//   build/bench/bench_music_tags
#include "../anchors/BareFFmpegTags.h"

#include "access/local/KDLocalURL.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 1000;

QStringList g_names; // relative to Documents
QString g_documents;
QList<double> g_operationSeconds; // every pass
QList<double> g_bareSeconds;

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// Six masters (three formats, with and without a cover), copied round-robin.
bool makeFiles(const QString& dir)
{
    const QStringList sine{"-f", "lavfi", "-i", "sine=frequency=440:duration=3"};
    const QStringList cover{"-f", "lavfi", "-i", "color=c=red:size=300x300:duration=1"};
    const QStringList tags{"-metadata", "title=Bench", "-metadata", "artist=Artist", "-metadata", "track=4/9"};
    struct Master {
        QString name;
        QStringList args;
    };
    const QList<Master> masters = {
        {"plain.mp3", sine + QStringList{"-c:a", "libmp3lame"} + tags},
        {"cover.mp3", sine + cover + QStringList{"-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "mjpeg",
                                                 "-frames:v", "1", "-disposition:v:0", "attached_pic",
                                                 "-id3v2_version", "3"} + tags},
        {"plain.flac", sine + QStringList{"-c:a", "flac"} + tags},
        {"cover.flac", sine + cover + QStringList{"-map", "0:a", "-map", "1:v", "-c:a", "flac", "-c:v", "png",
                                                  "-frames:v", "1", "-disposition:v:0", "attached_pic"} + tags},
        {"plain.m4a", sine + QStringList{"-c:a", "aac"} + tags},
        {"cover.m4a", sine + cover + QStringList{"-map", "0:a", "-map", "1:v", "-c:a", "aac", "-c:v", "mjpeg",
                                                 "-frames:v", "1", "-disposition:v:0", "attached_pic"} + tags},
    };
    for (const Master& m : masters) {
        if (!ffmpeg(m.args + QStringList{QDir(dir).filePath("master-" + m.name)}))
            return false;
    }
    // Order: mp3, flac, m4a in turn; every third trio with covers.
    for (int i = 0; i < kFiles; ++i) {
        const int format = i % 3;
        const bool withCover = (i / 3) % 3 == 0;
        const Master& m = masters.at(format * 2 + (withCover ? 1 : 0));
        const QString name = QStringLiteral("f%1-%2").arg(i).arg(m.name);
        if (!QFile::copy(QDir(dir).filePath("master-" + m.name), QDir(g_documents).filePath(name)))
            return false;
        g_names.append(name);
    }
    return true;
}

// The records' class operation on every file once; its seconds.
double classOperationOnce(int* filled)
{
    QList<KDMediaInfoPtr> records;
    for (const QString& name : g_names) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeMusic);
        media->setUrl(KDLocalURL::initWithFilePath(name));
        media->setLoadMetadata(true);
        records.append(media);
    }
    const auto start = Clock::now();
    QEventLoop loop;
    KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(records, [&] { loop.quit(); });
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *filled = 0;
    for (const KDMediaInfoPtr& m : records)
        *filled += m->loadMetadata() ? 0 : 1;
    return seconds;
}

double bareOnce(qint64* pictureBytes)
{
    QList<QByteArray> paths;
    for (const QString& name : g_names)
        paths.append(QFile::encodeName(QDir(g_documents).filePath(name)));
    const auto start = Clock::now();
    const anchors::BareTagsResult result = anchors::readTagsWithBareFFmpeg(paths, 5);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *pictureBytes = result.pictureBytes;
    return seconds;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Each iteration is one pass of both, in turn first; the iteration's time is
// the class operation's.
void BM_ClassOperationBesideBareFFmpeg(benchmark::State& state)
{
    int pass = 0;
    for (auto _ : state) {
        int filled = 0;
        qint64 pictureBytes = 0;
        double operation = 0;
        double bare = 0;
        if (pass++ % 2 == 0) {
            operation = classOperationOnce(&filled);
            bare = bareOnce(&pictureBytes);
        } else {
            bare = bareOnce(&pictureBytes);
            operation = classOperationOnce(&filled);
        }
        g_operationSeconds.append(operation);
        g_bareSeconds.append(bare);
        state.SetIterationTime(operation);
        state.counters["filled"] = filled;
        state.counters["pictureBytes"] = double(pictureBytes);
    }
    state.counters["bare_ms"] = median(g_bareSeconds) * 1000;
}

} // namespace

BENCHMARK(BM_ClassOperationBesideBareFFmpeg)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QTemporaryDir masters;
    qputenv("VANTROC_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    g_documents = foundation::AppHome::documentsPath();
    QDir().mkpath(g_documents);
    if (!makeFiles(masters.path())) {
        std::fprintf(stderr, "could not make the music files\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double bare = median(g_bareSeconds);
    if (bare > 0)
        std::printf("class operation %.0f ms / bare FFmpeg on five threads %.0f ms (medians of %lld passes): "
                    "%.2f (goal <= 1.3)\n",
                    median(g_operationSeconds) * 1000, bare * 1000, static_cast<long long>(g_bareSeconds.size()),
                    median(g_operationSeconds) / bare);
    return 0;
}
