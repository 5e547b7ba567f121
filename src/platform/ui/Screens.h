#pragma once

class QScreen;

namespace ui {

// The screens the application can show on.
class Screens {
public:
    // The screen the main window is on (the primary screen without one).
    static QScreen* mainScreen();
    // The first listed screen other than the main one, or nullptr.
    static QScreen* externalScreen();
};

} // namespace ui
