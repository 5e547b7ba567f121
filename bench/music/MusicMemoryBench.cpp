// The memory the program holds while it plays music, beside a bare libVLC
// program playing the same album (bench_bare_libvlc_album), in one run:
// - the real binary started offscreen with a private home and left idle
//   until its start-up has settled (the engine's warm-up included): "idle";
// - then an album of five mp3 files with 1400 x 1400 covers handed to it the
//   way a second start hands over files (`vantroc FILE...`): the music screen
//   opens and plays, and after some seconds of playback: "playing";
// - the anchor playing the same files, read after the same time of playback.
// Resident memory is read from /proc/PID/smaps_rollup: RSS (every page the
// process has resident), PSS (shared pages divided among their users) and
// the anonymous part of RSS (what the process allocated or wrote, without the
// pages of code and data it reads from its libraries' files).
// The rounds alternate program and anchor; the counters are medians in MiB,
// with the least and most of the figures above idle and idle itself.
// The program runs offscreen, and again on a virtual X server started here
// (the xcb platform: a real display connection, its fonts and buffers).
// Goal: playing at most 25 MiB above idle.
//
//   build/bench/bench_music_memory   (VANTROC_BENCH_ROUNDS: rounds, 5 by default)
#include "../BenchPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTracks = 5;
constexpr int kCoverSide = 1400;      // a usual size of album art bought online
constexpr int kIdleSettleMs = 8000;   // start-up, the first screen and the engine's warm-up
constexpr int kPlaybackMs = 6000;     // playback before the reading
constexpr int kOpenTimeoutMs = 30000; // until the played file is open

QStringList g_album;
QString g_display; // the virtual X server's, once started

struct Memory {
    double rssMiB = -1;
    double pssMiB = -1;
    double anonMiB = -1;
};

Memory memoryOf(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Memory m;
    if (!rollup.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields.at(0) == "Rss:")
            m.rssMiB = fields.at(1).toDouble() / 1024;
        else if (fields.at(0) == "Pss:")
            m.pssMiB = fields.at(1).toDouble() / 1024;
        else if (fields.at(0) == "Anonymous:")
            m.anonMiB = fields.at(1).toDouble() / 1024;
    }
    return m;
}

// Whether the process `pid` has `path` open.
bool hasOpen(qint64 pid, const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical)
            return true;
    }
    return false;
}

// Waits until `pid` has `path` open, then `ms` of playback.
bool waitForPlayback(QProcess& process, const QString& path, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenTimeoutMs);
    while (!hasOpen(process.processId(), path)) {
        if (std::chrono::steady_clock::now() > until || process.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    QThread::msleep(ms);
    return process.state() == QProcess::Running && hasOpen(process.processId(), path);
}

void end(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The program's environment on the platform `platform` ("offscreen" or "xcb").
QProcessEnvironment programEnvironment(const QString& home, const QString& platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home);
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", platform);
    if (platform == QLatin1String("xcb"))
        env.insert("DISPLAY", g_display);
    env.insert("VANTROC_KEYCHAIN", "file");
    env.insert("VANTROC_SSDP_DESTINATION", "127.0.0.1:9");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

// One round of the program: idle, then playing the album.
bool programRound(const QString& platform, Memory* idle, Memory* playing)
{
    QTemporaryDir home;
    const QProcessEnvironment env = programEnvironment(home.path(), platform);
    QProcess app;
    app.setProcessEnvironment(env);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    app.start(benchpaths::vantroc(), {});
    if (!app.waitForStarted(10000))
        return false;
    QThread::msleep(kIdleSettleMs);
    *idle = memoryOf(app.processId());

    // A second start on the same home hands its files to the running program
    // and ends; each file replaces the queue, so the last one plays.
    QProcess handOver;
    handOver.setProcessEnvironment(env);
    handOver.start(benchpaths::vantroc(), g_album);
    if (!handOver.waitForFinished(30000) || handOver.exitCode() != 0) {
        end(app);
        return false;
    }
    const bool played = waitForPlayback(app, g_album.last(), kPlaybackMs);
    *playing = memoryOf(app.processId());
    end(app);
    return played && idle->rssMiB > 0 && playing->rssMiB > 0;
}

bool anchorRound(Memory* playing)
{
    QProcess anchor;
    anchor.setStandardErrorFile(QProcess::nullDevice());
    anchor.start(benchpaths::bareLibVlcAlbum(), g_album);
    if (!anchor.waitForStarted(10000))
        return false;
    const bool played = waitForPlayback(anchor, g_album.first(), kPlaybackMs);
    *playing = memoryOf(anchor.processId());
    end(anchor);
    return played && playing->rssMiB > 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double least(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double most(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void musicPlaybackMemory(benchmark::State& state, const QString& platform)
{
    const int asked = qEnvironmentVariableIntValue("VANTROC_BENCH_ROUNDS");
    const int rounds = asked > 0 ? asked : 5;
    std::vector<double> idleRss, playRss, aboveRss, idlePss, playPss, abovePss, aboveAnon, anchorRss, anchorPss;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            Memory idle, playing, anchor;
            if (!programRound(platform, &idle, &playing)) {
                state.SkipWithError("the program did not play the album");
                return;
            }
            if (!anchorRound(&anchor)) {
                state.SkipWithError("the bare libVLC program did not play the album");
                return;
            }
            std::printf("%s round %d: idle RSS %.1f PSS %.1f anon %.1f, playing RSS %.1f PSS %.1f anon %.1f, anchor RSS "
                        "%.1f PSS %.1f MiB\n",
                        qPrintable(platform), round + 1, idle.rssMiB, idle.pssMiB, idle.anonMiB, playing.rssMiB,
                        playing.pssMiB, playing.anonMiB, anchor.rssMiB, anchor.pssMiB);
            std::fflush(stdout);
            idleRss.push_back(idle.rssMiB);
            playRss.push_back(playing.rssMiB);
            aboveRss.push_back(playing.rssMiB - idle.rssMiB);
            idlePss.push_back(idle.pssMiB);
            playPss.push_back(playing.pssMiB);
            abovePss.push_back(playing.pssMiB - idle.pssMiB);
            aboveAnon.push_back(playing.anonMiB - idle.anonMiB);
            anchorRss.push_back(anchor.rssMiB);
            anchorPss.push_back(anchor.pssMiB);
        }
    }
    state.counters["idle_rss_mib"] = median(idleRss);
    state.counters["idle_rss_mib_min"] = least(idleRss);
    state.counters["idle_rss_mib_max"] = most(idleRss);
    state.counters["playing_rss_mib"] = median(playRss);
    state.counters["above_idle_rss_mib"] = median(aboveRss);
    state.counters["above_idle_rss_mib_min"] = least(aboveRss);
    state.counters["above_idle_rss_mib_max"] = most(aboveRss);
    state.counters["anchor_rss_mib"] = median(anchorRss);
    state.counters["idle_pss_mib"] = median(idlePss);
    state.counters["playing_pss_mib"] = median(playPss);
    state.counters["above_idle_pss_mib"] = median(abovePss);
    state.counters["above_idle_pss_mib_min"] = least(abovePss);
    state.counters["above_idle_pss_mib_max"] = most(abovePss);
    state.counters["anchor_pss_mib"] = median(anchorPss);
    state.counters["above_idle_anon_mib"] = median(aboveAnon);
    state.counters["above_idle_anon_mib_min"] = least(aboveAnon);
    state.counters["above_idle_anon_mib_max"] = most(aboveAnon);
}

void BM_MusicPlaybackMemory(benchmark::State& state)
{
    musicPlaybackMemory(state, QStringLiteral("offscreen"));
}
BENCHMARK(BM_MusicPlaybackMemory)->Unit(benchmark::kSecond)->Iterations(1);

void BM_MusicPlaybackMemoryX11(benchmark::State& state)
{
    if (g_display.isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    musicPlaybackMemory(state, QStringLiteral("xcb"));
}
BENCHMARK(BM_MusicPlaybackMemoryX11)->Unit(benchmark::kSecond)->Iterations(1);

// A virtual X server of 1920x1200 on a free display, reporting its number.
QProcess* startXServer()
{
    auto* server = new QProcess;
    server->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"});
    QByteArray number;
    if (server->waitForStarted(10000)) {
        while (!number.contains('\n') && server->waitForReadyRead(10000))
            number += server->readAllStandardOutput();
    }
    if (number.trimmed().isEmpty()) {
        delete server;
        return nullptr;
    }
    g_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return server;
}

// An album of `kTracks` mp3 files of 60 s, each with its own cover of
// `kCoverSide` pixels square (a noisy picture, so its JPEG is of a usual size).
QStringList makeAlbum(const QString& dir)
{
    QStringList files;
    for (int i = 1; i <= kTracks; ++i) {
        const QString out = QDir(dir).filePath(QStringLiteral("%1 Track %1.mp3").arg(i, 2, 10, QLatin1Char('0')));
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
                     {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=%1:duration=60").arg(300 + 50 * i), "-f", "lavfi", "-i",
                      QStringLiteral("color=c=0x%1:size=%2x%2:duration=1,noise=alls=40:allf=t")
                          .arg(0x204060 * i % 0xffffff, 6, 16, QLatin1Char('0'))
                          .arg(kCoverSide),
                      "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-b:a", "192k", "-c:v", "mjpeg", "-q:v",
                      "3", "-frames:v", "1", "-disposition:v:0", "attached_pic", "-id3v2_version", "3", "-metadata",
                      QStringLiteral("title=Track %1").arg(i), "-metadata", "artist=The Artist", "-metadata",
                      "album=The Album", "-metadata", QStringLiteral("track=%1/%2").arg(i).arg(kTracks), out});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
            return {};
        }
        files << out;
    }
    return files;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_album = makeAlbum(dir.path());
    if (g_album.isEmpty())
        return 1;
    QProcess* server = startXServer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (server) {
        server->terminate();
        server->waitForFinished(5000);
        delete server;
    }
    return 0;
}
