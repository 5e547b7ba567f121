#pragma once

#include "platform/app/BackgroundTask.h"

#include <mutex>

// Holds at most one platform background task: start begins one (or keeps the
// one already running), stop ends it. Any thread.
class KDMusicPlayerBackgroundTask {
public:
    KDMusicPlayerBackgroundTask() = default;
    ~KDMusicPlayerBackgroundTask(); // ends a task still held
    KDMusicPlayerBackgroundTask(const KDMusicPlayerBackgroundTask&) = delete;
    KDMusicPlayerBackgroundTask& operator=(const KDMusicPlayerBackgroundTask&) = delete;

    void start();
    void stop();

    bool isRunning() const;
    app::BackgroundTask::Identifier identifier() const;

private:
    mutable std::mutex m_mutex;
    app::BackgroundTask::Identifier m_task = app::BackgroundTask::Invalid;
};
