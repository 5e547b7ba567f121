#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

namespace app {

// The application's delegate: the one object told of the application's life
// events. Every event does nothing unless the delegate overrides it.
// Main thread only.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // The registered delegate, or nullptr when none is registered.
    static ApplicationDelegate* shared();
    // Registers the delegate (nullptr to unregister); the caller keeps
    // ownership and unregisters it before it goes away.
    static void setShared(ApplicationDelegate* delegate);

    // The launch; the result says whether the launch went through.
    virtual bool didFinishLaunchingWithOptions(const QVariantMap& options);
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    // The application comes back after it was inactive or hidden (never for
    // the first activation after the launch).
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillTerminate() {}
    // The application is asked to take the events of the background session
    // `identifier`; `completionHandler` is to be called once they were taken.
    virtual void handleEventsForBackgroundURLSession(const QString& identifier,
                                                     std::function<void()> completionHandler);
};

// Implemented by an application delegate that wants to hear that a background
// session delivered all its events; senders check for it before calling.
class BackgroundURLSessionEventsReceiver {
public:
    virtual ~BackgroundURLSessionEventsReceiver() = default;
    virtual void backgroundURLSessionDidFinishEventsForBackgroundURLSession() = 0;
};

} // namespace app
