#pragma once

#include <atomic>

namespace smb {

// Ends the calls made with it early. Once cancelled, a call that waits for
// its worker's answer returns at once and calls made later fail without
// being sent, each with errno ECANCELED (as every call does, token or not,
// once the application's quit has begun). Cancelling never blocks and may come
// from any thread; the token must outlive the calls made with it.
class Cancel {
public:
    Cancel();
    ~Cancel();
    Cancel(const Cancel&) = delete;
    Cancel& operator=(const Cancel&) = delete;

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // Becomes readable once cancelled (an eventfd); -1 when none could be
    // made, and then waiting calls look at isCancelled() every 100 ms.
    int descriptor() const { return m_fd; }

private:
    std::atomic<bool> m_cancelled {false};
    int m_fd = -1;
};

} // namespace smb
