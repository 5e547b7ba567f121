#pragma once

#include <functional>

// Opens the downloads screen once a download command has queued something.
// The shell owns that screen (its toolbar button) and hands the opener in as
// the program loads; with none handed in, queuing a download shows nothing.
// Main thread only.
class KDDownloadsScreenHook {
public:
    using Opener = std::function<void()>;

    // Replaces the opener.
    static void setOpener(Opener opener);
    // Runs the opener, if there is one.
    static void open();

    KDDownloadsScreenHook() = delete;
};
