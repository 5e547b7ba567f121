#pragma once

class QScreen;

// Where video, the music screen and the picture browser show besides the main
// window. A second monitor is the user's own workspace: it is used only when
// the user has turned on "Use a second screen for playback" in the general
// settings, and then it is the first screen that is not the main window's
// (ui::Screens::externalScreen). Main thread only.
class KDExternalScreen {
public:
    // nullptr when the setting is off or no other screen is connected.
    static QScreen* screen();
};
