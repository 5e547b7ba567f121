#pragma once

#include "platform/app/BackgroundTask.h"

#include <memory>

// Holds at most one platform background task with a tail: start begins one
// (or keeps the one already open, cancelling a pending stop); stop ends it 5
// seconds later unless start comes first. The pending stop holds the task, so
// a holder that goes away with a stop pending still ends its task on time;
// one that goes away with a task open and no stop pending ends it at once.
// Main thread (the stop timer runs on the main event loop).
class KDMusicPlayerBackgroundTask {
public:
    static constexpr int kStopDelayMs = 5000;

    KDMusicPlayerBackgroundTask();
    ~KDMusicPlayerBackgroundTask();
    KDMusicPlayerBackgroundTask(const KDMusicPlayerBackgroundTask&) = delete;
    KDMusicPlayerBackgroundTask& operator=(const KDMusicPlayerBackgroundTask&) = delete;

    void start();
    void stop();

    // A task is open (also while its stop is pending).
    bool isRunning() const;
    bool isStopPending() const;
    app::BackgroundTask::Identifier identifier() const;

    // Tests: the tail of every later stop (kStopDelayMs by default).
    static void setStopDelayForTesting(int milliseconds);

private:
    struct State;
    std::shared_ptr<State> d;
};
