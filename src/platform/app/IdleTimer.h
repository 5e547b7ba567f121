#pragma once

#include <QtGlobal>

namespace app {

// The system idle timer (screen saver and display sleep). Disabling it keeps
// the screen on, as a playing video wants. The flag is always kept; on a
// desktop session it is also handed to the session's screen saver through
// org.freedesktop.ScreenSaver Inhibit / UnInhibit on the D-Bus session bus
// when one answers (nothing happens without a session bus). Main thread only.
class IdleTimer {
public:
    static bool isIdleTimerDisabled();
    static void setIdleTimerDisabled(bool disabled);
    // The screen saver's inhibition cookie while one is held, else 0.
    static quint32 inhibitCookie();
};

} // namespace app
