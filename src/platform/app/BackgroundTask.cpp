/*
 * Keeps a process-wide table of running tasks under numbers that begin() hands out and end() takes
 * back. One mutex guards both the counter and the table, so each method holds it while it touches
 * either.
 */
#include "platform/app/BackgroundTask.h"

#include <QDebug>
#include <QHash>

#include <mutex>

namespace app {

namespace {

// Never destroyed: tasks may still end while static objects go at exit.
struct Registry {
    std::mutex mutex;
    // Starts at 1 because 0 is Invalid; an ended task's number is not handed out again.
    BackgroundTask::Identifier next = 1;
    QHash<BackgroundTask::Identifier, QString> active;
};

Registry& registry()
{
    // A local static is initialised once even when several threads arrive together, so creating
    // the mutex needs no lock of its own.
    static Registry* r = new Registry;
    return *r;
}

} // namespace

BackgroundTask::Identifier BackgroundTask::begin(const QString& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Identifier id = r.next++;
    r.active.insert(id, name);
    qDebug().noquote() << QStringLiteral("[BackgroundTask] begin %1 \"%2\" (%3 active)").arg(id).arg(name).arg(r.active.size());
    return id;
}

void BackgroundTask::end(Identifier identifier)
{
    if (identifier == Invalid)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // remove() returns how many entries it took out; 0 means an unknown or already ended task.
    if (r.active.remove(identifier) == 0)
        return;
    qDebug().noquote() << QStringLiteral("[BackgroundTask] end %1 (%2 active)").arg(identifier).arg(r.active.size());
}

int BackgroundTask::activeCount()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return int(r.active.size());
}

bool BackgroundTask::isActive(Identifier identifier)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.active.contains(identifier);
}

} // namespace app
