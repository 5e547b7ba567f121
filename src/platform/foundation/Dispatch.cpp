#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Quitting.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace foundation {
namespace Dispatch {

// What became of a delayed call: it either runs or is cancelled, never both.
struct DelayedCall::State {
    enum { Pending, Fired, Cancelled };
    std::atomic<int> status{Pending};

    bool claim(int to)
    {
        int expected = Pending;
        return status.compare_exchange_strong(expected, to, std::memory_order_acq_rel);
    }
};

namespace {

// The main queue's context: the application object lives on the main thread,
// and posting a queued call to it is safe from any thread, Qt's or not.
QCoreApplication* mainContext(const char* what)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        qWarning("[Dispatch] %s without an application: call dropped", what);
    return app;
}

} // namespace

// Blocking network work mostly waits: four threads per core, and never fewer
// than 16, so that a handful of stalled peers (each listing or read holds its
// thread until its time limit) leaves room for the browsing around them.
// Work that computes (decoding a picture) rarely has more than a few jobs at
// once, so the extra threads cost nothing while they are not used.
QThreadPool* pool()
{
    static QThreadPool* const instance = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("Dispatch"));
        made->setMaxThreadCount(std::max(16, 4 * QThread::idealThreadCount()));
        // Like Qt's own pool, the work still running is waited for when the
        // application object goes (after its post routines, when
        // QCoreApplication::closingDown() is true), by then with the quit
        // begun, which ends every wait on a peer. The pool itself stays for
        // work started after that.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [made] {
                Quitting::begin();
                made->waitForDone();
            });
        return made;
    }();
    return instance;
}

void apply(long long iterations, int helpers, const std::function<void(long long index)>& work)
{
    if (iterations <= 0 || !work)
        return;
    // Helpers that start after every index is taken leave without touching
    // `work`, which may be gone by then; only the counters outlive the call.
    struct Run {
        std::atomic<long long> next{0};
        std::atomic<long long> done{0};
        long long total = 0;
        const std::function<void(long long)>* work = nullptr;

        void drain()
        {
            for (long long i = next.fetch_add(1, std::memory_order_relaxed); i < total;
                 i = next.fetch_add(1, std::memory_order_relaxed)) {
                (*work)(i);
                if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == total)
                    done.notify_all();
            }
        }
    };
    auto run = std::make_shared<Run>();
    run->total = iterations;
    run->work = &work;
    const long long extra = std::min<long long>(std::max(helpers, 0), iterations - 1);
    QThreadPool* helpersPool = pool();
    for (long long h = 0; h < extra; ++h)
        helpersPool->start([run] { run->drain(); });
    run->drain();
    for (long long done = run->done.load(std::memory_order_acquire); done != iterations;
         done = run->done.load(std::memory_order_acquire))
        run->done.wait(done, std::memory_order_acquire);
}

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void mainAsync(std::function<void()> fn)
{
    if (!fn)
        return;
    QCoreApplication* app = mainContext("mainAsync");
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void globalAsync(std::function<void()> fn)
{
    if (!fn)
        return;
    pool()->start(std::move(fn));
}

DelayedCall::DelayedCall(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

void DelayedCall::cancel()
{
    if (m_state)
        m_state->claim(State::Cancelled);
}

bool DelayedCall::isPending() const
{
    return m_state && m_state->status.load(std::memory_order_acquire) == State::Pending;
}

DelayedCall mainAfter(int milliseconds, std::function<void()> fn)
{
    auto state = std::make_shared<DelayedCall::State>();
    if (!fn) {
        state->claim(DelayedCall::State::Cancelled);
        return DelayedCall(state);
    }
    const int delay = std::max(0, milliseconds);
    // The timer is started on the main thread so that it fires there whatever
    // thread asked for it; from another thread the delay counts from the
    // moment the main thread picks the request up.
    auto start = [state, delay, fn = std::move(fn)]() mutable {
        QTimer::singleShot(delay, QCoreApplication::instance(), [state, fn = std::move(fn)]() {
            if (state->claim(DelayedCall::State::Fired))
                fn();
        });
    };
    if (isMainThread()) {
        start();
    } else if (QCoreApplication* app = mainContext("mainAfter")) {
        QMetaObject::invokeMethod(app, std::move(start), Qt::QueuedConnection);
    } else {
        state->claim(DelayedCall::State::Cancelled);
    }
    return DelayedCall(state);
}

} // namespace Dispatch
} // namespace foundation
