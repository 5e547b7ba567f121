#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace foundation {

// The stores whose latest save did not reach the disk (a full disk, a quota,
// an I/O error) or whose file could not be read, and what is done about them.
//
// A store whose save failed calls failed() with a retry; the retry runs on
// the main thread every retryIntervalMs() while the store is listed, and once
// more at retryAll(), which the program calls as it quits. The retry saves the
// store's current contents again and reports the outcome with failed() or
// succeeded() as the first save did, at once or later from another thread.
// A store leaves the list when a save of it succeeds, or by forget() when it
// goes (what it held is then not saved).
//
// The first failure after everything was saved is announced, once, with
// saveFailedNotification() on the default notification centre, delivered on
// the main thread: userInfo "what" (what() of the kind) and "reason" (the
// cause as the system words it, "No space left on device"). Later failures say
// nothing until no store is listed any more (each was saved again, or went);
// a failure after that is announced again.
//
// A store whose file is there but could not be read (no permission) starts
// without what the file holds and never writes over it: it is listed with
// unread() from its load on, its changes kept with it, until a retry can read
// the file and saves those changes over what it holds. The first unread() of
// a file is announced at once, whatever else is listed, with userInfo "file"
// (the path) besides "what" and "reason" ("Permission denied").
//
// Safe to call from any thread; retries are run with no lock held.
class FailedSaves {
public:
    enum class Kind { Settings, Secrets, MusicQueue };

    // "VTSaveFailedNotification".
    static QString saveFailedNotification();
    // The userInfo keys of the notification and the values of "what".
    static QString whatKey();   // "what"
    static QString reasonKey(); // "reason"
    static QString fileKey();   // "file", for a file that could not be read
    static QString what(Kind kind); // "settings", "secrets", "music queue"

    // `file` (its path names the store) could not be saved for `reason`;
    // `retry` saves it again. A store listed already keeps its place and takes
    // the new retry.
    static void failed(const QString& file, Kind kind, const QString& reason, std::function<void()> retry);
    // `file` could not be read for `reason`; `retry` reads it again and, once
    // it can, saves the store's changes over what it holds. Listed as failed()
    // lists; the first call for a file that is not listed so is announced.
    static void unread(const QString& file, Kind kind, const QString& reason, std::function<void()> retry);
    // A save of `file` reached the disk.
    static void succeeded(const QString& file);
    // The store of `file` goes: it leaves the list without being saved.
    static void forget(const QString& file);

    // Runs every listed store's retry now, on the calling (main) thread, and
    // waits for the saves they queue (FileWriteQueue). A store that fails
    // again stays listed.
    static void retryAll();

    // Whether `file` is listed; how many stores are.
    static bool isListed(const QString& file);
    static int count();

    struct Entry {
        QString file;
        Kind kind = Kind::Settings;
        QString reason; // of its latest failure
        bool unread = false;
    };
    // Every listed store, in the order of their paths.
    static QList<Entry> listed();

    // How often listed stores are tried again.
    static int retryIntervalMs();
    // Tests: a shorter interval (0 restores the usual one).
    static void setRetryIntervalMs(int ms);
};

} // namespace foundation
