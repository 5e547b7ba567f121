#pragma once

#include <QList>
#include <QSizeF>

namespace ui {

class Window;

// The application's windows. Main thread only.
class Application {
public:
    // The key window: the window last made key that is still shown, else the
    // application window; nullptr without any.
    static Window* keyWindow();
    // Registers the application's own window (the caller keeps ownership) and
    // makes it key; nullptr unregisters it.
    static void setKeyWindow(Window* window);
    // The application's own window, the one other windows show over.
    static Window* mainWindow();

    // Every existing window in stacking order: by level, then creation order.
    static QList<Window*> windows();

    // The bounds of the main screen in points: the application window's size,
    // or the primary screen's size without one.
    static QSizeF mainScreenSize();

private:
    friend class Window;
    friend class ViewController;
    static void registerWindow(Window* window);
    static void unregisterWindow(Window* window);
    static void makeKey(Window* window);
    static void windowHidden(Window* window);
    // Raises the overlay windows in stacking order above the application
    // window's own content.
    static void restack();
};

} // namespace ui
