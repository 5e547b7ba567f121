#pragma once
#include <QtCore/qnamespace.h>

#include <optional>

namespace media {

// The keyboard's media keys Play, Pause, Play/Pause and Stop as a player
// screen takes them: nothing when `key` is none of them; otherwise whether it
// changes between playing and paused. Play/Pause always does, Play only while
// paused, Pause and Stop only while playing (a screen whose Stop does more
// looks at that key first).
inline std::optional<bool> mediaKeyTogglesPlayback(int key, bool paused)
{
    switch (key) {
    case Qt::Key_MediaTogglePlayPause:
        return true;
    case Qt::Key_MediaPlay:
        return paused;
    case Qt::Key_MediaPause:
    case Qt::Key_MediaStop:
        return !paused;
    default:
        return std::nullopt;
    }
}

} // namespace media
