#pragma once

#include "cast/KDRendererClock.h"

#include <QString>

#include <functional>
#include <memory>

// The end of a renderer's stop, once Stop has succeeded while the renderer
// was last reported busy: the session waits for the renderer's next state
// event, but never for ever. Meanwhile it asks GetTransportInfo once a second;
// "STOPPED", "NO_MEDIA_PRESENT", a failed request, or 5 seconds without an
// answer complete the stop. The session ends the wait itself when the event
// comes (finish()).
// Main thread only; answers that arrive after the wait ended are ignored.
class KDRendererStopWait {
public:
    static constexpr double kLimitSeconds = 5;

    explicit KDRendererStopWait(std::function<void()> completed);
    ~KDRendererStopWait();

    void begin(const QString& rendererUUID);
    bool isWaiting() const { return m_waiting; }
    // Ends the wait now and reports the completion (nothing when not waiting).
    void finish();
    // Ends the wait without a report.
    void cancel();

private:
    void tick();
    void transportAnswer(quint64 generation, const QString& state);

    std::function<void()> m_completed;
    KDRendererTimer m_timer;
    QString m_uuid;
    bool m_waiting = false;
    bool m_askInProgress = false;
    double m_deadline = 0;
    quint64 m_generation = 0;
    std::shared_ptr<KDRendererStopWait*> m_self;
};
