#pragma once

class QScreen;
class QSize;
class QWidget;

namespace ui {

// The screens the application can show on.
class Screens {
public:
    // The screen the main window is on (the primary screen without one).
    static QScreen* mainScreen();
    // The first listed screen other than the main one that holds no part of
    // the main window, or nullptr.
    static QScreen* externalScreen();
    // Shows a top-level window on a second screen without taking the keyboard:
    // the window asks not to be activated, and where the platform activates
    // it all the same the window that was active gets the keyboard back. It
    // keeps the place it was given (its base size announced as zero, as
    // placeNewWindow's).
    static void showWithoutActivating(QWidget* window);
    // Places a top-level window that has not shown yet: at `size` where the
    // area windows may take on its screen (the screen less the desktop's
    // panels) has room for it with its frame, else as large as that area
    // allows, in the middle of that area; at a scale other than one, two
    // points from each edge of the area, for the rounding between points and
    // pixels. The frame a window manager adds is known only once the window
    // is on show (under X, once the window manager has framed the mapped
    // window, by its first exposure or by the next change of its geometry):
    // when it is first known, the window is fitted again, once, if its frame
    // reaches out of the area and nothing gave the window another size
    // before it showed. Under a scale the window announces a base size
    // of zero, which every window manager reads right, in place of Qt's
    // minus one point.
    static void placeNewWindow(QWidget* window, const QSize& size);
};

} // namespace ui
