// A Documents music row's tap until the device queue's streamer reports
// playing, for a local mp3 on the engine (libVLC) streamer, with the music
// screen opening in a window; beside a bare libVLC program from
// libvlc_media_player_play to its playing event on the same file. Both run in
// one process with the same silent sound output; the ratio is printed at the
// end (goal: <= 2).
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

double g_tapSeconds = 0;
double g_bareSeconds = 0;

void BM_RowTapToStreamerPlaying(benchmark::State& state)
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

        return played ? std::chrono::duration<double>(end - start).count() : -1.0;
    };

    // One untimed tap first: the engine's instance is made once per process,
    // as the bare program's is made before its clock starts.
    tap();
    double total = 0;
    for (auto _ : state) {
        const double seconds = tap();
        if (seconds < 0)
            state.SkipWithError("the streamer never reported playing");
        total += std::max(seconds, 0.0);
        state.SetIterationTime(std::max(seconds, 0.0));
    }
    g_tapSeconds = total / double(state.iterations());
    ui::Application::setKeyWindow(nullptr);
}

void onPlaying(const libvlc_event_t*, void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

void BM_BareLibVlcPlayToPlaying(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(home().filePath(QStringLiteral("Documents/Song.mp3")));
    const char* args[] = {kSilentOutput, "--no-video-title-show"};
    libvlc_instance_t* instance = libvlc_new(2, args);
    double total = 0;
    for (auto _ : state) {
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
        if (!playing.load())
            state.SkipWithError("libVLC never reported playing");

        libvlc_media_player_stop(player);
        libvlc_media_player_release(player);
        const double seconds = std::chrono::duration<double>(end - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    libvlc_release(instance);
    g_bareSeconds = total / double(state.iterations());
}

BENCHMARK(BM_RowTapToStreamerPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareLibVlcPlayToPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
    if (g_bareSeconds > 0 && g_tapSeconds > 0)
        std::printf("row tap / bare libVLC: %.2f (goal <= 2)\n", g_tapSeconds / g_bareSeconds);
    return 0;
}
