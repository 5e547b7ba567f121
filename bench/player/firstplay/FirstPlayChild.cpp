// The child of bench_player's first-play benchmark: in a process of its own,
// optionally warms the engine up the way the application does once its first
// screen shows and waits for that to end, then plays FILE twice through the
// engine layer (MediaPlayer + VideoView), each time from making the player to
// the first frame shown. It prints "first-frame-ns N" and "warm-frame-ns N" and exits 0,
// or 1 when a play showed no frame within 20 s. Like the application, it
// opens the engine's library on first use (it is not linked against it).
//
//   bench_player_first_play [--warm-up] FILE
#include "platform/foundation/Resources.h"
#include "platform/vlc/Instance.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

QString g_file;

// From making a player for the file (which starts the engine if nothing has)
// to the first frame shown through the engine layer, in nanoseconds; -1 when
// no frame came in 20 s.
long long playOnceThroughEngineLayer()
{
    const auto start = Clock::now();
    vlc::MediaPlayer player;
    vlc::VideoView view;
    player.setDrawable(&view);
    player.setMedia(vlc::Media::mediaWithURL(QUrl::fromLocalFile(g_file)));
    QEventLoop loop;
    QObject::connect(&view, &vlc::VideoView::firstFrameDecoded, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    player.play();
    loop.exec();
    const auto end = Clock::now();
    player.stop();
    return view.framesShown() == 0 ? -1 : std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

// The child: optionally the application's warm-up, waited for, then two
// plays. Prints "first-frame-ns" and "warm-frame-ns".
int firstPlayChild(bool warmUp)
{
    if (warmUp) {
        vlc::Instance::warmUp(foundation::Resources::pathForResource(QStringLiteral("res/media/EngineWarmUp"),
                                                                     QStringLiteral("mp4")));
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
            if (vlc::Instance::warmUpState() != vlc::Instance::WarmUp::Running)
                loop.quit();
        });
        poll.start(5);
        loop.exec();
    }
    const long long first = playOnceThroughEngineLayer();
    const long long warm = first < 0 ? -1 : playOnceThroughEngineLayer();
    if (first < 0 || warm < 0)
        return 1;
    std::printf("first-frame-ns %lld\nwarm-frame-ns %lld\n", first, warm);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VANTROC_VLC_ARGS"))
        qputenv("VANTROC_VLC_ARGS", "--aout=dummy");
    const bool warmUp = argc == 3 && std::strcmp(argv[1], "--warm-up") == 0;
    if (argc != (warmUp ? 3 : 2)) {
        std::fprintf(stderr, "usage: %s [--warm-up] FILE\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    g_file = QString::fromLocal8Bit(argv[argc - 1]);
    return firstPlayChild(warmUp);
}
