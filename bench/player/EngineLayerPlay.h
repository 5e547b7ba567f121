#pragma once
// A play through the engine layer (MediaPlayer + VideoView, the frame handed
// to the GUI thread) to its first frame shown, for the player benchmarks.
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace enginelayer {

enum class TimedFrom {
    MakingThePlayer, // which starts the engine when nothing has
    Play,
};

// Plays `file` on a new player until its first frame is shown: nanoseconds
// from `from` to that frame, or -1 when none came within 20 s.
inline long long playToFirstFrame(const QString& file, TimedFrom from)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    vlc::MediaPlayer player;
    vlc::VideoView view;
    player.setDrawable(&view);
    player.setMedia(vlc::Media::mediaWithURL(QUrl::fromLocalFile(file)));
    QEventLoop loop;
    QObject::connect(&view, &vlc::VideoView::firstFrameDecoded, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (from == TimedFrom::Play)
        start = Clock::now();
    player.play();
    loop.exec();
    const auto end = Clock::now();
    player.stop();
    return view.framesShown() == 0 ? -1 : std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

} // namespace enginelayer
