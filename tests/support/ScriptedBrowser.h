#pragma once

#include <QList>
#include <QUrl>

// The browser of every test process (the test main installs it in place of
// the desktop's): it records each page it is asked to open and, like a user
// who signs in at once, fetches it and follows its redirect (a 302 from an
// authorization page) with one GET, which reaches the sign-in's loopback
// listener. Only loopback addresses are fetched.
class ScriptedBrowser {
public:
    static void install();
    static QList<QUrl> openedUrls();
    // Whether opened pages are fetched and followed (default true); reset()
    // restores that and forgets the opened pages.
    static void setFollows(bool follows);
    static void reset();
    // The page the last followed redirect showed (the listener's answer).
    static QByteArray lastPage();
};
