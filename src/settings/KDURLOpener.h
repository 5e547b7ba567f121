#pragma once

#include <functional>

class QUrl;

// Hands an address to the desktop (the browser for web pages, the mail
// program for mailto: addresses). Tests replace the desktop by a recorder.
// Main thread only.
class KDURLOpener {
public:
    using Opener = std::function<bool(const QUrl&)>;

    // Returns whether the desktop took the address.
    static bool openURL(const QUrl& url);
    // An empty opener restores the desktop's.
    static void setOpenerForTesting(Opener opener);
};
