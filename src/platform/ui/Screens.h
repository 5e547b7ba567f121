#pragma once

class QScreen;
class QWidget;

namespace ui {

// The screens the application can show on.
class Screens {
public:
    // The screen the main window is on (the primary screen without one).
    static QScreen* mainScreen();
    // The first listed screen other than the main one, or nullptr.
    static QScreen* externalScreen();
    // Shows a top-level window on a second screen without taking the keyboard:
    // the window asks not to be activated, and where the platform activates
    // it all the same the window that was active gets the keyboard back.
    static void showWithoutActivating(QWidget* window);
};

} // namespace ui
