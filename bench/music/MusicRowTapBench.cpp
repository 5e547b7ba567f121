// A Documents music row's tap until the device queue's streamer reports
// playing, for a local mp3 on the engine (libVLC) streamer, with the music
// screen opening in a window; beside a bare libVLC program from
// libvlc_media_player_play to its playing event on the same file. Both run in
// one process with the same silent sound output, alternated; the ratio of the
// medians is printed at the end (goal: <= 2).
//
//   build/bench/bench_music_row_tap
#include "access/local/KDLocalURL.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerStreamer.h"
#include "player/music/KDMusicPlayerUtils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSilentOutput = "--aout=adummy";

QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

// "Song.mp3" in Documents, 20 seconds of a tone.
QString makeSong()
{
    const QString documents = home().filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    const QString path = documents + QStringLiteral("/Song.mp3");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                                           "-c:a", "libmp3lame", "-b:a", "128k", path});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

double g_ratio = 0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void onPlaying(const libvlc_event_t*, void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

// One bare play, in seconds, from libvlc_media_player_play until its playing
// event (negative when it never comes).
double barePlay(libvlc_instance_t* instance, const QByteArray& path)
{
    libvlc_media_t* media = libvlc_media_new_path(instance, path.constData());
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    std::atomic<bool> playing{false};
    libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerPlaying, onPlaying, &playing);

    const auto start = Clock::now();
    libvlc_media_player_play(player);
    const auto deadline = start + std::chrono::seconds(10);
    while (!playing.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto end = Clock::now();

    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    return playing.load() ? std::chrono::duration<double>(end - start).count() : -1.0;
}

// The tap and the bare play alternate (A B, B A, ...) in the same minutes.
// One untimed tap and bare play come first: the engine's instance is made
// once per process, as the bare program's is made before its clock starts.
// Counters: medians in milliseconds, and the median, least and greatest of
// the per-pair ratios.
void BM_RowTapBesideBareLibVlc(benchmark::State& state)
{
    ui::Window window;
    auto* root = new ui::ViewController;
    window.setRootViewController(root);
    window.widget()->resize(1024, 768);
    window.widget()->show();
    ui::Application::setKeyWindow(&window);
    KDMusicPlayerSettings::shared().setNativePlayer(false);

    // One tap, in seconds, from the command until the streamer plays (negative
    // when it never does).
    const auto tap = [root] {
        auto record = std::make_shared<KDMediaInfo>();
        record->setType(KDMediaTypeMusic);
        record->setLocation(KDMediaLocationDocuments);
        record->setFilename(QStringLiteral("Song.mp3"));
        record->setTitle(QStringLiteral("Song"));
        record->setUrl(KDLocalURL::initWithFilePath(QStringLiteral("Song.mp3")));

        const auto start = Clock::now();
        KDMusicPlayerCommand().playMediaArray({record}, 0);
        // The moment the streamer reports playing, not the end of whatever
        // else the same turn of the event loop does afterwards.
        std::optional<Clock::time_point> reported;
        KDMusicPlayerStreamer* streamer = KDMusicPlayer::exists() ? KDMusicPlayer::shared().streamer() : nullptr;
        if (streamer) {
            QObject::connect(streamer, &KDMusicPlayerStreamer::stateChanged, streamer, [&reported, streamer] {
                if (!reported && streamer->state() == KDMusicPlayerStreamer::Playing)
                    reported = Clock::now();
            });
            if (streamer->state() == KDMusicPlayerStreamer::Playing)
                reported = Clock::now();
        }
        QElapsedTimer limit;
        limit.start();
        while (streamer && !reported && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const bool played = reported.has_value();
        const auto end = reported.value_or(Clock::now());

        KDMusicPlayerUtils::shared().stopAllMusicPlayers();
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::shared().waitForSaves();
        KDMusicPlayerCache::resetShared();
        if (root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        QCoreApplication::processEvents();
        // The engine player stops on a thread of its own: the next play, the
        // bare one or a tap, starts once it has.
        QElapsedTimer stopping;
        stopping.start();
        while (vlc::MediaPlayer::stoppingEngines() > 0 && stopping.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

        return played ? std::chrono::duration<double>(end - start).count() : -1.0;
    };

    const QByteArray path = QFile::encodeName(home().filePath(QStringLiteral("Documents/Song.mp3")));
    const char* args[] = {kSilentOutput, "--no-video-title-show"};
    libvlc_instance_t* instance = libvlc_new(2, args);
    if (!instance || tap() < 0 || barePlay(instance, path) < 0) {
        state.SkipWithError("no play reported playing");
    } else {
        std::vector<double> tapMs, bareMs, ratios;
        bool tapFirst = true;
        for (auto _ : state) {
            double a = -1;
            double b = -1;
            if (tapFirst) {
                a = tap();
                b = barePlay(instance, path);
            } else {
                b = barePlay(instance, path);
                a = tap();
            }
            tapFirst = !tapFirst;
            if (a < 0 || b < 0) {
                state.SkipWithError("a play never reported playing");
                break;
            }
            tapMs.push_back(a * 1e3);
            bareMs.push_back(b * 1e3);
            ratios.push_back(a / b);
            state.SetIterationTime(a);
        }
        if (!ratios.empty()) {
            g_ratio = median(tapMs) / median(bareMs);
            state.counters["tap_ms"] = median(tapMs);
            state.counters["bare_ms"] = median(bareMs);
            state.counters["ratio"] = median(ratios);
            state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
            state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        }
    }
    if (instance)
        libvlc_release(instance);
    ui::Application::setKeyWindow(nullptr);
}

BENCHMARK(BM_RowTapBesideBareLibVlc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VANTROC_VLC_ARGS"))
        qputenv("VANTROC_VLC_ARGS", kSilentOutput);
    QApplication app(argc, argv);
    if (!home().isValid())
        return 1;
    foundation::AppHome::setPath(home().path());
    foundation::UserDefaults::resetStandardUserDefaults();
    if (makeSong().isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the mp3\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ratio > 0)
        std::printf("row tap / bare libVLC, medians: %.2f (goal <= 2)\n", g_ratio);
    return 0;
}
