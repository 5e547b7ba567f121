#pragma once

#include "access/local/KDFileMonitor.h"
#include "platform/app/ApplicationDelegate.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class KDSaveFailureAlert;
class KDSetAsideAlert;
class KDUnsavedQuitAlert;

namespace ui {
class Window;
}

// The application delegate: prepares the file system and the long-lived
// services at launch, marks Documents again and refreshes the media-server
// search on each return to the foreground, and keeps the completion handler
// of the background download session until the downloader reports.
// Lives for the whole process on the main thread; main() registers it as the
// shared application delegate.
class KDAppDelegate : public app::ApplicationDelegate,
                      public app::BackgroundURLSessionEventsReceiver,
                      public KDFileMonitorDelegate {
public:
    KDAppDelegate();
    ~KDAppDelegate() override;
    KDAppDelegate(const KDAppDelegate&) = delete;
    KDAppDelegate& operator=(const KDAppDelegate&) = delete;

    // The registered application delegate when it is a KDAppDelegate.
    static KDAppDelegate* shared();

    ui::Window* window() const { return m_window; }
    void setWindow(ui::Window* window) { m_window = window; }

    // Makes the application's window (1024 x 768, still hidden) with the main
    // screen, KDMainViewController, as its root controller, registers it as
    // the application window and keeps it in window(). The window lives until
    // the delegate goes. Closing it while a save fails asks first
    // (KDUnsavedQuitAlert). Does nothing when the delegate has a window already.
    ui::Window* makeMainWindow();
    // Deletes the window makeMainWindow() made (the process is ending), with
    // the windows shown over it that nothing else owns (open alerts).
    void closeMainWindow();

    // The monitor over Documents, made at launch (null before).
    std::shared_ptr<KDFileMonitor> fileMonitor() const { return m_fileMonitor; }

    // The background session's completion handler; empty when none is pending.
    std::function<void()> backgroundURLSessionCompletionHandler() const { return m_backgroundURLSessionCompletionHandler; }
    void setBackgroundURLSessionCompletionHandler(std::function<void()> handler)
    {
        m_backgroundURLSessionCompletionHandler = std::move(handler);
    }

    // The launch: empties the temporary folder, marks and watches Documents,
    // starts the services that were used in an earlier run, registers the smb
    // loader, makes the background download session and the other long-lived
    // services, and configures analytics. Ignores the options; always true.
    bool didFinishLaunchingWithOptions(const QVariantMap& options = {}) override;
    // Marks Documents again, then refreshes the media-server search (which
    // creates the DLNA browser when it does not exist yet).
    void applicationWillEnterForeground() override;
    void applicationWillResignActive() override {}
    void applicationDidEnterBackground() override {}
    void applicationDidBecomeActive() override {}
    void applicationWillTerminate() override {}
    // Makes sure the downloader's background session exists and keeps the
    // handler (replacing one still pending). The identifier is not examined.
    void handleEventsForBackgroundURLSession(const QString& identifier,
                                             std::function<void()> completionHandler) override;
    // Clears the stored handler, then calls it once; nothing without one.
    void backgroundURLSessionDidFinishEventsForBackgroundURLSession() override;

    // Removes every entry of the temporary folder; errors are ignored.
    void clearTempDirectory();
    // Marks every entry directly inside Documents as excluded from backup;
    // errors are ignored.
    void updateDocumentsDirectory();

    void fileMonitorDidSeeChange(KDFileMonitor* monitor) override;

    // Keys of the options that come with an address handed to the application.
    static QString openURLOptionsSourceApplicationKey(); // "UIApplicationOpenURLOptionsSourceApplicationKey"
    static QString openURLOptionsOpenInPlaceKey();       // "UIApplicationOpenURLOptionsOpenInPlaceKey"

    // The hand-over of an address, in this order, the first taker ending it:
    // the Dropbox, Google Drive and OneDrive sign-ins in progress; then the
    // music queues stop, and for a file any open video screen too; a file
    // opened in place (or lying anywhere but in Documents/Inbox) plays where
    // it lies; a file in Documents/Inbox moves into Documents (under a free
    // name when its own is taken) and plays when it is a video, else
    // "Unsupported format"; "vantrocapp://dvblink/<rest>"
    // plays "http://<rest>" and, once that playback ends, opens
    // "dvblink://restore". Any other address is ignored. Always true.
    bool openURL(const QUrl& url, const QVariantMap& options);

    // Addresses given on the command line or sent by a later start: each goes
    // through openURL() in order with the options of a desktop hand-over.
    void openAddresses(const QStringList& addresses);
    // A file anywhere but in Documents/Inbox is opened in place; nothing else
    // carries options on the desktop.
    static QVariantMap optionsForAddress(const QUrl& url);

    // Tests: what stops the music queues during a hand-over (an empty
    // function restores the music players' own).
    static void setMusicStopperForTesting(std::function<void()> stopper);

    // Whether the platform player (Qt Multimedia) decodes FLAC files.
    static bool platformPlayerDecodesFlac();

private:
    ui::Window* m_window = nullptr;
    std::unique_ptr<ui::Window> m_ownedWindow;
    // Tells of stored files that could not be read, while the window is up.
    std::unique_ptr<KDSetAsideAlert> m_setAsideAlert;
    // Asks before the window closes while saves fail.
    std::unique_ptr<KDUnsavedQuitAlert> m_unsavedQuitAlert;
    std::shared_ptr<KDFileMonitor> m_fileMonitor;
    std::unique_ptr<KDSaveFailureAlert> m_saveFailureAlert;
    std::function<void()> m_backgroundURLSessionCompletionHandler;
};
