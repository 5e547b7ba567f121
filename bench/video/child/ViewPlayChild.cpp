// The child of the video playback benchmark: plays one file through the
// program's video player views (the picture and the bars of the video
// screen, built by KDVLCVideoPlayerControlsView) in a window of the given
// size, the bars shown or hidden, to the end. It prints the figures of
// anchors/PlayFigures.h from play() to the end, and
//   shown       frames the view took (VideoView::framesShown)
//   displayed   pictures the engine displayed
//   lost        pictures the engine dropped
// and exits 0, or 1 when nothing played.
//
//   DISPLAY=:N bench_video_view_play FILE WIDTH HEIGHT [--controls]
#include "../../anchors/PlayFigures.h"

#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "player/video/KDVLCVideoPlayerControlsView.h"

#include <QApplication>
#include <QEventLoop>
#include <QMarginsF>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <vlc/vlc.h>

#include <cstdio>

namespace {

class EndDelegate : public vlc::MediaPlayerDelegate {
public:
    explicit EndDelegate(QEventLoop& loop) : m_loop(loop) {}
    void mediaPlayerStateChanged(vlc::MediaPlayer* player) override
    {
        const vlc::MediaPlayerState state = player->state();
        if (state == vlc::MediaPlayerState::Ended || state == vlc::MediaPlayerState::Error) {
            failed = state == vlc::MediaPlayerState::Error;
            m_loop.quit();
        }
    }
    void mediaPlayerTimeChanged(vlc::MediaPlayer*) override {}
    bool failed = false;

private:
    QEventLoop& m_loop;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT [--controls]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("VANTROC_VLC_ARGS"))
        qputenv("VANTROC_VLC_ARGS", "--aout=adummy");
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int width = QByteArray(argv[2]).toInt();
    const int height = QByteArray(argv[3]).toInt();
    const bool controlsShown = argc > 4 && QByteArray(argv[4]) == "--controls";

    QWidget root;
    root.resize(width, height);
    KDVLCVideoPlayerControlsView controls(&root);
    controls.playbackView->setGeometry(root.rect());
    controls.layout(QMarginsF());
    controls.setBarsVisible(controlsShown, 0);
    root.show();
    {
        QEventLoop exposing;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &exposing, [&] {
            if (root.windowHandle() && root.windowHandle()->isExposed())
                exposing.quit();
        });
        poll.start(10);
        QTimer::singleShot(10000, &exposing, &QEventLoop::quit);
        exposing.exec();
    }

    vlc::MediaPlayer player;
    player.setDrawable(controls.playbackView);
    const std::shared_ptr<vlc::Media> media = vlc::Media::mediaWithURL(QUrl::fromLocalFile(file));
    player.setMedia(media);
    QEventLoop loop;
    EndDelegate delegate(loop);
    player.setDelegate(&delegate);
    QTimer::singleShot(5 * 60 * 1000, &loop, &QEventLoop::quit);

    const playfigures::Mark start = playfigures::mark();
    player.play();
    loop.exec();
    const playfigures::Mark end = playfigures::mark();
    playfigures::print(start, end);
    const int shown = controls.playbackView->framesShown();
    player.setDelegate(nullptr);
    player.stop();
    // The engine's counts are brought up to date as its input ends, which
    // the player waits for on a thread of its own.
    QEventLoop stopping;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &stopping, [&] {
        if (vlc::MediaPlayer::stoppingEngines() == 0)
            stopping.quit();
    });
    poll.start(10);
    QTimer::singleShot(10000, &stopping, &QEventLoop::quit);
    stopping.exec();
    libvlc_media_stats_t stats{};
    libvlc_media_get_stats(media->handle(), &stats);
    std::printf("shown %d\ndisplayed %d\nlost %d\n", shown, stats.i_displayed_pictures, stats.i_lost_pictures);
    std::fflush(stdout);
    return delegate.failed || shown == 0 ? 1 : 0;
}
