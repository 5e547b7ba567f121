// Time from play() to the first decoded frame of a small local mp4: through
// the project's engine layer (MediaPlayer + VideoView, the frame handed to the
// GUI thread) and through a bare libVLC player with video callbacks on the
// same file, so the cost of the layer shows. The two alternate in one run
// (A B, B A, ...); counters give the medians and the spread of the ratios.
//
// The first play after a start is timed in fresh processes, alternating:
// - bench_player_first_play (firstplay/FirstPlayChild.cpp), which like the
//   application opens the engine's library on first use: it warms the engine
//   up the way the application does once its first screen shows, waits for
//   the warm-up to end (the user has not chosen anything yet), then plays the
//   file twice through the engine layer: the first play and a warm one;
// - the same child without the warm-up (the engine loads with the first play);
// - bench_bare_libvlc_first_play, which starts a bare engine and plays the
//   file twice the same way.
// Counters: medians in milliseconds and the ratios first/warm, first/bare
// first and first/bare warm, and the median and spread of each child's own
// first/warm.
//
//   build/bench/bench_player
#include "../anchors/BareVlcFirstFrame.h"
#include "EngineLayerPlay.h"

#include <QApplication>
#include "../BenchPaths.h"
#include "../ChildOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString g_file;

// 3 s of H.264/AAC 320x240 at 25 fps, like the test fixtures.
QString makeMp4(const QString& dir)
{
    const QString out = QDir(dir).filePath("bench.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "testsrc=duration=3:size=320x240:rate=25", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "-shortest", out});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return QString();
    }
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The same play through the engine layer and through a bare libVLC player,
// alternated (A B, B A, ...) so both see the same minutes of the machine. One
// untimed play of each comes first: the engine's plug-ins load once per
// process, and neither side is timed with them. Counters: medians in
// milliseconds, and the median, least and greatest of the per-pair ratios.
void BM_FirstFrameEngineLayerBesideBare(benchmark::State& state)
{
    const char* args[] = {"--no-video-title-show", "--aout=dummy"};
    static libvlc_instance_t* instance = libvlc_new(2, args);
    if (!instance) {
        state.SkipWithError("libvlc_new failed");
        return;
    }
    const QByteArray path = QFile::encodeName(g_file);
    // The engine layer stops its player on a thread of its own: the next
    // play, the bare one or its own, starts once it has.
    const auto layer = [] {
        const long long ns = enginelayer::playToFirstFrame(g_file, enginelayer::TimedFrom::Play);
        QElapsedTimer stopping;
        stopping.start();
        while (vlc::MediaPlayer::stoppingEngines() > 0 && stopping.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return ns;
    };
    const auto bare = [&path] { return bareplay::playToFirstFrame(instance, path.constData()); };
    if (layer() < 0 || bare() < 0) {
        state.SkipWithError("no frame within 20 s");
        return;
    }
    std::vector<double> layerMs, bareMs, ratios;
    bool layerFirst = true;
    for (auto _ : state) {
        long long a = -1;
        long long b = -1;
        if (layerFirst) {
            a = layer();
            b = bare();
        } else {
            b = bare();
            a = layer();
        }
        layerFirst = !layerFirst;
        if (a < 0 || b < 0) {
            state.SkipWithError("no frame within 20 s");
            break;
        }
        layerMs.push_back(double(a) / 1e6);
        bareMs.push_back(double(b) / 1e6);
        ratios.push_back(double(a) / double(b));
        state.SetIterationTime(double(a) / 1e9);
    }
    if (ratios.empty())
        return;
    state.counters["layer_ms"] = median(layerMs);
    state.counters["bare_ms"] = median(bareMs);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_FirstFrameEngineLayerBesideBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

using childoutput::reported;

struct TwoPlays {
    double firstMs = -1;
    double warmMs = -1;
};

TwoPlays runChild(const QString& program, const QStringList& arguments)
{
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, arguments);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    const QByteArray output = child.readAllStandardOutput();
    return {double(reported(output, "first-frame-ns")) / 1e6, double(reported(output, "warm-frame-ns")) / 1e6};
}

void BM_FirstPlayInAFreshProcess(benchmark::State& state)
{
    std::vector<double> first, warm, cold, coldWarm, bareFirst, bareWarm, firstOverWarm;
    for (auto _ : state) {
        const TwoPlays ours = runChild(benchpaths::firstPlayChild(), {"--warm-up", g_file});
        const TwoPlays unwarmed = runChild(benchpaths::firstPlayChild(), {g_file});
        const TwoPlays bare = runChild(benchpaths::bareLibVlcFirstPlay(), {g_file, "--aout=dummy"});
        if (ours.firstMs <= 0 || ours.warmMs <= 0 || unwarmed.firstMs <= 0 || bare.firstMs <= 0) {
            state.SkipWithError("a child played no frame");
            break;
        }
        first.push_back(ours.firstMs);
        warm.push_back(ours.warmMs);
        cold.push_back(unwarmed.firstMs);
        coldWarm.push_back(unwarmed.warmMs);
        bareFirst.push_back(bare.firstMs);
        bareWarm.push_back(bare.warmMs);
        firstOverWarm.push_back(ours.firstMs / ours.warmMs);
        state.SetIterationTime(ours.firstMs / 1e3);
    }
    if (first.empty())
        return;
    state.counters["first_ms"] = median(first);
    state.counters["warm_ms"] = median(warm);
    state.counters["unwarmed_first_ms"] = median(cold);
    state.counters["unwarmed_warm_ms"] = median(coldWarm);
    state.counters["bare_first_ms"] = median(bareFirst);
    state.counters["bare_warm_ms"] = median(bareWarm);
    state.counters["first_over_warm"] = median(first) / median(warm);
    // The same ratio in each child, its median and spread.
    state.counters["child_first_over_warm"] = median(firstOverWarm);
    state.counters["child_first_over_warm_min"] = *std::min_element(firstOverWarm.begin(), firstOverWarm.end());
    state.counters["child_first_over_warm_max"] = *std::max_element(firstOverWarm.begin(), firstOverWarm.end());
    state.counters["unwarmed_first_over_warm"] = median(cold) / median(coldWarm);
    state.counters["first_over_bare_first"] = median(first) / median(bareFirst);
    state.counters["first_over_bare_warm"] = median(first) / median(bareWarm);
}
BENCHMARK(BM_FirstPlayInAFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VANTROC_VLC_ARGS"))
        qputenv("VANTROC_VLC_ARGS", "--aout=dummy");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_file = makeMp4(dir.path());
    if (g_file.isEmpty())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
