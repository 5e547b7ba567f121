#pragma once

#include <Qt>

#include <memory>

class QGuiApplication;
class QObject;

namespace app {

// Turns the desktop application's state changes into the life events of the
// shared ApplicationDelegate:
// - becoming active: applicationDidBecomeActive, preceded by
//   applicationWillEnterForeground when the application had been active
//   before and then inactive or hidden (so never for the first activation);
// - leaving the active state: applicationWillResignActive, followed by
//   applicationDidEnterBackground when the application is hidden or suspended
//   (also when it goes there from inactive);
// - quitting: applicationWillTerminate.
// Main thread only.
class ApplicationLifecycle {
public:
    ApplicationLifecycle();
    ~ApplicationLifecycle(); // stops following the application
    ApplicationLifecycle(const ApplicationLifecycle&) = delete;
    ApplicationLifecycle& operator=(const ApplicationLifecycle&) = delete;

    // Follows the application's state changes and its end from now on, and
    // takes its current state as the starting one (an application that is
    // already active counts as activated for the first time).
    void attach(QGuiApplication* application);

    // One state change; repeated states are ignored.
    void stateChanged(Qt::ApplicationState state);
    void aboutToQuit();

    Qt::ApplicationState state() const { return m_state; }

private:
    std::unique_ptr<QObject> m_context; // ends the connections with this object
    Qt::ApplicationState m_state = Qt::ApplicationInactive;
    bool m_wasActive = false;
    bool m_leftActive = false;
};

} // namespace app
