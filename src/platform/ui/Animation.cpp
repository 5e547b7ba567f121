/*
 * Turns elapsed time into an eased progress from 0 to 1 and hands it to a step function that
 * changes a widget. animateFrame() and animateOpacity() build such a step from the current state
 * to the target and go through run(), which first ends a running animation of the same property of
 * the same widget. Live runners sit in one shared list, where run() and finishAll() find them. A
 * runner ends in complete(), which takes it off the list and calls the completion.
 */
#include "platform/ui/Animation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace ui::Animation {

namespace {

bool g_enabled = true;

enum class Property { None, Frame, Opacity };

// One running animation. It completes exactly once and then deletes itself.
class Runner : public QVariantAnimation {
public:
    std::function<void(qreal)> step;
    Completion completion;
    QPointer<QObject> context;
    // Tells an animation that was given no context from one whose context is gone, since `context`
    // is null in both cases.
    bool hasContext = false;
    const QObject* target = nullptr;   // widget whose property is animated
    Property property = Property::None;

    Runner();
    ~Runner() override;
    void begin(qreal durationSeconds);
    void complete(bool finished);

private:
    void apply(qreal progress);

    QMetaObject::Connection m_contextConnection;
    qreal m_lastProgress = -1;
    bool m_done = false;
};

QList<Runner*>& runners()
{
    static QList<Runner*> list;
    return list;
}

Runner::Runner()
{
    setStartValue(0.0);
    setEndValue(1.0);
    // Slow at both ends: a quarter of the time gives progress 0.125, half of it 0.5.
    setEasingCurve(QEasingCurve::InOutQuad);
    runners().append(this);
}

Runner::~Runner()
{
    runners().removeAll(this);
}

void Runner::apply(qreal progress)
{
    if (m_done || (hasContext && !context))
        return;
    m_lastProgress = progress;
    if (step)
        step(progress);
}

void Runner::begin(qreal durationSeconds)
{
    if (hasContext) {
        m_contextConnection = QObject::connect(context.data(), &QObject::destroyed, this,
                                               [this] { complete(false); });
    }
    QObject::connect(this, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { apply(value.toReal()); });
    QObject::connect(this, &QAbstractAnimation::finished, this, [this] { complete(true); });
    // Whole milliseconds, at least 1: 0.35 s gives 350, while 0.0002 s rounds to 0 and becomes 1.
    setDuration(qMax(1, qRound(durationSeconds * 1000)));
    start();
}

void Runner::complete(bool finished)
{
    if (m_done)
        return;
    // Must come before m_done is set, because apply() does nothing afterwards. A run that has
    // already delivered 1.0 does not deliver it twice.
    if (finished && m_lastProgress != 1.0)
        apply(1.0);
    m_done = true;
    QObject::disconnect(m_contextConnection);
    runners().removeAll(this);
    if (state() != QAbstractAnimation::Stopped)
        stop();
    // The deletion is deferred, so the runner is still valid while the completion runs, even if
    // that starts or finishes other animations.
    Completion done = std::move(completion);
    completion = nullptr;
    step = nullptr;
    deleteLater();
    if (done)
        done(finished);
}

void run(qreal durationSeconds, std::function<void(qreal)> step, Completion completion,
         QObject* context, const QObject* target, Property property)
{
    if (property != Property::None) {
        // A newer animation of the same property takes over.
        const QList<Runner*> current = runners();
        // Walks a copy because complete() shortens the shared list. Passing false leaves the
        // property where it stands, with no jump to the old end.
        for (Runner* r : current) {
            if (r->target == target && r->property == property)
                r->complete(false);
        }
    }
    if (!g_enabled || durationSeconds <= 0) {
        if (step)
            step(1.0);
        if (completion)
            completion(true);
        return;
    }
    auto* runner = new Runner;
    runner->step = std::move(step);
    runner->completion = std::move(completion);
    runner->hasContext = context != nullptr;
    runner->context = context;
    runner->target = target;
    runner->property = property;
    runner->begin(durationSeconds);
}

QGraphicsOpacityEffect* opacityEffect(QWidget* widget)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        // Qt's own default is 0.7, which would make the widget translucent at once.
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

} // namespace

void animate(qreal durationSeconds, std::function<void(qreal)> step, Completion completion,
             QObject* context)
{
    run(durationSeconds, std::move(step), std::move(completion), context, nullptr, Property::None);
}

void animateFrame(QWidget* widget, const QRectF& to, qreal durationSeconds, Completion completion)
{
    if (!widget) {
        if (completion)
            completion(false);
        return;
    }
    // Read while an older move may still be running, so the new one starts from the place reached
    // so far.
    const QRectF from = QRectF(widget->geometry());
    QPointer<QWidget> guard(widget);
    auto step = [guard, from, to](qreal p) {
        if (!guard)
            return;
        // The end comes from `to` itself, free of interpolation error. Before that, x going from
        // 10 to 30 is 15 at progress 0.25.
        if (p >= 1.0) {
            guard->setGeometry(to.toRect());
            return;
        }
        const QRectF r(from.x() + (to.x() - from.x()) * p, from.y() + (to.y() - from.y()) * p,
                       from.width() + (to.width() - from.width()) * p,
                       from.height() + (to.height() - from.height()) * p);
        guard->setGeometry(r.toRect());
    };
    run(durationSeconds, std::move(step), std::move(completion), widget, widget, Property::Frame);
}

void animateOpacity(QWidget* widget, qreal to, qreal durationSeconds, Completion completion)
{
    if (!widget) {
        if (completion)
            completion(false);
        return;
    }
    QPointer<QGraphicsOpacityEffect> effect = opacityEffect(widget);
    const qreal from = effect->opacity();
    auto step = [effect, from, to](qreal p) {
        if (effect)
            effect->setOpacity(p >= 1.0 ? to : from + (to - from) * p);
    };
    run(durationSeconds, std::move(step), std::move(completion), widget, widget, Property::Opacity);
}

qreal opacity(const QWidget* widget)
{
    if (!widget)
        return 1.0;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void setAnimationsEnabled(bool enabled)
{
    // Switched off before finishing, so that animations started by completions end at once instead
    // of running on.
    g_enabled = enabled;
    if (!enabled)
        finishAll();
}

bool animationsEnabled()
{
    return g_enabled;
}

void finishAll()
{
    // Completions may start new animations; those run (or, when disabled,
    // have already finished) on their own.
    const QList<Runner*> current = runners();
    for (Runner* r : current) {
        // An earlier completion in this loop may have ended this runner already.
        if (runners().contains(r))
            r->complete(true);
    }
}

} // namespace ui::Animation
