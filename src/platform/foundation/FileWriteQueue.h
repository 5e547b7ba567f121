#pragma once

#include <QString>

#include <functional>

namespace foundation {

// One queue for the files the program saves whole (the user defaults), so
// that encoding and writing them, and the disk flush of an atomic save, leave
// the main thread.
//
// enqueue() hands over a write for a file and returns at once. Writes run on
// the global pool, one at a time, in the order they were handed over. A write
// that has not started yet is replaced by a newer one for the same file (it
// keeps its place): only the newest contents go out, and a file's writes never
// overtake one another. What a write does (encode, compare, save, log a
// failure) is the caller's; it runs on whichever thread drains the queue and
// must not wait for the main thread.
//
// flush(path) returns once nothing is queued or being written for `path`:
// a queued write runs on the calling thread at once, a write in progress is
// waited for. flushAll() does that for every file; it also runs when the
// application object is destroyed, before the program ends. When no pool can
// take work (the application is closing down) enqueue() writes at once on
// the calling thread.
//
// Safe to call from any thread; callers that keep state shared with their
// writes guard it themselves.
class FileWriteQueue {
public:
    static void enqueue(const QString& path, std::function<void()> write);
    static void flush(const QString& path);
    static void flushAll();
};

} // namespace foundation
