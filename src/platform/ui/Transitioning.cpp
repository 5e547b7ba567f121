/*
 * Runs the dismissal of a presented view controller through a custom animator, either by itself or
 * driven by a gesture's progress. runDismissalTransition creates a context and hands it to the
 * animator, which reports back through completeTransition. In the interactive case the animator
 * runs once with animations off to learn the end positions, and update() then moves the views
 * between start and end until finish() or cancel() settles them. Both paths meet in
 * finishTransition, which puts the remembered views back, frees the controller for another
 * dismissal and calls the done callback once.
 */
#include "platform/ui/Transitioning.h"

#include "platform/ui/Animation.h"
#include "platform/ui/ViewController.h"

#include <QSet>
#include <QWidget>

namespace ui {

namespace {

// The controllers whose dismissal is running.
QSet<const ViewController*>& dismissing()
{
    // An entry goes in before the animator starts and comes out in finishTransition; the pointers
    // serve only as keys.
    static QSet<const ViewController*> set;
    return set;
}

QRect lerp(const QRect& a, const QRect& b, qreal t)
{
    // Each edge value is rounded by itself: x from 0 to 320 at t = 0.25 gives 80.
    auto mix = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

} // namespace

// ---- ViewControllerContextTransitioning ----

ViewControllerContextTransitioning::ViewControllerContextTransitioning(
    ViewController* from, ViewController* to, QWidget* container,
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator, std::function<void(bool)> done)
    : m_from(from)
    , m_key(from)
    , m_to(to)
    , m_container(container)
    , m_animator(std::move(animator))
    , m_done(std::move(done))
{
    if (m_to)
        rememberPlace(m_to->view());
}

ViewControllerContextTransitioning::~ViewControllerContextTransitioning() = default;

ViewController* ViewControllerContextTransitioning::viewControllerForKey(Key key) const
{
    return key == Key::From ? m_from.data() : m_to.data();
}

QWidget* ViewControllerContextTransitioning::viewForKey(Key key) const
{
    ViewController* vc = viewControllerForKey(key);
    return vc ? vc->view() : nullptr;
}

// While startInteractiveTransition captures the end positions, the animator may report completion
// at once. m_interactive is already set by then, so that report, with its didComplete value, does
// not end the transition.
void ViewControllerContextTransitioning::completeTransition(bool didComplete)
{
    if (m_completed)
        return;
    if (m_interactive) {
        // The interaction decides; the animator has only said it is set up.
        m_animatorDone = true;
        return;
    }
    finishTransition(didComplete);
}

void ViewControllerContextTransitioning::endInteraction(bool finished)
{
    // Set ahead of finishTransition so that the flag already holds when the done callback runs.
    m_cancelled = !finished;
    finishTransition(finished);
}

void ViewControllerContextTransitioning::finishTransition(bool didComplete)
{
    if (m_completed)
        return;
    m_completed = true;
    // The places are restored before the callback, which therefore finds the remembered view under
    // its old parent, whether the transition finished or was cancelled.
    restorePlaces();
    dismissing().remove(m_key);
    // The callback is taken out of the member first, so the call does not depend on the context's
    // own storage. deleteLater keeps the context alive until control returns to the event loop, so
    // callers further up the stack can still use it.
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    deleteLater();
    if (done)
        done(didComplete);
}

void ViewControllerContextTransitioning::rememberPlace(QWidget* view)
{
    if (!view)
        return;
    Place place;
    place.view = view;
    place.parent = view->parentWidget();
    place.geometry = view->geometry();
    // Asks about the view relative to its parent, so a hidden ancestor does not make the view
    // itself count as hidden.
    place.visible = view->isVisibleTo(view->parentWidget() ? view->parentWidget() : view);
    if (QWidget* parent = view->parentWidget()) {
        // Qt keeps child widgets in stacking order, so the next non-window sibling in the list is
        // the one directly above this view.
        const QObjectList siblings = parent->children();
        for (qsizetype i = siblings.indexOf(view) + 1; i < siblings.size(); ++i) {
            if (auto* w = qobject_cast<QWidget*>(siblings.at(i)); w && !w->isWindow()) {
                place.above = w;
                break;
            }
        }
    }
    m_places.append(place);
}

void ViewControllerContextTransitioning::restorePlaces()
{
    for (const Place& place : std::as_const(m_places)) {
        QWidget* view = place.view;
        if (!view)
            continue;
        // The parent comes first because setParent hides the view and resets its position;
        // geometry, stacking and visibility must follow it.
        if (view->parentWidget() != place.parent)
            view->setParent(place.parent);
        view->setGeometry(place.geometry);
        // stackUnder works only between siblings; if the remembered one is gone or has moved
        // elsewhere, the view goes on top.
        if (place.above && place.above->parentWidget() == view->parentWidget())
            view->stackUnder(place.above);
        else
            view->raise();
        view->setVisible(place.visible);
    }
}

// ---- PercentDrivenInteractiveTransition ----

PercentDrivenInteractiveTransition::PercentDrivenInteractiveTransition(QObject* parent)
    : QObject(parent)
{
}

PercentDrivenInteractiveTransition::~PercentDrivenInteractiveTransition() = default;

void PercentDrivenInteractiveTransition::startInteractiveTransition(ViewControllerContextTransitioning* context)
{
    // One object drives one transition at a time; a refused start leaves the context
    // non-interactive.
    if (!context || !context->animator() || m_context)
        return;
    m_context = context;
    m_percent = 0;
    m_settling = false;
    m_tracks.clear();
    context->m_interactive = true;
    m_duration = context->animator()->transitionDuration(context);

    // Where every view of the transition is now...
    QList<QWidget*> views;
    if (QWidget* container = context->containerView()) {
        views.append(container);
        for (QObject* child : container->children())
            if (auto* w = qobject_cast<QWidget*>(child))
                views.append(w);
    }
    for (auto key : {ViewControllerContextTransitioning::Key::From, ViewControllerContextTransitioning::Key::To})
        if (QWidget* v = context->viewForKey(key); v && !views.contains(v))
            views.append(v);
    // Parents and geometries must be recorded before the animator runs, since the comparison below
    // finds the moved views by them.
    QList<QPair<QPointer<QWidget>, QPair<QWidget*, QRect>>> before;
    for (QWidget* v : views)
        before.append({v, {v->parentWidget(), v->geometry()}});

    // ... and where the animator puts it.
    context->m_capturing = true;
    const bool enabled = Animation::animationsEnabled();
    Animation::setAnimationsEnabled(false);
    context->animator()->animateTransition(context);
    Animation::setAnimationsEnabled(enabled);
    context->m_capturing = false;

    for (const auto& entry : before) {
        QWidget* v = entry.first;
        // A view that changed parent (the one uncovered below) stays where
        // the animator put it; a view that moved within its parent is driven.
        if (!v || v->parentWidget() != entry.second.first || v->geometry() == entry.second.second)
            continue;
        m_tracks.append({v, entry.second.second, v->geometry()});
    }
    // Returns the driven views to their start before control goes back to the event loop, so the
    // end positions used for measuring are not painted.
    place(0);
}

void PercentDrivenInteractiveTransition::update(qreal percentComplete)
{
    if (!m_context || m_settling)
        return;
    m_percent = qBound<qreal>(0, percentComplete, 1);
    place(m_percent);
}

void PercentDrivenInteractiveTransition::finish()
{
    settle(true);
}

void PercentDrivenInteractiveTransition::cancel()
{
    settle(false);
}

void PercentDrivenInteractiveTransition::place(qreal fraction)
{
    for (const Track& track : std::as_const(m_tracks))
        if (track.view)
            track.view->setGeometry(lerp(track.from, track.to, fraction));
}

void PercentDrivenInteractiveTransition::settle(bool finished)
{
    if (!m_context || m_settling)
        return;
    m_settling = true;
    const qreal start = m_percent;
    const qreal end = finished ? 1.0 : 0.0;
    // Only the remaining distance is animated: with a duration of 0.4 s and the gesture at 0.25,
    // finishing takes 0.3 s and cancelling 0.1 s.
    const qreal seconds = m_duration * qAbs(end - start);
    QPointer<PercentDrivenInteractiveTransition> self(this);
    Animation::animate(
        seconds,
        [self, start, end](qreal p) {
            if (self)
                self->place(start + (end - start) * p);
        },
        [self, finished, end](bool) {
            if (!self)
                return;
            self->place(end);
            self->m_percent = end;
            // The state is cleared before endInteraction, because its callback may start another
            // transition with this same object.
            QPointer<ViewControllerContextTransitioning> context = self->m_context;
            self->m_context = nullptr;
            self->m_tracks.clear();
            self->m_settling = false;
            if (context)
                context->endInteraction(finished);
        },
        this);
}

// ---- dismissal ----

bool runDismissalTransition(ViewController* presenting, ViewController* presented,
                            std::function<void(bool finished)> done)
{
    // A false result means no transition was started and done is not called. If a dismissal of the
    // same controller is already running, the result is true and that first run goes on with its
    // own callback.
    if (!presenting || !presented || presenting->presentedViewController() != presented)
        return false;
    if (dismissing().contains(presented))
        return true;
    ViewControllerTransitioningDelegate* delegate = presented->transitioningDelegate();
    if (!delegate || !presented->isViewLoaded() || !presented->view()->parentWidget())
        return false;
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator =
        delegate->animationControllerForDismissedController(presented);
    if (!animator)
        return false;

    auto* context = new ViewControllerContextTransitioning(presented, presenting, presented->view()->parentWidget(),
                                                           animator, std::move(done));
    // Must precede the animator: it may complete at once, and an entry inserted after
    // finishTransition would block later dismissals of this controller.
    dismissing().insert(presented);
    if (ViewControllerInteractiveTransitioning* interaction =
            delegate->interactionControllerForDismissal(animator.get())) {
        // An interactive start has already run the animator for its capture, so it must not run
        // again. If the context stays non-interactive, the plain animation below takes over.
        interaction->startInteractiveTransition(context);
        if (context->isInteractive())
            return true;
    }
    animator->animateTransition(context);
    return true;
}

} // namespace ui
