// CPU and memory of video playback in a window: a 30 fps H.264 clip played to
// its end through the program's video player views (video/child, the picture
// with the screen's bars shown or hidden) and through a bare libVLC player
// with the engine's own X11 output (anchors/BareLibVlcX11Play.cpp), each in a
// fresh process, in windows of the same size on a virtual X server started
// here, audio to the engine's dummy output. The two alternate (A B, B A, ...)
// so that a busy machine weighs on both alike.
//
// Cases: 1280x720 in a 1280x900 window, the same with the bars shown,
// 1920x1080 in a 1920x1080 window; pictures shown at their own size in a
// window of that size (1280x720, 854x480 and 1000x562, widths that are and
// are not multiples of 16); and pictures scaled up and down (854x480 and
// 1920x1080 in a 1280x720 window). Counters: medians of the CPU share of a
// core from play() to the end (view_cpu_pct, bare_cpu_pct) and their ratio
// (cpu_ratio, the target: at most 1.2), frames the view took and pictures
// the engines displayed (view_frames, view_frames_min, view_engine_frames,
// bare_frames; the clip has clip_frames), and resident memory at the end (view_rss_mb,
// bare_rss_mb). Each run is also printed on standard error.
//
//   build/bench/bench_video_playback [--benchmark_filter=...]
#include "../BenchPaths.h"
#include "../ChildOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSeconds = 10;
constexpr int kRate = 30;

QTemporaryDir* g_dir = nullptr;
QString g_display;

QString clip(int width, int height)
{
    const QString out = QDir(g_dir->path()).filePath(QStringLiteral("clip-%1x%2.mp4").arg(width).arg(height));
    if (QFile::exists(out))
        return out;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("testsrc2=duration=%1:size=%2x%3:rate=%4")
                                .arg(kSeconds).arg(width).arg(height).arg(kRate),
                            "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(kSeconds),
                            "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "-shortest", out});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return QString();
    }
    return out;
}

struct Run {
    bool ok = false;
    double cpuPct = 0;
    double frames = 0;       // the view's, else the engine's
    double engineFrames = 0; // pictures the engine displayed
    double lost = 0;
    double rssMb = 0;
    double maxRssMb = 0;
};

Run runChild(const QString& program, const QStringList& arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", g_display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    child.setProcessEnvironment(environment);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, arguments);
    if (!child.waitForFinished(10 * 60 * 1000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        return {};
    using childoutput::reported;
    const QByteArray output = child.readAllStandardOutput();
    const double wall = double(reported(output, "wall-us"));
    Run run;
    run.ok = wall > 0;
    run.cpuPct = 100.0 * double(reported(output, "cpu-us")) / wall;
    const long long shown = reported(output, "shown");
    run.engineFrames = double(reported(output, "displayed"));
    run.frames = shown >= 0 ? double(shown) : run.engineFrames;
    run.lost = double(reported(output, "lost"));
    run.rssMb = double(reported(output, "rss-kb")) / 1024.0;
    run.maxRssMb = double(reported(output, "maxrss-kb")) / 1024.0;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void playBoth(benchmark::State& state, int width, int height, int windowWidth, int windowHeight, bool controls)
{
    const QString file = clip(width, height);
    if (file.isEmpty()) {
        state.SkipWithError("no clip");
        return;
    }
    const QStringList size{QString::number(windowWidth), QString::number(windowHeight)};
    QStringList viewArguments = QStringList{file} + size;
    if (controls)
        viewArguments << "--controls";
    std::vector<double> viewCpu, bareCpu, viewFrames, viewEngineFrames, bareFrames, viewRss, bareRss, viewMaxRss, bareMaxRss;
    int round = 0;
    for (auto _ : state) {
        Run view, bare;
        if (round++ % 2 == 0) {
            view = runChild(benchpaths::videoViewPlayChild(), viewArguments);
            bare = runChild(benchpaths::bareLibVlcX11Play(), QStringList{file} + size);
        } else {
            bare = runChild(benchpaths::bareLibVlcX11Play(), QStringList{file} + size);
            view = runChild(benchpaths::videoViewPlayChild(), viewArguments);
        }
        if (!view.ok || !bare.ok) {
            state.SkipWithError(view.ok ? "the bare player played nothing" : "the view played nothing");
            break;
        }
        std::fprintf(stderr,
                     "%dx%d%s run %d: view %.1f %% %g frames (engine %g, %g lost) %.1f MB (max %.1f) | bare %.1f %% %g "
                     "frames (%g lost) %.1f MB (max %.1f)\n",
                     width, height, controls ? " controls" : "", round, view.cpuPct, view.frames, view.engineFrames,
                     view.lost,
                     view.rssMb, view.maxRssMb, bare.cpuPct, bare.frames, bare.lost, bare.rssMb, bare.maxRssMb);
        viewCpu.push_back(view.cpuPct);
        bareCpu.push_back(bare.cpuPct);
        viewFrames.push_back(view.frames);
        viewEngineFrames.push_back(view.engineFrames);
        bareFrames.push_back(bare.frames);
        viewRss.push_back(view.rssMb);
        bareRss.push_back(bare.rssMb);
        viewMaxRss.push_back(view.maxRssMb);
        bareMaxRss.push_back(bare.maxRssMb);
        state.SetIterationTime(view.cpuPct / 100.0 * kSeconds);
    }
    if (viewCpu.empty())
        return;
    state.counters["view_cpu_pct"] = median(viewCpu);
    state.counters["view_cpu_pct_min"] = *std::min_element(viewCpu.begin(), viewCpu.end());
    state.counters["view_cpu_pct_max"] = *std::max_element(viewCpu.begin(), viewCpu.end());
    state.counters["bare_cpu_pct"] = median(bareCpu);
    state.counters["bare_cpu_pct_min"] = *std::min_element(bareCpu.begin(), bareCpu.end());
    state.counters["bare_cpu_pct_max"] = *std::max_element(bareCpu.begin(), bareCpu.end());
    state.counters["cpu_ratio"] = median(viewCpu) / median(bareCpu);
    state.counters["clip_frames"] = kSeconds * kRate;
    state.counters["view_frames"] = median(viewFrames);
    state.counters["view_frames_min"] = *std::min_element(viewFrames.begin(), viewFrames.end());
    state.counters["view_engine_frames"] = median(viewEngineFrames);
    state.counters["bare_frames"] = median(bareFrames);
    state.counters["view_rss_mb"] = median(viewRss);
    state.counters["view_maxrss_mb"] = median(viewMaxRss);
    state.counters["bare_rss_mb"] = median(bareRss);
    state.counters["bare_maxrss_mb"] = median(bareMaxRss);
}

struct Case {
    const char* name;
    int width, height;             // the clip's
    int windowWidth, windowHeight;
    bool controls;
};

const Case kCases[] = {
    {"BM_Play720pIn1280x900", 1280, 720, 1280, 900, false},
    {"BM_Play720pIn1280x900WithControls", 1280, 720, 1280, 900, true},
    {"BM_Play1080pIn1920x1080", 1920, 1080, 1920, 1080, false},
    {"BM_Play720pAt1280x720", 1280, 720, 1280, 720, false},
    {"BM_Play480pAt854x480", 854, 480, 854, 480, false},
    {"BM_Play562pAt1000x562", 1000, 562, 1000, 562, false},
    {"BM_Play480pIn1280x720", 854, 480, 1280, 720, false},
    {"BM_Play1080pIn1280x720", 1920, 1080, 1280, 720, false},
};

// A virtual X server of 1920x1200 on a free display, reporting its number.
QProcess* startXServer()
{
    auto* server = new QProcess;
    server->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"});
    if (!server->waitForStarted(10000))
        return nullptr;
    QByteArray number;
    while (!number.contains('\n') && server->waitForReadyRead(10000))
        number += server->readAllStandardOutput();
    if (number.trimmed().isEmpty())
        return nullptr;
    g_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return server;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    QProcess* server = startXServer();
    if (!server) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) {
            playBoth(state, c.width, c.height, c.windowWidth, c.windowHeight, c.controls);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server->terminate();
    server->waitForFinished(5000);
    delete server;
    return 0;
}
