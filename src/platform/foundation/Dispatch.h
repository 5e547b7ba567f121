#pragma once

#include <functional>
#include <memory>

namespace foundation {

// The main queue is the Qt GUI thread's event loop; the global queue is
// QThreadPool::globalInstance().
namespace Dispatch {

// Runs `fn` later on the main thread (also when called from the main thread).
void mainAsync(std::function<void()> fn);

// Runs `fn` on the main thread and waits for it. Called on the main thread it
// runs `fn` at once.
void mainSync(std::function<void()> fn);

// Runs `fn` on the main thread and waits for it, like mainSync(), except that
// the wait is given up once the application is closing down (the main thread
// then no longer runs queued calls and may itself be waiting for the caller)
// or once `giveUp` (checked every 20 ms, may be empty) answers true. A call
// given up never runs. Returns whether `fn` ran.
bool mainSyncUnlessClosing(const std::function<void()>& fn, const std::function<bool()>& giveUp = {});

// Runs `fn` on the global pool.
void globalAsync(std::function<void()> fn);

// Runs work(i) for every i from 0 to iterations - 1, on the calling thread
// and on up to `helpers` threads of the global pool at once, and returns when
// every call has returned. Indices go one at a time to whichever thread is
// free; the caller takes part, so a busy pool slows it down but never holds it
// up. `work` must be safe to run on several threads at once.
void apply(long long iterations, int helpers, const std::function<void(long long index)>& work);

// True on the main (GUI) thread.
bool isMainThread();

// A delayed call on the main thread that can be cancelled before it runs.
class DelayedCall {
public:
    // Cancels the call when it has not run yet; afterwards it never runs.
    void cancel();
    bool isPending() const;

    struct State;
    explicit DelayedCall(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> m_state;
};

// Runs `fn` on the main thread after `milliseconds`.
DelayedCall mainAfter(int milliseconds, std::function<void()> fn);

} // namespace Dispatch

} // namespace foundation
