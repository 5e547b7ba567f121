// Keeps a renderer timer made before the clock was first used (as a music
// controller made before its first session keeps one) to the very end: the
// timer goes in the exit handlers, after the clock's own statics, and takes
// itself off the clock's list then. Built with the sanitizers in every build,
// so a list that is gone by then is reported and this program fails.
#include "cast/KDRendererClock.h"

#include <cstdio>
#include <memory>

namespace {

// Made before main(), so destroyed after everything made later.
std::unique_ptr<KDRendererTimer> g_timerKeptToTheEnd;

} // namespace

int main()
{
    g_timerKeptToTheEnd = std::make_unique<KDRendererTimer>([] {});
    KDRendererClock::useManualClock(1000.0);
    g_timerKeptToTheEnd->start(1.0);
    KDRendererClock::advance(2.0);
    if (!g_timerKeptToTheEnd->isActive()) {
        std::fprintf(stderr, "the timer stopped by itself\n");
        return 1;
    }
    std::puts("kept a running timer to the end");
    return 0;
}
