#pragma once

#include <QUrl>

#include <functional>

namespace cloud {

// Opens sign-in pages in the user's browser, and hands the redirects that
// come back on a loopback listener to the application's address hand-over.
// Main thread only.
class SystemBrowser {
public:
    using Opener = std::function<bool(const QUrl& url)>;
    using HandOver = std::function<bool(const QUrl& url)>;

    // Opens `url` with the desktop's handler for it (QDesktopServices), or
    // with the opener put in place by setOpener().
    static bool openUrl(const QUrl& url);
    // Replaces the desktop's browser (the test main installs a scripted one);
    // an empty opener restores the desktop's.
    static void setOpener(Opener opener);

    // The application's address hand-over (set at start-up); empty until then.
    static HandOver redirectHandOver();
    static void setRedirectHandOver(HandOver handOver);
};

} // namespace cloud
