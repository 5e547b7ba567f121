#pragma once

#include <QString>

namespace foundation {

// The application's home folder: everything the program keeps lives below it.
// $VANTROC_HOME, else $XDG_DATA_HOME/vantroc, else ~/.local/share/vantroc.
// Inside: Documents/, Library/Preferences/, Library/Caches/,
// Library/Application Support/, tmp/.
class AppHome {
public:
    // The resolved home path (absolute, no trailing slash). Resolved once per
    // process unless setPath() is called.
    static QString path();

    // Creates the home and its standard folders when missing (0700), takes
    // group and other access away from the home folder and from everything in
    // Library/ and tmp/ (never Documents/, never through a link), and proves
    // the home is writable. On failure returns false and sets *error to a message
    // meant for the user that names the folder and the cause (no space left,
    // a loop of symbolic links, an entry that is not a folder, permissions);
    // nothing is left half-written.
    static bool ensure(QString* error = nullptr);

    static QString documentsPath();
    static QString libraryPath();
    static QString preferencesPath();
    static QString cachesPath();
    static QString applicationSupportPath();
    static QString tmpPath();

    // Points the home at another folder (tests give each case its own home).
    static void setPath(const QString& path);
};

} // namespace foundation
