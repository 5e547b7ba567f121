/*
 * Guards a single task identifier with a mutex, so that start(), stop() and the getters can be
 * called from different threads; destruction ends a task still held.
 */
#include "player/music/KDMusicPlayerBackgroundTask.h"

KDMusicPlayerBackgroundTask::~KDMusicPlayerBackgroundTask()
{
    stop();
}

void KDMusicPlayerBackgroundTask::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A held identifier whose task is no longer active does not count, and a new task replaces it.
    if (m_task != app::BackgroundTask::Invalid && app::BackgroundTask::isActive(m_task))
        return;
    m_task = app::BackgroundTask::begin(QStringLiteral("KDMusicPlayerBackgroundTask"));
}

void KDMusicPlayerBackgroundTask::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_task == app::BackgroundTask::Invalid)
        return;
    app::BackgroundTask::end(m_task);
    m_task = app::BackgroundTask::Invalid;
}

bool KDMusicPlayerBackgroundTask::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tells only whether an identifier is held, without asking isActive().
    return m_task != app::BackgroundTask::Invalid;
}

app::BackgroundTask::Identifier KDMusicPlayerBackgroundTask::identifier() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_task;
}
