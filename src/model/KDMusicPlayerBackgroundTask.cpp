/*
 * Keeps a platform background task open until a delayed stop ends it. The state sits behind a
 * shared pointer that the timer's callback also holds, so a pending stop outlives the object that
 * asked for it. A non-null timer marks a pending stop, and a valid identifier marks an open task.
 */
#include "model/KDMusicPlayerBackgroundTask.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

int& stopDelay()
{
    static int delay = KDMusicPlayerBackgroundTask::kStopDelayMs;
    return delay;
}

} // namespace

struct KDMusicPlayerBackgroundTask::State {
    app::BackgroundTask::Identifier task = app::BackgroundTask::Invalid;
    QPointer<QTimer> timer;

    void endTask()
    {
        app::BackgroundTask::end(task);
        task = app::BackgroundTask::Invalid;
    }
    void dropTimer()
    {
        if (timer) {
            timer->stop();
            // Deferred because the timer's own callback can be the caller.
            timer->deleteLater();
        }
        // The timer still exists until the event loop deletes it, so clearing the pointer makes
        // isStopPending false at once.
        timer = nullptr;
    }
};

KDMusicPlayerBackgroundTask::KDMusicPlayerBackgroundTask()
    : d(std::make_shared<State>())
{
}

KDMusicPlayerBackgroundTask::~KDMusicPlayerBackgroundTask()
{
    // A pending stop owns the state and ends the task when it fires.
    if (!d->timer && d->task != app::BackgroundTask::Invalid)
        d->endTask();
}

void KDMusicPlayerBackgroundTask::start()
{
    d->dropTimer();
    if (d->task == app::BackgroundTask::Invalid)
        d->task = app::BackgroundTask::begin(QStringLiteral("KDMusicPlayerBackgroundTask"));
}

void KDMusicPlayerBackgroundTask::stop()
{
    // A repeated stop does not extend the tail: with the default delay, stops at 0 and 3000 ms end
    // the task at 5000 ms.
    if (d->task == app::BackgroundTask::Invalid || d->timer)
        return;
    // Owned by the application, so a stop still pending at quit goes with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(stopDelay());
    QObject::connect(timer, &QTimer::timeout, timer, [state = d] {
        state->endTask();
        state->dropTimer();
    });
    d->timer = timer;
    timer->start();
}

bool KDMusicPlayerBackgroundTask::isRunning() const
{
    return d->task != app::BackgroundTask::Invalid;
}

bool KDMusicPlayerBackgroundTask::isStopPending() const
{
    return !d->timer.isNull();
}

app::BackgroundTask::Identifier KDMusicPlayerBackgroundTask::identifier() const
{
    return d->task;
}

void KDMusicPlayerBackgroundTask::setStopDelayForTesting(int milliseconds)
{
    stopDelay() = milliseconds;
}
