#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QWidget;

namespace ui {

class ViewController;
class ViewControllerAnimatedTransitioning;

// One running transition between two controllers, handed to the animator
// and to an interaction controller. It lives until the transition completes.
//
// The container is the widget the transition happens in (the overlay that
// shows the presented controller). A view the animator moves into the
// container from elsewhere (the presenting controller's view, shown below the
// dismissed one) goes back to its parent, place and stacking order when the
// transition ends, finished or cancelled.
class ViewControllerContextTransitioning : public QObject {
    Q_OBJECT
public:
    enum class Key { From, To };

    QWidget* containerView() const { return m_container; }
    ViewController* viewControllerForKey(Key key) const;
    // The root view of that controller.
    QWidget* viewForKey(Key key) const;

    bool isAnimated() const { return true; }
    bool isInteractive() const { return m_interactive; }
    // True once an interactive transition was cancelled.
    bool transitionWasCancelled() const { return m_cancelled; }

    // The animator calls this when its animations are done. An interactive
    // transition completes once its interaction controller has finished or
    // cancelled it, with the outcome of that.
    void completeTransition(bool didComplete);

    ViewControllerAnimatedTransitioning* animator() const { return m_animator.get(); }

private:
    friend class PercentDrivenInteractiveTransition;
    friend bool runDismissalTransition(ViewController*, ViewController*, std::function<void(bool)>);

    ViewControllerContextTransitioning(ViewController* from, ViewController* to, QWidget* container,
                                       std::shared_ptr<ViewControllerAnimatedTransitioning> animator,
                                       std::function<void(bool)> done);
    ~ViewControllerContextTransitioning() override;

    // Ends an interactive transition (called by the interaction controller
    // once its last animation is done).
    void endInteraction(bool finished);
    void finishTransition(bool didComplete);
    void rememberPlace(QWidget* view);
    void restorePlaces();

    struct Place {
        QPointer<QWidget> view;
        QPointer<QWidget> parent;
        QPointer<QWidget> above;   // the sibling right above it, if any
        QRect geometry;
        bool visible = false;
    };

    QPointer<ViewController> m_from;
    const ViewController* m_key = nullptr;   // m_from, also once destroyed
    QPointer<ViewController> m_to;
    QPointer<QWidget> m_container;
    std::shared_ptr<ViewControllerAnimatedTransitioning> m_animator;
    std::function<void(bool)> m_done;
    QList<Place> m_places;
    bool m_interactive = false;
    bool m_cancelled = false;
    bool m_capturing = false;
    bool m_animatorDone = false;
    bool m_completed = false;
};

// What animates a transition.
class ViewControllerAnimatedTransitioning {
public:
    virtual ~ViewControllerAnimatedTransitioning() = default;
    virtual qreal transitionDuration(ViewControllerContextTransitioning* context) = 0;
    // Sets up the views in the container and animates them (ui::Animation),
    // calling context->completeTransition(!context->transitionWasCancelled())
    // when done.
    virtual void animateTransition(ViewControllerContextTransitioning* context) = 0;
};

// What drives a transition by interaction instead of time.
class ViewControllerInteractiveTransitioning {
public:
    virtual ~ViewControllerInteractiveTransitioning() = default;
    virtual void startInteractiveTransition(ViewControllerContextTransitioning* context) = 0;
};

// Drives a transition's animator by a fraction of completion.
//
// At the start the animator's animations are taken as the way the views'
// frames go from where they are to where the animator puts them: it runs
// once with animations finishing at once (any other view animation running
// at that moment jumps to its end), and the frames before and after are
// noted. update() then places every moved view at that fraction of the way
// (linearly); finish() animates the rest of the way in the rest of the
// duration and completes the transition; cancel() animates back and
// completes it as cancelled. Without a started transition the calls do
// nothing.
class PercentDrivenInteractiveTransition : public QObject, public ViewControllerInteractiveTransitioning {
    Q_OBJECT
public:
    explicit PercentDrivenInteractiveTransition(QObject* parent = nullptr);
    ~PercentDrivenInteractiveTransition() override;

    void startInteractiveTransition(ViewControllerContextTransitioning* context) override;

    virtual void update(qreal percentComplete);
    virtual void finish();
    virtual void cancel();

    qreal percentComplete() const { return m_percent; }
    // The animator's duration (0 without a transition).
    qreal duration() const { return m_duration; }
    // True from the start of a transition until it has completed.
    bool isRunning() const { return !m_context.isNull(); }

private:
    struct Track {
        QPointer<QWidget> view;
        QRect from;
        QRect to;
    };
    void place(qreal fraction);
    void settle(bool finished);

    QPointer<ViewControllerContextTransitioning> m_context;
    QList<Track> m_tracks;
    qreal m_percent = 0;
    qreal m_duration = 0;
    bool m_settling = false;
};

// Supplies the objects that animate and drive the dismissal of a presented
// controller (set with ViewController::setTransitioningDelegate).
class ViewControllerTransitioningDelegate {
public:
    virtual ~ViewControllerTransitioningDelegate() = default;
    // nullptr: the dismissal ends at once, as without a delegate.
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        ViewController* dismissed)
    {
        Q_UNUSED(dismissed);
        return nullptr;
    }
    // nullptr: the animator runs by time alone.
    virtual ViewControllerInteractiveTransitioning* interactionControllerForDismissal(
        ViewControllerAnimatedTransitioning* animator)
    {
        Q_UNUSED(animator);
        return nullptr;
    }
};

// Used by ViewController: an animated dismissal of `presented` (shown by
// `presenting` in a window) through the transitioning delegate of `presented`.
// Returns false when no transition applies (no delegate or animator, or the
// controller is not shown in a window): the caller then dismisses at once.
// Otherwise `done` runs when the transition completes, with false when it
// was cancelled (the controller then stays presented and in place). A second
// request while one is running for the same controller is swallowed.
bool runDismissalTransition(ViewController* presenting, ViewController* presented,
                            std::function<void(bool finished)> done);

} // namespace ui
