#pragma once

#include <QtGlobal>

#include <functional>

class KDVLCPlaybackSession;
class KDVLCSettingsController;
class KDVLCSettingsControllerDelegate;
class QWidget;
namespace ui {
class ViewController;
}

// The in-player settings panel of the engine video player: opens the tabbed
// settings container (KDVLCSettingsController) with the session's audio
// tracks, subtitle tracks and chapters and the tab shown last, and applies
// the container's report to the session when it closes: the chosen tracks
// (kept in the played-time record) and chapter, the playback settings, the
// restart the container asks for, and an immediate re-open when the subtitle
// look changed.
//
// Threads: main thread only.
//
// Ownership: the screen owns it. It does not own the session, which must
// outlive it, nor the container, which presents itself and goes when it is
// dismissed.
class KDVLCInPlayerSettingsPanel {
public:
    explicit KDVLCInPlayerSettingsPanel(KDVLCPlaybackSession* session);

    // Makes the container, gives it `delegate` and presents it from
    // `presenter` over `anchor`. Nothing happens without an engine player.
    void open(ui::ViewController* presenter, KDVLCSettingsControllerDelegate* delegate, QWidget* anchor);
    // Applies a report (see above). `duration`: whole seconds of the video
    // as the controls know it; a chapter start inside it is shown through
    // `showPlace` (milliseconds) and kept as the position chosen while paused.
    void apply(KDVLCSettingsController* controller, bool restartNeeded, int duration,
               const std::function<void(qint64 timeMs, qint64 lengthMs)>& showPlace);

    // The tab the container showed when it last closed.
    int lastSelectedScreenIndex() const { return m_lastSelectedScreenIndex; }
    void setLastSelectedScreenIndex(int index) { m_lastSelectedScreenIndex = index; }

private:
    KDVLCPlaybackSession* m_session;
    int m_lastSelectedScreenIndex = 0;
};
