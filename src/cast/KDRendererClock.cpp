/*
 * Supplies time and repeating timers from either the system clock or a manual one. Every timer
 * enters its private part in one shared list when it is made, start() picks the clock in use at
 * that moment, and advance() walks the list to fire the manual ones. Switching clocks does not
 * move a running timer to the other clock; only its next start() does.
 */
#include "cast/KDRendererClock.h"

#include <QDateTime>
#include <QList>
#include <QTimer>

#include <cmath>
#include <limits>

struct KDRendererTimer::Private {
    std::function<void()> fire;
    QTimer* timer = nullptr; // system clock
    bool manualActive = false;
    double interval = 1;
    double due = 0;
};

namespace {

struct ManualClock {
    bool on = false;
    double now = 0;
    QList<KDRendererTimer::Private*> timers;
};

// Never destroyed: a timer may go at any time, also from the exit handlers,
// and takes itself off the list as it goes.
ManualClock& manual()
{
    static ManualClock* clock = new ManualClock;
    return *clock;
}

} // namespace

double KDRendererClock::now()
{
    if (manual().on)
        return manual().now;
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void KDRendererClock::useManualClock(double start)
{
    manual().on = true;
    manual().now = start;
}

void KDRendererClock::useSystemClock()
{
    manual().on = false;
}

bool KDRendererClock::isManual()
{
    return manual().on;
}

void KDRendererClock::advance(double seconds)
{
    ManualClock& clock = manual();
    const double target = clock.now + seconds;
    for (;;) {
        KDRendererTimer::Private* next = nullptr;
        // Looks for the earliest due timer afresh each round, since a callback may have changed
        // the list. The 1e-9 absorbs rounding in summed intervals. Equal due moments fire in order
        // of creation.
        for (KDRendererTimer::Private* t : clock.timers)
            if (t->manualActive && t->due <= target + 1e-9 && (!next || t->due < next->due))
                next = t;
        if (!next)
            break;
        clock.now = std::max(clock.now, next->due);
        // Moved on before the call: afterwards the timer may be gone, or restarted with a due
        // moment of its own. A 1-second timer started at 10 fires at 11, 12 and 13 during
        // advance(3).
        next->due += next->interval;
        next->fire(); // may stop, restart or destroy any timer
    }
    clock.now = target;
}

KDRendererTimer::KDRendererTimer(std::function<void()> fire)
    : d(new Private)
{
    d->fire = std::move(fire);
    manual().timers.append(d);
}

KDRendererTimer::~KDRendererTimer()
{
    manual().timers.removeOne(d);
    if (d->timer) {
        // The timer may be firing right now (a session dropped from its own tick).
        d->timer->stop();
        // The connected lambda holds the raw pointer that is deleted below.
        QObject::disconnect(d->timer, nullptr, nullptr, nullptr);
        d->timer->deleteLater();
    }
    delete d;
}

void KDRendererTimer::start(double seconds)
{
    stop();
    d->interval = seconds;
    if (manual().on) {
        d->manualActive = true;
        d->due = manual().now + seconds;
        return;
    }
    if (!d->timer) {
        d->timer = new QTimer;
        d->timer->setTimerType(Qt::PreciseTimer);
        Private* p = d;
        QObject::connect(d->timer, &QTimer::timeout, d->timer, [p] { p->fire(); });
    }
    d->timer->start(int(std::lround(seconds * 1000)));
}

void KDRendererTimer::stop()
{
    d->manualActive = false;
    if (d->timer)
        d->timer->stop();
}

bool KDRendererTimer::isActive() const
{
    return d->manualActive || (d->timer && d->timer->isActive());
}
