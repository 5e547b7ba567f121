#pragma once

#include <QUrl>

#include <functional>

class QDBusConnection;

namespace app {

// Hands a local file to another desktop application that the user chooses.
//
// The desktop's way is the XDG desktop portal: OpenFile of its OpenURI
// interface with "ask" set, so the portal shows its application chooser. When
// no portal answers on the session bus, the file goes to
// QDesktopServices::openUrl (the default application). Main thread only.
class OpenWith {
public:
    // Receives the end of one hand-over, exactly once: true when an
    // application took the file, false when the user cancelled or nothing
    // could open it.
    using Finished = std::function<void(bool opened)>;
    // Does the hand-over of `file` (a local file URL) and calls `finished`
    // when it has ended, at once or later.
    using Opener = std::function<void(const QUrl& file, Finished finished)>;

    // Hands `file` over through the current opener.
    static void open(const QUrl& file, Finished finished);

    // Replaces the opener (tests); an empty one restores the desktop's.
    static void setOpener(Opener opener);

    // The desktop's opener described above, on the session bus.
    static void openWithDesktop(const QUrl& file, Finished finished);
    // The same through the portal on `bus` (a test's private bus).
    static void openWithDesktop(const QUrl& file, Finished finished, const QDBusConnection& bus);
};

} // namespace app
