#pragma once

#include <functional>
#include <memory>

namespace foundation {

// The application's quit, as the work that waits sees it. The quit begins
// once the application is about to quit (its event loop has ended:
// QCoreApplication::aboutToQuit, connected before anything else is), or at
// the latest as the application object goes, and it never ends. From then on
// every wait on the network or on another process ends at once and gives up
// its request, and no new one starts: nothing the program does at its end
// waits on a peer, and the application's pool, which the application waits
// for as it goes, empties at once. A wait given up so fails as a cancelled
// one does.
//
// Waits watch the quit in the way that fits how they wait:
// - isQuitting(), before a wait starts and between steps that do not block;
// - descriptor(), readable from the moment the quit begins, polled beside
//   the descriptors of a wait built on poll() (SMB workers, libcurl);
// - a Watch, whose callback runs as the quit begins, for a wait that runs an
//   event loop: it must wake that loop itself, since once the application
//   object's destructor has begun Qt delivers no event to any thread (no
//   queued call, no socket notice, no timer).
// Thread-safe throughout.
namespace Quitting {

bool isQuitting();

// An eventfd that becomes readable once the quit has begun and stays so;
// -1 when none could be made (a wait then looks at isQuitting() at least
// every 100 ms).
int descriptor();

// Begins the quit, on the calling thread: isQuitting() turns true,
// descriptor() readable, and every Watch's callback has run when this
// returns. Later calls do nothing.
void begin();

// Calls `onQuit` once when the quit begins while the watch exists, on the
// thread that begins it, or at once on this thread when it has begun
// already. The callback must not block nor make or drop a Watch; once the
// destructor has returned it is not running and never runs.
class Watch {
public:
    explicit Watch(std::function<void()> onQuit);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};

// Tests: the quit is over, as if it had never begun.
void resetForTesting();

} // namespace Quitting

} // namespace foundation
