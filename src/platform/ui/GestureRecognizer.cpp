/*
 * Turns the application's mouse, touch, wheel and native gesture events into gestures. The
 * dispatcher opens a sequence at a press, gathers the recognisers on the pressed widget and its
 * ancestors, and feeds them points in their own view's coordinates until the release. A recogniser
 * reports what it sees through setState(), which asks the delegate and may hold the result back
 * while another recogniser is still deciding; applyState() then publishes it to listeners, to
 * rivals in the sequence and to those waiting. Callbacks may delete a recogniser, hence the
 * QPointer guards. Wheel and native events bypass the sequence.
 */
#include "platform/ui/GestureRecognizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>

#include <QtMath>

namespace ui {

namespace {

// Also how far a swipe may go the wrong way before it fails.
constexpr qreal kTapSlop = 10;          // points a tap may move
constexpr qreal kPanHysteresis = 10;    // points before a pan begins
// In milliseconds, like now().
constexpr qint64 kSwipeMaxDuration = 500;
constexpr qint64 kVelocityWindow = 100;  // ms of samples behind a velocity
// Scale factor for 120 units of wheel angle; two such steps give 1.1 * 1.1 = 1.21.
constexpr qreal kWheelNotchScale = 1.1;
// Milliseconds without a wheel event after which a wheel pinch ends.
constexpr int kWheelEndDelay = 250;
// Change of scale, either way from 1, that a two-finger pinch must exceed to begin.
constexpr qreal kPinchHysteresis = 0.02;

// Empty unless setClock() gave a clock; now() then falls back to its own timer.
std::function<qint64()>& clockFunction()
{
    static std::function<qint64()> clock;
    return clock;
}

qreal distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

bool isActive(GestureRecognizer::State s)
{
    return s == GestureRecognizer::State::Began || s == GestureRecognizer::State::Changed;
}

// A finished recogniser gets no more points of the sequence and stays finished until
// beginSequence() puts it back to Possible.
bool isFinished(GestureRecognizer::State s)
{
    return s == GestureRecognizer::State::Ended || s == GestureRecognizer::State::Cancelled
        || s == GestureRecognizer::State::Failed;
}

} // namespace

// One application-wide event filter feeds every recogniser, so that all
// recognisers of a view and of its ancestors see the same events, and decides
// once per event whether the widgets still get it.
class GestureDispatcher : public QObject {
public:
    static GestureDispatcher* instance();
    // Does not make a dispatcher, so a recogniser destroyed after the application has gone finds
    // nullptr here instead of bringing a new one to life.
    static GestureDispatcher* existing() { return s_instance; }

    void add(GestureRecognizer* r) { m_all.append(r); }
    void remove(GestureRecognizer* r) { m_all.removeAll(r); }
    const QList<GestureRecognizer*>& all() const { return m_all; }

    // Compares pointers without following them: m_sequence may still hold a recogniser that has
    // been destroyed, which only the guards reveal.
    bool inSequence(const GestureRecognizer* r) const
    {
        return m_active && m_sequence.contains(const_cast<GestureRecognizer*>(r));
    }
    void recognizerChanged(GestureRecognizer* r, GestureRecognizer::State state);
    // A right-click outside any press sequence (none is under way).
    bool secondaryClick(QWidget* w, const QPointF& global) { return !m_active && rightClick(w, global); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Touches = GestureRecognizer::Touches;

    QList<GestureRecognizer*> participants(QWidget* w) const;
    bool isDuplicate(QWidget* receiver, QEvent* event, const QPointF& global);
    bool mouseEvent(QWidget* w, QMouseEvent* e);
    bool rightClick(QWidget* w, const QPointF& global);
    bool touchEvent(QWidget* w, QTouchEvent* e);
    bool wheelEvent(QWidget* w, QWheelEvent* e);
    bool nativeEvent(QWidget* w, QNativeGestureEvent* e);
    void start(QWidget* w, bool touch);
    void forwardMouse(QWidget* w, QEvent::Type type, const QPointF& global);
    void feed(const QList<QPointF>& globalPoints, int phase);
    void finish();
    void cancelTouchesInView();

    static QPointer<GestureDispatcher> s_instance;
    QList<GestureRecognizer*> m_all;

    // The touch sequence in progress.
    bool m_active = false;
    bool m_touch = false;
    bool m_cancelled = false;      // the widgets no longer get this sequence
    bool m_holdingDown = false;    // touches are down (not inside the release)
    // Runs parallel to m_sequence, index by index; a null guard means the recogniser at that index
    // is gone and its raw pointer must not be used.
    QList<QPointer<GestureRecognizer>> m_sequenceGuards;
    QList<GestureRecognizer*> m_sequence;
    QPointer<QWidget> m_pressReceiver;   // widget that got the (mouse) press

    // The last event seen, to recognise the same event propagating to parents.
    bool m_haveLast = false;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastGlobal;
    QPointer<QWidget> m_lastReceiver;
    // The answer given for the last event, repeated when the same event arrives at a parent.
    bool m_lastResult = false;
    // Set while the dispatcher sends a mouse event of its own, so that eventFilter() lets it
    // through to the widget and does not take it for new input.
    bool m_sendingCancel = false;
};

QPointer<GestureDispatcher> GestureDispatcher::s_instance;

GestureDispatcher* GestureDispatcher::instance()
{
    // The application owns the dispatcher, and the QPointer turns null when it is deleted. The
    // filter is installed only on creation, so the application object has to exist before the
    // first recogniser is made.
    if (!s_instance) {
        s_instance = new GestureDispatcher;
        s_instance->setParent(QCoreApplication::instance());
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(s_instance);
    }
    return s_instance;
}

QList<GestureRecognizer*> GestureDispatcher::participants(QWidget* w) const
{
    QList<GestureRecognizer*> result;
    for (GestureRecognizer* r : m_all) {
        QWidget* view = r->view();
        if (!r->isEnabled() || !view)
            continue;
        // isAncestorOf() is false for the widget itself, so that case is tested apart. It also
        // stops at window borders: a recogniser on a window does not see events of a dialog
        // parented to it.
        if (view == w || view->isAncestorOf(w))
            result.append(r);
    }
    return result;
}

// An event propagating to the parents of its receiver arrives again (often
// as a copy) with the same type, time stamp and global position, each time
// at an ancestor of the widget before.
bool GestureDispatcher::isDuplicate(QWidget* receiver, QEvent* event, const QPointF& global)
{
    const auto* input = static_cast<QInputEvent*>(event);
    // Only a strict ancestor of the last receiver counts as propagation. The same widget getting
    // an equal event again is treated as new input.
    if (m_haveLast && m_lastType == event->type() && m_lastTimestamp == input->timestamp()
        && m_lastGlobal == global && m_lastReceiver && m_lastReceiver != receiver
        && receiver->isAncestorOf(m_lastReceiver)) {
        // Moves up with the event, so the next parent is compared with the widget just before it.
        m_lastReceiver = receiver;
        return true;
    }
    m_haveLast = true;
    m_lastReceiver = receiver;
    m_lastType = event->type();
    m_lastTimestamp = input->timestamp();
    m_lastGlobal = global;
    m_lastResult = false;
    return false;
}

bool GestureDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Watching the application also shows events sent to windows and other plain objects; skipping
    // them keeps one click from being counted at the window and again at its widget.
    if (m_sendingCancel || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    bool result = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (isDuplicate(w, event, e->globalPosition()))
            return m_lastResult;
        result = mouseEvent(w, e);
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* e = static_cast<QTouchEvent*>(event);
        const QPointF global = e->points().isEmpty() ? QPointF() : e->points().first().globalPosition();
        if (isDuplicate(w, event, global))
            return m_lastResult;
        result = touchEvent(w, e);
        break;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        if (isDuplicate(w, event, e->globalPosition()))
            return m_lastResult;
        result = wheelEvent(w, e);
        break;
    }
    case QEvent::NativeGesture: {
        auto* e = static_cast<QNativeGestureEvent*>(event);
        if (isDuplicate(w, event, e->globalPosition()))
            return m_lastResult;
        result = nativeEvent(w, e);
        break;
    }
    default:
        return false;
    }
    m_lastResult = result;
    // Returning true keeps the event from this widget; accepting it as well keeps Qt from offering
    // it to the parents.
    if (result)
        event->accept();
    return result;
}

// A right-click is what a long press is on the desktop: the long-press
// recogniser nearest the clicked widget begins and ends at the click at once,
// outside any touch sequence, so nothing else recognises it. Without such a
// recogniser the click goes on to the widget.
bool GestureDispatcher::rightClick(QWidget* w, const QPointF& global)
{
    LongPressGestureRecognizer* nearest = nullptr;
    for (GestureRecognizer* r : participants(w)) {
        auto* longPress = qobject_cast<LongPressGestureRecognizer*>(r);
        // A recogniser replaces the candidate only when its view lies inside the candidate's view.
        // Of two on the same view the one registered first stays.
        if (longPress && (!nearest || nearest->view()->isAncestorOf(longPress->view())))
            nearest = longPress;
    }
    if (!nearest)
        return false;
    QPointer<GestureRecognizer> guard(nearest);
    nearest->beginSequence();
    // beginSequence() was needed to clear a finished state, but it also marks the recogniser as
    // tracking touches. No touches follow a right-click, so that mark is taken back before the
    // delegate can refuse and leave it set.
    nearest->m_tracking = false;
    nearest->m_touchCount = 1;
    nearest->setLocation(nearest->view()->mapFromGlobal(global));
    if (nearest->delegate() && !nearest->delegate()->gestureRecognizerShouldBegin(nearest))
        return false;
    // Goes straight to applyState(), so neither the press duration nor the recognisers required to
    // fail hold up a right-click. A listener to Began may delete the recogniser, hence the guard
    // before Ended.
    nearest->applyState(GestureRecognizer::State::Began);
    if (guard)
        nearest->applyState(GestureRecognizer::State::Ended);
    return true;
}

void GestureDispatcher::start(QWidget* w, bool touch)
{
    m_active = true;
    m_touch = touch;
    m_cancelled = false;
    m_holdingDown = true;
    m_sequence = participants(w);
    m_sequenceGuards.clear();
    for (GestureRecognizer* r : m_sequence)
        m_sequenceGuards.append(r);
    // For a touch the receiver is not known yet; forwardMouse() records it once the press has been
    // delivered.
    m_pressReceiver = touch ? nullptr : w;
    for (int i = 0; i < m_sequence.size(); ++i) {
        // A recogniser still waiting for another keeps its held result across presses: a single
        // tap waiting on a double tap must not start afresh at the second press.
        if (m_sequenceGuards.at(i) && !m_sequence.at(i)->isWaitingForFailure())
            m_sequence.at(i)->beginSequence();
    }
}

// phase: 0 began, 1 moved, 2 ended, 3 cancelled
void GestureDispatcher::feed(const QList<QPointF>& globalPoints, int phase)
{
    // Cleared before the points are handed out, so an Ended reported during the release does not
    // make rivals fail: two taps may both recognise one release. A swipe that ends in mid-move
    // still counts as taking the sequence.
    if (phase >= 2)
        m_holdingDown = false;
    // The index and guard are checked on every round because a recogniser's callbacks can delete
    // others or close the sequence.
    for (int i = 0; i < m_sequence.size(); ++i) {
        if (!m_sequenceGuards.value(i))
            continue;
        GestureRecognizer* r = m_sequence.at(i);
        QWidget* view = r->view();
        if (!view || !r->isEnabled() || r->isWaitingForFailure())
            continue;
        const auto s = r->state();
        // Only recognisers that still track the touches or are under way need to hear of a cancel;
        // the rest have already decided.
        if (phase == 3) {
            if (r->m_tracking || isActive(s))
                r->touchesCancelled();
            continue;
        }
        if (isFinished(s))
            continue;
        GestureRecognizer::Touches touches;
        for (const QPointF& g : globalPoints)
            touches.points.append(view->mapFromGlobal(g));
        r->m_touchCount = int(touches.points.size());
        // At a release the location stays at the last point fed, so handlers of Ended read where
        // the gesture was; the tap sets the release point itself.
        if (!touches.points.isEmpty() && phase != 2)
            r->setLocation(touches.centroid());
        if (phase == 0)
            r->touchesBegan(touches);
        else if (phase == 1)
            r->touchesMoved(touches);
        else
            r->touchesEnded(touches);
    }
}

// Leaves the recognisers' own states alone. A double tap stays Possible after its first release
// and so finds its count again at the next press.
void GestureDispatcher::finish()
{
    m_active = false;
    m_holdingDown = false;
    m_sequence.clear();
    m_sequenceGuards.clear();
}

void GestureDispatcher::cancelTouchesInView()
{
    if (m_cancelled)
        return;
    // Set before anything is sent, so the widget gets at most one such release in a sequence, and
    // forwardMouse() stops passing events on.
    m_cancelled = true;
    m_sendingCancel = true;
    if (m_pressReceiver) {
        // A release far outside the widget: buttons and the like treat it
        // as a touch that left them, and do not click.
        const QPointF far(-1e6, -1e6);
        QMouseEvent release(QEvent::MouseButtonRelease, far, m_pressReceiver->mapToGlobal(far),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_pressReceiver, &release);
    }
    m_sendingCancel = false;
}

void GestureDispatcher::recognizerChanged(GestureRecognizer* r, GestureRecognizer::State state)
{
    using State = GestureRecognizer::State;
    if (!inSequence(r))
        return;
    // Began takes the sequence at any time, Ended only while touches are down, as with a swipe. An
    // Ended at the release leaves the rivals to decide for themselves.
    const bool recognised = state == State::Began || (state == State::Ended && m_holdingDown);
    if (recognised) {
        // The first recogniser to take the sequence makes the others still
        // deciding fail, unless a delegate lets both go on.
        for (int i = 0; i < m_sequence.size(); ++i) {
            GestureRecognizer* other = m_sequence.at(i);
            if (!m_sequenceGuards.value(i) || other == r)
                continue;
            // Recognisers already under way or finished are left as they are; only the undecided
            // can lose.
            if (other->state() != State::Possible || !other->isDeciding())
                continue;
            // One consenting delegate is enough, whichever side it belongs to.
            const bool together =
                (r->delegate() && r->delegate()->gestureRecognizerShouldRecognizeSimultaneously(r, other))
                || (other->delegate()
                    && other->delegate()->gestureRecognizerShouldRecognizeSimultaneously(other, r));
            if (!together) {
                // The held result goes first: while m_pending is set isDeciding() stays true, and
                // recognisers waiting for this one would not see that it has failed.
                other->m_pending = State::Possible;
                other->m_pendingBegan = false;
                other->applyState(State::Failed);
            }
        }
    }
    // Applies to an Ended at the release too. A tap thereby sends the widget the release that does
    // not click, and the real one is swallowed by the caller.
    if ((state == State::Began || state == State::Ended) && r->cancelsTouchesInView())
        cancelTouchesInView();
}

bool GestureDispatcher::mouseEvent(QWidget* w, QMouseEvent* e)
{
    // Mouse events Qt made from touches nobody here watched.
    if (e->source() != Qt::MouseEventNotSynthesized)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // With a press under way the right button falls through to the next test and goes to the
        // widget untouched.
        if (e->button() == Qt::RightButton && e->type() == QEvent::MouseButtonPress && !m_active)
            return rightClick(w, e->globalPosition());
        if (e->button() != Qt::LeftButton)
            return false;
        if (e->type() == QEvent::MouseButtonDblClick && m_active)
            return false;   // the press before it started this sequence
        if (m_active) {
            // A sequence whose release never came: drop it.
            feed({}, 3);
            finish();
        }
        // A double click outside a sequence starts one like any press; without that the second
        // press of a double tap would be lost.
        start(w, false);
        feed({e->globalPosition()}, 0);
        // True once a recogniser has taken the sequence, which keeps this event and the later ones
        // from the widget.
        return m_cancelled;
    case QEvent::MouseMove:
        if (!m_active || m_touch || !(e->buttons() & Qt::LeftButton))
            return false;
        feed({e->globalPosition()}, 1);
        return m_cancelled;
    case QEvent::MouseButtonRelease: {
        if (!m_active || m_touch || e->button() != Qt::LeftButton)
            return false;
        // Fed before m_cancelled is read, because a tap is recognised only here and must still be
        // able to swallow this release.
        feed({e->globalPosition()}, 2);
        const bool cancelled = m_cancelled;
        finish();
        return cancelled;
    }
    default:
        return false;
    }
}

// Touches on a view with recognisers belong to the recognisers (a widget
// ignores them, which would end the sequence after its first event); while
// one finger is down and nothing has been recognised, the widget under it
// gets the mouse events Qt would have made from the touch.
bool GestureDispatcher::touchEvent(QWidget* w, QTouchEvent* e)
{
    QList<QPointF> down;
    QList<QPointF> all;
    for (const QEventPoint& p : e->points()) {
        all.append(p.globalPosition());
        if (p.state() != QEventPoint::Released)
            down.append(p.globalPosition());
    }
    switch (e->type()) {
    case QEvent::TouchBegin:
        // Without recognisers the touch is left to Qt, which handles it in its usual way.
        if (participants(w).isEmpty())
            return false;
        if (m_active)
            finish();
        start(w, true);
        if (down.size() == 1) {
            // Touches go to the nearest widget that takes touches; the mouse
            // press goes to the widget under the finger.
            QWidget* under = w->childAt(w->mapFromGlobal(down.first()).toPoint());
            // The press is sent before the recognisers are fed. If one takes the sequence at once,
            // cancelTouchesInView() then knows which widget to release.
            forwardMouse(under ? under : w, QEvent::MouseButtonPress, down.first());
        }
        feed(down, 0);
        return true;
    case QEvent::TouchUpdate:
        if (!m_active || !m_touch)
            return false;
        // An update in which the last fingers are lifted is treated as the end. The recognisers
        // come first, so one of them can still keep the release from the widget.
        if (down.isEmpty()) {
            feed(all, 2);
            forwardMouse(m_pressReceiver, QEvent::MouseButtonRelease, all.value(0));
            finish();
            return true;
        }
        // With two or more fingers down the widget gets no moves, while the recognisers still get
        // all the points.
        if (down.size() == 1)
            forwardMouse(m_pressReceiver, QEvent::MouseMove, down.first());
        feed(down, 1);
        return true;
    case QEvent::TouchEnd:
        if (!m_active || !m_touch)
            return false;
        feed(all, 2);   // a tap recognised here keeps the release from the widget
        forwardMouse(m_pressReceiver, QEvent::MouseButtonRelease, all.value(0));
        finish();
        return true;
    case QEvent::TouchCancel:
        if (!m_active || !m_touch)
            return false;
        // The widget is let go first, with the release that does not click; only then do the
        // recognisers learn of the cancel.
        cancelTouchesInView();
        feed({}, 3);
        finish();
        return true;
    default:
        return false;
    }
}

void GestureDispatcher::forwardMouse(QWidget* w, QEvent::Type type, const QPointF& global)
{
    if (!w || m_cancelled)
        return;
    // Follows Qt's convention for mouse events: a move names no button but has the left one held,
    // a press has it in both places, and a release names it with none held.
    const bool pressed = type != QEvent::MouseButtonRelease;
    QMouseEvent me(type, w->mapFromGlobal(global), global,
                   type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                   pressed ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    m_sendingCancel = true;
    QCoreApplication::sendEvent(w, &me);
    m_sendingCancel = false;
    if (type == QEvent::MouseButtonPress)
        m_pressReceiver = w;
}

bool GestureDispatcher::wheelEvent(QWidget* w, QWheelEvent* e)
{
    bool used = false;
    const QList<GestureRecognizer*> list = participants(w);
    for (GestureRecognizer* r : list) {
        QPointer<GestureRecognizer> guard(r);
        if (guard && guard->isEnabled() && guard->wheelEvent(e))
            used = true;
    }
    // One recogniser using the event is enough to keep it from the widget, though the others are
    // still offered it.
    return used;
}

bool GestureDispatcher::nativeEvent(QWidget* w, QNativeGestureEvent* e)
{
    bool used = false;
    const QList<GestureRecognizer*> list = participants(w);
    for (GestureRecognizer* r : list) {
        QPointer<GestureRecognizer> guard(r);
        if (guard && guard->isEnabled() && guard->nativeGestureEvent(e))
            used = true;
    }
    return used;
}

// ---------------------------------------------------------------- base

QPointF GestureRecognizer::Touches::centroid() const
{
    // Avoids dividing by zero. Otherwise the mean, so (0, 0) and (10, 20) give (5, 10).
    if (points.isEmpty())
        return {};
    QPointF sum;
    for (const QPointF& p : points)
        sum += p;
    return sum / qreal(points.size());
}

GestureRecognizer::GestureRecognizer(QWidget* view)
{
    // Registered even without a view; participants() skips it until setView() gives it one.
    GestureDispatcher::instance()->add(this);
    if (view)
        setView(view);
}

GestureRecognizer::~GestureRecognizer()
{
    if (GestureDispatcher* d = GestureDispatcher::existing())
        d->remove(this);
}

QWidget* GestureRecognizer::view() const
{
    return m_view;
}

void GestureRecognizer::setView(QWidget* view)
{
    if (view == m_view)
        return;
    // Runs while the old view is still set, so listeners to the cancel can still ask for it.
    // Called from the constructor, reset() is the base version, which touches no timer of a
    // subclass not yet built.
    cancelRunning();
    m_view = view;
    // The view becomes the owner and deletes the recogniser with itself. With a null view there is
    // no parent left, and whoever holds the recogniser must delete it.
    setParent(view);
    // Without this attribute Qt delivers no touch events to the widget, only mouse events made
    // from them.
    if (view)
        view->setAttribute(Qt::WA_AcceptTouchEvents);
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    if (!enabled)
        cancelRunning();
    m_enabled = enabled;
}

void GestureRecognizer::cancelRunning()
{
    QPointer<GestureRecognizer> guard(this);
    // A gesture under way is reported as Cancelled, so its targets can undo their work; one still
    // deciding just fails, which targets are not told. An idle recogniser only has its counters
    // cleared.
    if (isActive(m_state)) {
        applyState(State::Cancelled);
    } else if (isDeciding()) {
        m_pending = State::Possible;
        m_pendingBegan = false;
        applyState(State::Failed);
    }
    if (guard) {
        m_tracking = false;
        reset();
    }
}

void GestureRecognizer::addTarget(Target target)
{
    // Empty functions are dropped here because applyState() calls each target without a check.
    if (target)
        m_targets.append(std::move(target));
}

QPointF GestureRecognizer::locationInView(QWidget* v) const
{
    // The location is kept in the coordinates of the recogniser's own view, so that view needs no
    // mapping; another one is reached by way of global coordinates.
    if (!m_view || !v || v == m_view)
        return m_location;
    return v->mapFromGlobal(m_view->mapToGlobal(m_location));
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer* other)
{
    // A recogniser required to fail before itself would wait for its own decision without end, so
    // it is refused, as are repeats.
    if (other && other != this && !m_requiredToFail.contains(other))
        m_requiredToFail.append(other);
}

bool GestureRecognizer::secondaryClick(QWidget* w, const QPointF& global)
{
    GestureDispatcher* dispatcher = GestureDispatcher::existing();
    if (!w || !dispatcher)
        return false;
    return dispatcher->secondaryClick(w, global);
}

void GestureRecognizer::setClock(std::function<qint64()> clock)
{
    clockFunction() = std::move(clock);
}

qint64 GestureRecognizer::now()
{
    // Milliseconds from a clock with no fixed origin; only differences mean anything. The fallback
    // timer starts at its first use.
    if (clockFunction())
        return clockFunction()();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

void GestureRecognizer::touchesCancelled()
{
    // Only a gesture that was announced ends as Cancelled. One that held its result back, or had
    // none yet, fails instead, and a finished one stays as it is.
    if (isActive(m_state) || (m_pending != State::Possible && m_pendingBegan)) {
        m_pending = State::Possible;
        m_pendingBegan = false;
        if (isActive(m_state))
            applyState(State::Cancelled);
        else
            applyState(State::Failed);
    } else if (m_state == State::Possible) {
        m_pending = State::Possible;
        applyState(State::Failed);
    }
}

bool GestureRecognizer::wheelEvent(QWheelEvent*)
{
    return false;
}

bool GestureRecognizer::nativeGestureEvent(QNativeGestureEvent*)
{
    return false;
}

void GestureRecognizer::reset()
{
}

void GestureRecognizer::beginSequence()
{
    // Only a finished recogniser is cleared. One that is still Possible keeps what it has
    // gathered, such as the taps counted so far. The state is set without a signal, as nothing was
    // recognised.
    if (isFinished(m_state)) {
        m_state = State::Possible;
        m_pending = State::Possible;
        m_pendingBegan = false;
        reset();
    }
    m_tracking = true;
}

bool GestureRecognizer::isDeciding() const
{
    // Undecided in two ways: still watching touches, or already sure but waiting for another
    // recogniser to fail. Recognisers that depend on this one wait through both.
    return (m_state == State::Possible && m_tracking) || m_pending != State::Possible;
}

void GestureRecognizer::setState(State state)
{
    // Repeating a state is ignored except for Changed, which stands for new values each time.
    if (state == m_state && state != State::Changed)
        return;
    // While a result is held back m_state remains Possible, and new reports only alter what is
    // held. A Ctrl+wheel pinch held at Began that ends when the wheel stops becomes a held Ended
    // that still owes its Began, so both are published later in order. A cancel or failure turns
    // into Failed because no Began was announced.
    if (m_pending != State::Possible) {
        // Waiting for another recogniser to fail.
        switch (state) {
        case State::Ended:
            if (m_pending == State::Began)
                m_pendingBegan = true;
            m_pending = State::Ended;
            break;
        case State::Cancelled:
        case State::Failed:
            m_pending = State::Possible;
            m_pendingBegan = false;
            applyState(State::Failed);
            break;
        default:
            break;
        }
        return;
    }
    // The gate for a first success. The delegate may refuse it; next, any required recogniser
    // still deciding puts it on hold; last, one that has already succeeded makes it fail.
    // Undecided ones come before successful ones, so the outcome is settled once.
    if (m_state == State::Possible && (state == State::Began || state == State::Ended)) {
        if (m_delegate && !m_delegate->gestureRecognizerShouldBegin(this)) {
            applyState(State::Failed);
            return;
        }
        for (const auto& other : std::as_const(m_requiredToFail)) {
            if (!other)
                continue;
            if (other->isDeciding()) {
                m_pending = state;
                return;
            }
        }
        for (const auto& other : std::as_const(m_requiredToFail)) {
            if (other && (isActive(other->m_state) || other->m_state == State::Ended)) {
                applyState(State::Failed);
                return;
            }
        }
    }
    // Drops a Changed from a recogniser that has failed or not yet begun, so targets hear of
    // changes only between Began and the end.
    if (state == State::Changed && !isActive(m_state))
        return;
    applyState(state);
}

void GestureRecognizer::dependencyDecided()
{
    if (m_pending == State::Possible)
        return;
    for (const auto& other : std::as_const(m_requiredToFail)) {
        if (!other)
            continue;
        // One undecided recogniser is enough to keep waiting; its own decision calls this again.
        if (other->isDeciding())
            return;
    }
    bool blocked = false;
    for (const auto& other : std::as_const(m_requiredToFail)) {
        if (other && (isActive(other->m_state) || other->m_state == State::Ended))
            blocked = true;
    }
    const State pending = m_pending;
    const bool owesBegan = m_pendingBegan;
    // Cleared before publishing: listeners and waiting recognisers that ask isDeciding() must see
    // this one as decided.
    m_pending = State::Possible;
    m_pendingBegan = false;
    if (blocked) {
        applyState(State::Failed);
        return;
    }
    QPointer<GestureRecognizer> guard(this);
    // Targets get Began before Ended, as if nothing had been held back. The guard is needed
    // because handling Began may delete this recogniser.
    if (owesBegan && pending == State::Ended) {
        applyState(State::Began);
        if (!guard)
            return;
    }
    applyState(pending);
}

void GestureRecognizer::applyState(State state)
{
    QPointer<GestureRecognizer> guard(this);
    m_state = state;
    // Touches are still followed after Began and Changed but no longer after an end, which makes
    // isDeciding() false before anybody is told.
    if (state != State::Possible)
        m_tracking = isActive(state);
    emit stateChanged(state);
    if (!guard)
        return;
    // Targets are not called for a failure; whoever needs to know of it listens to stateChanged.
    if (state != State::Failed && state != State::Possible) {
        // Works on a copy, since a target may add targets while the list is being walked.
        const QList<Target> targets = m_targets;
        for (const Target& t : targets) {
            t(this);
            if (!guard)
                return;
        }
    }
    GestureDispatcher* dispatcher = GestureDispatcher::instance();
    // Comes after the targets: only now do rivals fail and the widget lose its press, and the
    // recognisers waiting for this one are told after that.
    dispatcher->recognizerChanged(this, state);
    if (!guard)
        return;
    // Changed follows a Began that already settled the matter for those waiting, so the walk
    // through all recognisers is spared on each move.
    if (state == State::Changed)
        return;
    // Recognisers waiting for this one to fail learn the outcome.
    const QList<GestureRecognizer*> all = dispatcher->all();
    for (GestureRecognizer* r : all) {
        if (r == this || r->m_pending == State::Possible || !r->m_requiredToFail.contains(this))
            continue;
        QPointer<GestureRecognizer> rGuard(r);
        r->dependencyDecided();
        if (!guard)
            return;
    }
}

// ---------------------------------------------------------------- tap

TapGestureRecognizer::TapGestureRecognizer(QWidget* view)
    : GestureRecognizer(view)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TapGestureRecognizer::intervalElapsed);
}

void TapGestureRecognizer::touchesBegan(const Touches& touches)
{
    if (touches.points.size() != 1) {
        setState(State::Failed);
        return;
    }
    const QPointF p = touches.points.first();
    // Later presses are measured against the first one. After (100, 100), a press at (107, 107) is
    // 9.9 points away and counts; (108, 108) is 11.3 away and fails.
    if (m_taps == 0) {
        m_start = p;
    } else if (distance(p, m_start) > kTapSlop) {
        setState(State::Failed);
        return;
    }
    m_down = true;
    // The timer runs anew while a later press is held, so that press must also be released within
    // the interval. The first press has no time limit.
    if (m_taps > 0)
        m_timer->start(QApplication::doubleClickInterval());
}

void TapGestureRecognizer::touchesMoved(const Touches& touches)
{
    if (touches.points.size() != 1 || distance(touches.points.first(), m_start) > kTapSlop)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touches& touches)
{
    if (!m_down)
        return;
    m_down = false;
    if (!touches.points.isEmpty())
        setLocation(touches.points.first());
    // With two taps required, the first release leaves the state at Possible and starts the timer.
    // A single tap that requires this one to fail stays on hold meanwhile: a second tap in time
    // gives Ended here and fails the single tap, while the timeout fails this one and lets the
    // single tap through.
    if (++m_taps >= m_tapsRequired) {
        m_timer->stop();
        setState(State::Ended);
    } else {
        m_timer->start(QApplication::doubleClickInterval());
    }
}

void TapGestureRecognizer::intervalElapsed()
{
    // The timer is not stopped when a move fails the tap, so it can still fire later and must then
    // change nothing.
    if (state() == State::Possible && !isWaitingForFailure())
        setState(State::Failed);
}

void TapGestureRecognizer::reset()
{
    m_taps = 0;
    m_down = false;
    m_timer->stop();
}

// ---------------------------------------------------------------- long press

LongPressGestureRecognizer::LongPressGestureRecognizer(QWidget* view)
    : GestureRecognizer(view)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LongPressGestureRecognizer::pressDurationElapsed);
}

void LongPressGestureRecognizer::touchesBegan(const Touches& touches)
{
    m_down = true;
    m_start = touches.centroid();
    // The duration is in seconds and the timer in milliseconds, so 0.5 gives 500. A negative
    // duration counts as 0 and fires on the next turn of the event loop.
    m_timer->start(qMax(0, qRound(m_minimumPressDuration * 1000)));
}

void LongPressGestureRecognizer::touchesMoved(const Touches& touches)
{
    if (state() == State::Possible && !isWaitingForFailure()) {
        // Movement is limited only until the press is recognised; afterwards the finger may go
        // anywhere and each move is reported as Changed.
        if (distance(touches.centroid(), m_start) > m_allowableMovement) {
            m_timer->stop();
            setState(State::Failed);
        }
        return;
    }
    setState(State::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const Touches&)
{
    m_down = false;
    m_timer->stop();
    // A release before the timer fired is too short for a long press and fails it.
    if (isActive(state()) || isWaitingForFailure())
        setState(State::Ended);
    else
        setState(State::Failed);
}

void LongPressGestureRecognizer::pressDurationElapsed()
{
    // Checked again because the press may have been decided by a rival while the timer was still
    // running; a failure from outside does not stop it.
    if (m_down && state() == State::Possible && !isWaitingForFailure())
        setState(State::Began);
}

void LongPressGestureRecognizer::reset()
{
    m_down = false;
    m_timer->stop();
}

// ---------------------------------------------------------------- swipe

SwipeGestureRecognizer::SwipeGestureRecognizer(QWidget* view)
    : GestureRecognizer(view)
{
}

void SwipeGestureRecognizer::touchesBegan(const Touches& touches)
{
    if (touches.points.size() != 1) {
        setState(State::Failed);
        return;
    }
    m_down = true;
    m_start = touches.points.first();
    m_startTime = now();
}

void SwipeGestureRecognizer::touchesMoved(const Touches& touches)
{
    if (!m_down || state() != State::Possible || isWaitingForFailure())
        return;
    // The time limit is looked at only when a move arrives. A finger that rests longer fails at
    // its next move, or at its release.
    if (touches.points.size() != 1 || now() - m_startTime > kSwipeMaxDuration) {
        setState(State::Failed);
        return;
    }
    const QPointF d = touches.points.first() - m_start;
    struct Axis { Direction direction; qreal along; qreal across; };
    // Each row gives the distance towards one direction and the distance sideways from it. Widget
    // coordinates grow downwards, so up is the negative y.
    const Axis axes[] = {
        {Right, d.x(), std::abs(d.y())},
        {Left, -d.x(), std::abs(d.y())},
        {Up, -d.y(), std::abs(d.x())},
        {Down, d.y(), std::abs(d.x())},
    };
    bool possible = false;
    for (const Axis& a : axes) {
        if (!m_direction.testFlag(a.direction))
            continue;
        // Sideways movement may be at most half of that forward. Given enough distance, (60, 20)
        // is a swipe to the right as 20 <= 30; (60, 40) is not, but stays possible because 40 <=
        // 60. With only right allowed, (-12, 0) fails at once, being more than 10 points the wrong
        // way.
        if (a.along >= m_minimumDistance && a.across <= a.along / 2) {
            setState(State::Ended);
            return;
        }
        // Still possible unless it went the wrong way or mostly across.
        if (a.along >= -kTapSlop && a.across <= qMax(kTapSlop, a.along))
            possible = true;
    }
    if (!possible)
        setState(State::Failed);
}

void SwipeGestureRecognizer::touchesEnded(const Touches&)
{
    m_down = false;
    // A swipe is recognised during a move, so one still open at the release was too short.
    if (state() == State::Possible && !isWaitingForFailure())
        setState(State::Failed);
}

void SwipeGestureRecognizer::reset()
{
    m_down = false;
}

// ---------------------------------------------------------------- pan

PanGestureRecognizer::PanGestureRecognizer(QWidget* view)
    : GestureRecognizer(view)
{
}

QPointF PanGestureRecognizer::translationInView(QWidget*) const
{
    // In the coordinates of the recogniser's own view; the widget passed in is not used.
    return m_current - m_start;
}

void PanGestureRecognizer::setTranslation(const QPointF& translation, QWidget*)
{
    // Moves the start instead of keeping an offset. At (50, 0), setting a zero translation makes
    // (50, 0) the start, and the next move to (55, 0) reads as (5, 0).
    m_start = m_current - translation;
}

QPointF PanGestureRecognizer::velocityInView(QWidget*) const
{
    return m_velocity;
}

void PanGestureRecognizer::addSample(const QPointF& point)
{
    const qint64 t = now();
    m_samples.append({point, t});
    // Drops samples that have left the window but keeps at least two for now. With samples at 0,
    // 50, 120 and 160 ms, the one at 0 goes because the next is already 110 ms old.
    while (m_samples.size() > 2 && t - m_samples.at(1).time >= kVelocityWindow)
        m_samples.removeFirst();
    // The oldest one left may still be too old: in that case the sample at 50 goes as well,
    // leaving 120 and 160. After a pause of more than 100 ms only the new sample remains and the
    // velocity is zero, so a finger that rested does not fling.
    if (m_samples.size() > 1 && t - m_samples.first().time > kVelocityWindow)
        m_samples.removeFirst();
    if (m_samples.size() < 2) {
        m_velocity = {};
        return;
    }
    const Sample& first = m_samples.first();
    const qint64 dt = t - first.time;
    // Points per second: 8 points in 40 ms give 200. Two samples in the same millisecond keep the
    // previous velocity and avoid a division by zero.
    if (dt > 0)
        m_velocity = (point - first.point) * (1000.0 / qreal(dt));
}

void PanGestureRecognizer::touchesBegan(const Touches& touches)
{
    m_down = true;
    m_start = m_current = touches.centroid();
    m_samples.clear();
    m_velocity = {};
    addSample(m_current);
}

void PanGestureRecognizer::touchesMoved(const Touches& touches)
{
    if (!m_down)
        return;
    m_current = touches.centroid();
    addSample(m_current);
    if (state() == State::Possible) {
        // The start is not moved when the pan begins, so its first translation already holds the
        // more than 10 points covered.
        if (!isWaitingForFailure() && distance(m_current, m_start) > kPanHysteresis)
            setState(State::Began);
        return;
    }
    setState(State::Changed);
}

void PanGestureRecognizer::touchesEnded(const Touches&)
{
    if (!m_down)
        return;
    m_down = false;
    // Samples the last position again at the time of release, so that a pause before lifting the
    // finger lowers the velocity or brings it to zero.
    addSample(m_current);
    if (isActive(state()) || isWaitingForFailure())
        setState(State::Ended);
    else
        setState(State::Failed);
}

void PanGestureRecognizer::reset()
{
    m_down = false;
    // Runs when a finished pan starts again or is cancelled from outside, not at the release, so
    // handlers of Ended can still read the translation and velocity.
    m_start = m_current = {};
    m_samples.clear();
    m_velocity = {};
}

// ---------------------------------------------------------------- pinch

PinchGestureRecognizer::PinchGestureRecognizer(QWidget* view)
    : GestureRecognizer(view)
    , m_wheelTimer(new QTimer(this))
{
    m_wheelTimer->setSingleShot(true);
    connect(m_wheelTimer, &QTimer::timeout, this, &PinchGestureRecognizer::finishWheel);
}

void PinchGestureRecognizer::changeScale(qreal newScale, const QPointF& location)
{
    const qint64 t = now();
    // Scale change per second, taken before m_scale is overwritten: from 1.0 to 1.1 in 50 ms is 2.
    // A last time of 0 means no earlier value to compare with.
    if (m_lastTime > 0 && t > m_lastTime)
        m_velocity = (newScale - m_scale) * 1000.0 / qreal(t - m_lastTime);
    m_lastTime = t;
    m_scale = newScale;
    setLocation(location);
}

void PinchGestureRecognizer::touchesBegan(const Touches& touches)
{
    m_scale = 1;
    m_velocity = 0;
    m_lastTime = now();
    m_distanceScale = 1;
    // With one finger down there is no span yet; 0 makes touchesMoved() take it when the second
    // finger arrives.
    m_startDistance = touches.points.size() == 2 ? distance(touches.points[0], touches.points[1]) : 0;
}

void PinchGestureRecognizer::touchesMoved(const Touches& touches)
{
    if (touches.points.size() != 2) {
        // A finger lifted: the span restarts when two are down again.
        m_startDistance = 0;
        m_distanceScale = m_scale;
        return;
    }
    const qreal d = distance(touches.points[0], touches.points[1]);
    if (m_startDistance <= 0) {
        m_startDistance = d;
        m_distanceScale = m_scale;
        return;
    }
    // Scales multiply across a lifted finger. Spreading from 100 to 150 gives 1.5; after lifting
    // and touching again 80 apart, a spread to 120 gives 1.5 * 120 / 80 = 2.25, with no jump at
    // the new touch.
    changeScale(m_distanceScale * d / m_startDistance, touches.centroid());
    if (state() == State::Possible) {
        if (!isWaitingForFailure() && std::abs(m_scale - 1) > kPinchHysteresis)
            setState(State::Began);
        return;
    }
    setState(State::Changed);
}

void PinchGestureRecognizer::touchesEnded(const Touches&)
{
    m_startDistance = 0;
    if (isActive(state()) || isWaitingForFailure())
        setState(State::Ended);
    else
        setState(State::Failed);
}

bool PinchGestureRecognizer::wheelEvent(QWheelEvent* event)
{
    // Without Ctrl the wheel is left to scrolling.
    if (!(event->modifiers() & Qt::ControlModifier) || !view())
        return false;
    const QPoint delta = event->angleDelta();
    // Some modifiers and devices report the turn on the horizontal axis, which then serves
    // instead.
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    if (steps == 0)
        return true;
    // One notch of 120 up gives 1.1 and one down about 0.91, so they cancel out; finer devices
    // with smaller steps get the matching fraction.
    const qreal factor = std::pow(kWheelNotchScale, qreal(steps) / 120.0);
    const QPointF location = view()->mapFromGlobal(event->globalPosition());
    if (!m_wheelActive) {
        // Comes before the flag is set, because for a finished recogniser it calls reset(), which
        // clears m_wheelActive and stops the timer.
        beginSequence();
        m_wheelActive = true;
        m_scale = 1;
        m_velocity = 0;
        m_lastTime = now();
        // The scale is updated before the state, so targets of Began already see the first notch.
        // No hysteresis applies here.
        changeScale(factor, location);
        setState(State::Began);
    } else {
        changeScale(m_scale * factor, location);
        setState(State::Changed);
    }
    // A wheel has no release, so each event pushes the end back by the full delay.
    m_wheelTimer->start(kWheelEndDelay);
    return true;
}

void PinchGestureRecognizer::finishWheel()
{
    if (!m_wheelActive)
        return;
    m_wheelActive = false;
    // If the delegate refused the pinch it has already failed, and nothing more is reported.
    if (isActive(state()) || isWaitingForFailure())
        setState(State::Ended);
    else if (state() == State::Possible)
        setState(State::Failed);
}

bool PinchGestureRecognizer::nativeGestureEvent(QNativeGestureEvent* event)
{
    if (!view())
        return false;
    const QPointF location = view()->mapFromGlobal(event->globalPosition());
    switch (event->gestureType()) {
    // The begin event does not tell whether a zoom or another gesture follows, so the pinch starts
    // with the first zoom event instead.
    case Qt::BeginNativeGesture:
        return false;
    case Qt::ZoomNativeGesture:
        if (state() != State::Possible && !isActive(state()))
            beginSequence();
        if (state() == State::Possible && !isWaitingForFailure()) {
            beginSequence();
            m_scale = 1;
            m_velocity = 0;
            m_lastTime = now();
            // Each event carries the change since the one before: 0.05 and then 0.1 give 1.05 *
            // 1.1 = 1.155.
            changeScale(1 + event->value(), location);
            setState(State::Began);
        } else {
            changeScale(m_scale * (1 + event->value()), location);
            setState(State::Changed);
        }
        return true;
    case Qt::EndNativeGesture:
        // The end event also closes gestures other than a zoom; without a pinch under way it is
        // passed on.
        if (isActive(state()) || isWaitingForFailure()) {
            setState(State::Ended);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void PinchGestureRecognizer::reset()
{
    // m_scale is left as it was; each way of starting a pinch sets it to 1 itself.
    m_velocity = 0;
    m_startDistance = 0;
    m_distanceScale = 1;
    m_lastTime = 0;
    m_wheelActive = false;
    m_wheelTimer->stop();
}

} // namespace ui
