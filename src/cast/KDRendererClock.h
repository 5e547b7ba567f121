#pragma once

#include <functional>

// The time and the repeating timers of the renderer sessions. Normally the
// system clock and Qt timers on the main run loop. A manual clock (tests,
// benchmarks) stands still until advance() moves it; timers made or started
// while it is in use fire only from advance(), each at its due moments, in
// time order, with now() reading the moment it fires at.
// Main thread only.
class KDRendererClock {
public:
    // Seconds since 1970, with fractions.
    static double now();

    static void useManualClock(double start);
    static void useSystemClock();
    static bool isManual();
    // Moves the manual clock forward, firing every timer that falls due.
    static void advance(double seconds);
};

// A repeating timer read from KDRendererClock; stopped when destroyed.
class KDRendererTimer {
public:
    explicit KDRendererTimer(std::function<void()> fire);
    ~KDRendererTimer();
    KDRendererTimer(const KDRendererTimer&) = delete;
    KDRendererTimer& operator=(const KDRendererTimer&) = delete;

    // (Re)starts: the first firing is `seconds` from now.
    void start(double seconds);
    void stop();
    bool isActive() const;

    struct Private;

private:
    Private* d;
};
