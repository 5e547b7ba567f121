#pragma once

namespace ui {

class Window;

// The one place where the application's main window is registered.
// Main thread only.
class Application {
public:
    // The main window, or nullptr when none is registered (or it was deleted).
    static Window* keyWindow();
    // Registers the main window; the caller keeps ownership.
    static void setKeyWindow(Window* window);
};

} // namespace ui
