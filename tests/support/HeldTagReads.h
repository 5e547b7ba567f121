// Holds tag readings of the music extractor at their start, for tests of
// the readers that run them.
#pragma once

#include "player/music/KDMusicPlayerAudioInfoExtractor.h"

#include <QSemaphore>

#include <atomic>
#include <memory>

namespace testsupport {

// Holds every reading at its start until the test lets it go, and counts the
// readings started and the most held at once. The counts and the gate are
// shared with the observer, and the gate opens for good on every way out of
// a test (a failed assertion among them), so no pool thread stays blocked
// and no reading touches a finished test.
class HeldReads {
public:
    HeldReads()
    {
        KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting([state = m_state](qint64 bytes) {
            if (bytes >= 0)
                return; // only the start of each reading
            const int now = ++state->running;
            ++state->started;
            int seen = state->most.load();
            while (now > seen && !state->most.compare_exchange_weak(seen, now)) {
            }
            state->gate.acquire();
            --state->running;
        });
    }
    ~HeldReads()
    {
        KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting(nullptr);
        m_state->gate.release(1 << 20);
    }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    void release(int count) { m_state->gate.release(count); }
    int started() const { return m_state->started; }
    int most() const { return m_state->most; }

private:
    struct State {
        std::atomic<int> running{0};
        std::atomic<int> started{0};
        std::atomic<int> most{0};
        QSemaphore gate;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testsupport
