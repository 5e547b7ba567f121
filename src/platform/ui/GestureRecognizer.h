#pragma once

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

class QEvent;
class QNativeGestureEvent;
class QTimer;
class QWheelEvent;

namespace ui {

class GestureRecognizer;

// Optional hooks a recogniser asks before it begins or recognises together
// with another one. Not owned by the recogniser.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // NO keeps the recogniser from leaving Possible: it fails instead.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer*) { return true; }
    // YES lets both recognisers recognise in one touch sequence (by default
    // the first recogniser that begins or recognises makes every other one
    // still in Possible fail).
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer*, GestureRecognizer*)
    {
        return false;
    }
};

// A gesture recogniser attached to one view. It watches the mouse, touch,
// wheel and native gesture events that reach the view or any widget inside
// it (the left mouse button stands in for a single touch) and moves through
// the states below, calling every target on each change a target observes:
// discrete gestures (tap, swipe) go Possible -> Ended (= recognised) or
// Failed; continuous ones (long press, pan, pinch) go Possible -> Began ->
// Changed... -> Ended or Cancelled. A recogniser in Ended, Cancelled or Failed
// returns to Possible when the next touch sequence starts (state() can be
// read after the sequence has finished); targets are not called for the
// return to Possible nor for Failed.
//
// Events and the widgets below the recogniser:
// - Events are never taken away from the widgets while the recogniser is
//   still deciding, so a widget sees its own presses and moves. Touches on
//   a view with recognisers are taken by the recognisers; while a single
//   finger is down the widget under it gets the matching mouse events.
// - When a recogniser with cancelsTouchesInView (the default) begins or
//   recognises, the widget that holds the touch gets a release far outside
//   its bounds (the desktop's "touch cancelled": a button pressed there does
//   not click), and the rest of that sequence (moves, the release) is no
//   longer delivered to it. A tap is recognised at the release, so its
//   release is the one replaced. A tap that has to wait for another
//   recogniser's failure recognises after the release has been delivered
//   and cannot cancel it.
// - Ctrl+wheel and native zoom events handled by an enabled pinch recogniser
//   are consumed; plain wheel events always pass through.
//
// requireGestureRecognizerToFail(other): when this recogniser would begin
// or recognise while the other is still deciding, it waits; it goes ahead
// once the other fails and fails itself once the other begins or
// recognises. A single tap that requires a double tap to fail therefore
// fires only after the double-tap interval (QApplication's double-click
// interval) has passed without a second tap.
//
// The recogniser is a child of its view (QObject ownership) and dies with it.
class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    static constexpr State Recognized = State::Ended;
    using Target = std::function<void(GestureRecognizer*)>;

    explicit GestureRecognizer(QWidget* view = nullptr);
    ~GestureRecognizer() override;

    QWidget* view() const;
    // Attaches to another view (the recogniser becomes its child); nullptr
    // detaches. A running gesture is cancelled.
    void setView(QWidget* view);

    State state() const { return m_state; }

    bool isEnabled() const { return m_enabled; }
    // Disabling cancels a gesture in progress (Began/Changed -> Cancelled)
    // and drops one still deciding.
    void setEnabled(bool enabled);

    void addTarget(Target target);

    GestureRecognizerDelegate* delegate() const { return m_delegate; }
    void setDelegate(GestureRecognizerDelegate* delegate) { m_delegate = delegate; }

    // The location of the gesture (the centroid of the touches) in v's
    // coordinates; nullptr means the recogniser's own view.
    QPointF locationInView(QWidget* v = nullptr) const;
    int numberOfTouches() const { return m_touchCount; }

    void requireGestureRecognizerToFail(GestureRecognizer* other);

    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }

    // The clock recognisers read (milliseconds, monotonic). Tests may set
    // their own; an empty function restores the steady clock.
    static void setClock(std::function<qint64()> clock);
    static qint64 now();

    // What a right-click at `global` (screen coordinates) over `w` opens: the
    // long-press recogniser nearest `w` (on it or an ancestor) begins and ends
    // there at once. False when there is none or its delegate declines. The
    // keyboard's context-menu keys go this way for the row they are on.
    static bool secondaryClick(QWidget* w, const QPointF& global);

signals:
    void stateChanged(ui::GestureRecognizer::State state);

protected:
    // One snapshot of the touches in the view's coordinates.
    struct Touches {
        QList<QPointF> points;
        QPointF centroid() const;
    };

    virtual void touchesBegan(const Touches& touches) = 0;
    virtual void touchesMoved(const Touches& touches) = 0;
    virtual void touchesEnded(const Touches& touches) = 0;
    virtual void touchesCancelled();
    // Return true when the event was used (and is consumed).
    virtual bool wheelEvent(QWheelEvent* event);
    virtual bool nativeGestureEvent(QNativeGestureEvent* event);
    // Back to Possible: subclasses clear their own tracking here.
    virtual void reset();

    // Requests a state change; applies the delegate, the failure
    // requirements and the exclusivity rules described above.
    void setState(State state);
    void setLocation(const QPointF& location) { m_location = location; }
    // True while a change to Began/Ended waits for another recogniser.
    bool isWaitingForFailure() const { return m_pending != State::Possible; }
    // Starts a new gesture: a finished recogniser goes back to Possible.
    // The dispatcher calls it at each press; event sources without presses
    // (wheel, native gestures) call it themselves.
    void beginSequence();

private:
    friend class GestureDispatcher;
    void applyState(State state);
    bool isDeciding() const;
    void dependencyDecided();
    void cancelRunning();

    QPointer<QWidget> m_view;
    State m_state = State::Possible;
    State m_pending = State::Possible;
    bool m_pendingBegan = false;   // a pending Ended still owes its Began
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    bool m_tracking = false;   // has seen the start of the current sequence
    int m_touchCount = 0;
    QPointF m_location;
    QList<Target> m_targets;
    QList<QPointer<GestureRecognizer>> m_requiredToFail;
    GestureRecognizerDelegate* m_delegate = nullptr;
};

// A discrete tap with a number of taps (1 single, 2 double...). Each tap
// must stay within 10 points of the first press; taps follow each other
// within the double-click interval.
class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit TapGestureRecognizer(QWidget* view = nullptr);

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = qMax(1, taps); }

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void reset() override;

private:
    void intervalElapsed();

    int m_tapsRequired = 1;
    int m_taps = 0;
    bool m_down = false;
    QPointF m_start;
    QTimer* m_timer = nullptr;
};

// A continuous press held still for minimumPressDuration seconds: Began
// when the time has passed, Changed on moves, Ended at the release. Moving
// beyond allowableMovement points before that makes it fail.
class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit LongPressGestureRecognizer(QWidget* view = nullptr);

    qreal minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(qreal seconds) { m_minimumPressDuration = seconds; }
    qreal allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(qreal points) { m_allowableMovement = points; }

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void reset() override;

private:
    void pressDurationElapsed();

    qreal m_minimumPressDuration = 0.5;
    qreal m_allowableMovement = 10;
    bool m_down = false;
    QPointF m_start;
    QTimer* m_timer = nullptr;
};

// A discrete swipe: recognised during the move as soon as the touch has
// travelled minimumDistance points in one of the allowed directions, mostly
// along it, within half a second of the press.
class SwipeGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    enum Direction { Right = 1, Left = 2, Up = 4, Down = 8 };
    Q_DECLARE_FLAGS(Directions, Direction)

    explicit SwipeGestureRecognizer(QWidget* view = nullptr);

    Directions direction() const { return m_direction; }
    void setDirection(Directions direction) { m_direction = direction; }
    qreal minimumDistance() const { return m_minimumDistance; }
    void setMinimumDistance(qreal points) { m_minimumDistance = points; }

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void reset() override;

private:
    Directions m_direction = Right;
    qreal m_minimumDistance = 50;
    bool m_down = false;
    QPointF m_start;
    qint64 m_startTime = 0;
};

// A continuous pan: Began once the touch has moved 10 points, Changed on
// each move, Ended at the release. Translation is measured from the press
// (less what setTranslation took away); velocity in points per second over
// the last moves. Views are not transformed, so a vector is the same in any
// view; the view arguments are kept for the callers' sake.
class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit PanGestureRecognizer(QWidget* view = nullptr);

    QPointF translationInView(QWidget* v = nullptr) const;
    void setTranslation(const QPointF& translation, QWidget* v = nullptr);
    QPointF velocityInView(QWidget* v = nullptr) const;

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void reset() override;

private:
    struct Sample { QPointF point; qint64 time; };
    void addSample(const QPointF& point);

    bool m_down = false;
    QPointF m_start;
    QPointF m_current;
    QList<Sample> m_samples;
    QPointF m_velocity;
};

// A continuous pinch: scale relative to the start (1 at Began) and its
// velocity in scale per second. Fed by two-finger touches, native zoom
// gestures and Ctrl+wheel (each wheel notch zooms by 10 %, up = in; the
// gesture ends a quarter of a second after the last notch).
class PinchGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit PinchGestureRecognizer(QWidget* view = nullptr);

    qreal scale() const { return m_scale; }
    void setScale(qreal scale) { m_scale = scale; }
    qreal velocity() const { return m_velocity; }

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    bool wheelEvent(QWheelEvent* event) override;
    bool nativeGestureEvent(QNativeGestureEvent* event) override;
    void reset() override;

private:
    void changeScale(qreal newScale, const QPointF& location);
    void finishWheel();

    qreal m_scale = 1;
    qreal m_velocity = 0;
    qreal m_startDistance = 0;
    qreal m_distanceScale = 1;   // scale when the current two-finger span began
    qint64 m_lastTime = 0;
    bool m_wheelActive = false;
    QTimer* m_wheelTimer = nullptr;
};

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::SwipeGestureRecognizer::Directions)
