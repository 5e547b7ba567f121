// The child of bench_player's first-play benchmark: in a process of its own,
// optionally warms the engine up the way the application does once its first
// screen shows and waits for that to end, then plays FILE twice through the
// engine layer (MediaPlayer + VideoView), each time from making the player to
// the first frame shown. It prints "first-frame-ns N" and "warm-frame-ns N" and exits 0,
// or 1 when a play showed no frame within 20 s. Like the application, it
// opens the engine's library on first use (it is not linked against it).
//
//   bench_player_first_play [--warm-up] FILE
#include "../EngineLayerPlay.h"
#include "platform/foundation/Resources.h"
#include "platform/vlc/Instance.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

QString g_file;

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
    using enginelayer::TimedFrom;
    const long long first = enginelayer::playToFirstFrame(g_file, TimedFrom::MakingThePlayer);
    const long long warm = first < 0 ? -1 : enginelayer::playToFirstFrame(g_file, TimedFrom::MakingThePlayer);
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
