#pragma once

#include <functional>
#include <memory>

class QThreadPool;

namespace foundation {

// The main queue is the Qt GUI thread's event loop; the global queue is the
// application's own pool (pool()), never QThreadPool::globalInstance(): Qt
// itself waits on its global pool from the main thread (QPainter scales
// images in segments there), so blocking work of ours must never fill it.
namespace Dispatch {

// The pool of the global queue: sized for work that mostly waits on the
// network or the disk (listings, reads, tag reading), so a few slow peers do
// not hold up the rest. Made on first use; waited for when the application
// object goes, as Qt waits for its own pool. Never null.
QThreadPool* pool();

// Runs `fn` later on the main thread (also when called from the main thread).
// Calls from one thread run in the order they were made. There is no waiting
// counterpart: no worker ever waits for the main thread, which may itself be
// waiting for a pool.
void mainAsync(std::function<void()> fn);

// Runs `fn` on the global queue's pool.
void globalAsync(std::function<void()> fn);

// Runs work(i) for every i from 0 to iterations - 1, on the calling thread
// and on up to `helpers` threads of pool() at once, and returns when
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
