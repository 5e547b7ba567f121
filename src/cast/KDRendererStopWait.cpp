/*
 * Waits a bounded time for a renderer to stop, polling its transport state from a timer.
 * Completion always passes through finish(), whether the session, the deadline or an answer ends
 * the wait.
 */
#include "cast/KDRendererStopWait.h"

#include "access/dlna/KDDLNABrowser.h"

#include <QDebug>

KDRendererStopWait::KDRendererStopWait(std::function<void()> completed)
    : m_completed(std::move(completed))
    , m_timer([this] { tick(); })
    , m_self(std::make_shared<KDRendererStopWait*>(this))
{
}

KDRendererStopWait::~KDRendererStopWait() = default;

void KDRendererStopWait::begin(const QString& rendererUUID)
{
    m_uuid = rendererUUID;
    m_waiting = true;
    m_askInProgress = false;
    // Makes answers to an earlier wait's requests stale.
    ++m_generation;
    m_deadline = KDRendererClock::now() + kLimitSeconds;
    m_timer.start(1.0);
}

void KDRendererStopWait::finish()
{
    if (!m_waiting)
        return;
    // Comes first so that the callback finds the wait over and may begin another.
    cancel();
    if (m_completed)
        m_completed(); // last: it may destroy this object
}

void KDRendererStopWait::cancel()
{
    m_waiting = false;
    m_askInProgress = false;
    ++m_generation;
    m_timer.stop();
}

void KDRendererStopWait::tick()
{
    if (!m_waiting)
        return;
    // A wait begun at 100 has its deadline at 105: ticks before that may ask, the first one from
    // 105 on gives up, even with a request still open.
    if (KDRendererClock::now() >= m_deadline) {
        qInfo().noquote() << QStringLiteral("[KDRendererStopWait] no stop reported by %1 in %2 s")
                                 .arg(m_uuid)
                                 .arg(kLimitSeconds);
        finish();
        return;
    }
    if (m_askInProgress)
        return;
    m_askInProgress = true;
    // The answer may outlive this object; m_self goes with it, and lock() then fails.
    std::weak_ptr<KDRendererStopWait*> self = m_self;
    const quint64 generation = m_generation;
    KDDLNABrowser::shared().getTransportInfo(m_uuid, [self, generation](const QString& state) {
        if (auto alive = self.lock())
            (*alive)->transportAnswer(generation, state);
    });
}

void KDRendererStopWait::transportAnswer(quint64 generation, const QString& state)
{
    if (generation != m_generation || !m_waiting)
        return;
    m_askInProgress = false;
    // Any other state, such as "PLAYING", leaves the next tick to ask again.
    if (state.isNull() || state == QLatin1String("STOPPED") || state == QLatin1String("NO_MEDIA_PRESENT"))
        finish();
}
