/*
 * Implements two screens that close when pulled down, together with the slide animation they
 * share. A pan that begins starts an animated dismissal; the screen, as its own transitioning
 * delegate, then supplies the animator and, while a pull is in progress, the interactor. Further
 * movement feeds the pulled fraction to the interactor, and the release finishes or cancels the
 * transition. Both screens run the same static pull logic, while the second can also refuse a pan
 * that begins on chosen views. A dismissal asked for without a pull uses the same slide with no
 * interactor.
 */
#include "browser/KDPullToDismissViewController.h"

#include "platform/ui/Animation.h"

#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

void makeBlack(QWidget* view)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::black);
    view->setPalette(palette);
    // Qt paints a plain child widget's Window colour only when this is on; the palette alone would
    // leave the background unpainted.
    view->setAutoFillBackground(true);
}

} // namespace

// ---- KDDismissAnimator ----

qreal KDDismissAnimator::transitionDuration(ui::ViewControllerContextTransitioning*)
{
    return 0.3;
}

void KDDismissAnimator::animateTransition(ui::ViewControllerContextTransitioning* context)
{
    using Key = ui::ViewControllerContextTransitioning::Key;
    ui::ViewController* from = context->viewControllerForKey(Key::From);
    ui::ViewController* to = context->viewControllerForKey(Key::To);
    QWidget* container = context->containerView();
    // With nothing to slide, the context must still be told that the transition is over, or it
    // would stay open.
    if (!from || !to || !container) {
        context->completeTransition(!context->transitionWasCancelled());
        return;
    }
    QWidget* fromView = from->view();
    QWidget* toView = to->view();
    // Changing the parent hides a widget in Qt, hence the show() below. The shared container also
    // matters to stackUnder(), which works only between siblings.
    if (toView->parentWidget() != container)
        toView->setParent(container);
    toView->setGeometry(container->rect());
    toView->stackUnder(fromView);
    toView->show();

    // The end frame keeps the container's size and starts at its bottom edge: in a container 800
    // high the screen ends at y = 800, just out of sight.
    const QRectF down(0, container->height(), container->width(), container->height());
    // The context may be destroyed before the animation ends; the guarded pointer then reads null
    // and the callback does nothing. A cancelled pull completes with false, a finished one with
    // true.
    QPointer<ui::ViewControllerContextTransitioning> guard(context);
    ui::Animation::animateFrame(fromView, down, transitionDuration(context), [guard](bool) {
        if (guard)
            guard->completeTransition(!guard->transitionWasCancelled());
    });
}

// ---- KDPullToDismissViewController ----

KDPullToDismissViewController::KDPullToDismissViewController(QObject* parent)
    : ui::ViewController(parent)
    , m_interactor(new KDPullToDismissViewControllerInteractor(this))
{
}

KDPullToDismissViewController::~KDPullToDismissViewController() = default;

ui::PanGestureRecognizer* KDPullToDismissViewController::pullToDismissGestureRecognizer()
{
    // The pointer clears itself if the recogniser is deleted, so a later call makes a new one.
    if (!m_pullToDismissGestureRecognizer) {
        auto* recognizer = new ui::PanGestureRecognizer;
        recognizer->setParent(this);   // until it is added to the view
        recognizer->addTarget([this](ui::GestureRecognizer* r) { handlePullToDismissGesture(r); });
        m_pullToDismissGestureRecognizer = recognizer;
    }
    return m_pullToDismissGestureRecognizer;
}

void KDPullToDismissViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTransitioningDelegate(this);
    makeBlack(view());
    pullToDismissGestureRecognizer()->setView(view());
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
KDPullToDismissViewController::animationControllerForDismissedController(ui::ViewController*)
{
    return std::make_shared<KDDismissAnimator>();
}

ui::ViewControllerInteractiveTransitioning*
KDPullToDismissViewController::interactionControllerForDismissal(ui::ViewControllerAnimatedTransitioning*)
{
    // Without a pull the answer is nullptr, which lets a dismissal from code run by itself instead
    // of waiting for finger movement.
    return m_interactor->hasStarted() ? m_interactor : nullptr;
}

void KDPullToDismissViewController::handlePullToDismissGesture(ui::GestureRecognizer* recognizer)
{
    // A recogniser that is not a pan casts to nullptr, and the shared logic returns at once.
    handlePullToDismissGesture(qobject_cast<ui::PanGestureRecognizer*>(recognizer), this, m_interactor);
}

void KDPullToDismissViewController::handlePullToDismissGesture(ui::PanGestureRecognizer* recognizer,
                                                             ui::ViewController* controller,
                                                             KDPullToDismissViewControllerInteractor* interactor)
{
    if (!recognizer || !controller || !interactor)
        return;
    QWidget* view = controller->view();
    const double height = view->height();
    // A view with no height yet counts as not pulled, which avoids a division by zero. On a view
    // 800 high, a pull of 200 gives 0.25; an upward pull is negative and is clamped to 0 below.
    const double pulled = height > 0 ? recognizer->translationInView(view).y() / height : 0;
    const float progress = std::min(std::max(float(pulled), 0.0f), 1.0f);

    switch (recognizer->state()) {
    case ui::GestureRecognizer::State::Began:
        // The flag must be set before the dismissal is requested, since
        // interactionControllerForDismissal() hands out the interactor only while it is set.
        interactor->setHasStarted(true);
        interactor->setStartTime(ui::GestureRecognizer::now());
        controller->dismissViewControllerAnimated(true);
        break;
    case ui::GestureRecognizer::State::Changed:
        // Decided afresh on each movement, so pulling back up to 30 % or less before the release
        // withdraws the decision to close.
        interactor->setShouldFinish(progress > 0.3f);
        interactor->update(progress);
        break;
    case ui::GestureRecognizer::State::Ended: {
        // Cleared before the transition is settled, so a later dismissal that is not a pull gets
        // no interactor.
        interactor->setHasStarted(false);
        // A short, quick flick closes the screen as well.
        const std::optional<qint64> start = interactor->startTime();
        // The difference is start minus now, so it is negative: a pull begun at 1000 and released
        // at 1080 gives -80, which is above -100 and counts as a flick; a release at 1100 does
        // not.
        const bool flick = start && progress > 0.05f && (*start - ui::GestureRecognizer::now()) > -100;
        if (interactor->shouldFinish() || flick)
            interactor->finish();
        else
            interactor->cancel();
        break;
    }
    case ui::GestureRecognizer::State::Cancelled:
        // A pan that the system cancels springs back however far it was pulled.
        interactor->setHasStarted(false);
        interactor->cancel();
        break;
    default:
        break;
    }
}

// ---- KDPullToDismissViewControllerObjC ----

KDPullToDismissViewControllerObjC::KDPullToDismissViewControllerObjC(QObject* parent)
    : ui::ViewController(parent)
{
}

KDPullToDismissViewControllerObjC::~KDPullToDismissViewControllerObjC() = default;

void KDPullToDismissViewControllerObjC::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The interactor exists only from here on, so the delegate method below checks it for null
    // first.
    m_interactor = new KDPullToDismissViewControllerInteractor(this);
    setTransitioningDelegate(this);
    makeBlack(view());
    auto* recognizer = new ui::PanGestureRecognizer(view());
    recognizer->addTarget([this](ui::GestureRecognizer* r) { handlePullToDismissGesture(r); });
    // Makes the recogniser ask gestureRecognizerShouldBegin(), through which the ignored views
    // take effect.
    recognizer->setDelegate(this);
    m_recognizer = recognizer;
}

QList<QWidget*> KDPullToDismissViewControllerObjC::ingnorePullToDismissViews() const
{
    QList<QWidget*> views;
    // Views deleted since they were set have cleared pointers and are left out, so callers get
    // only live widgets.
    for (const QPointer<QWidget>& v : m_ignoredViews)
        if (v)
            views.append(v);
    return views;
}

void KDPullToDismissViewControllerObjC::setIngnorePullToDismissViews(const QList<QWidget*>& views)
{
    m_ignoredViews.clear();
    for (QWidget* v : views)
        m_ignoredViews.append(v);
}

bool KDPullToDismissViewControllerObjC::gestureRecognizerShouldBegin(ui::GestureRecognizer* recognizer)
{
    for (QWidget* v : ingnorePullToDismissViews()) {
        // A widget that is its own window has not been placed in a screen and does not block the
        // pull; neither does one whose window is not visible.
        const bool inWindow = v->window() != v && v->window()->isVisible();
        if (!inWindow || v->isHidden() || ui::Animation::opacity(v) <= 0)
            continue;
        const QPointF location = recognizer->locationInView(v);
        // The location is in the view's own coordinates, so the rectangle starts at 0, 0. For a
        // view 100 wide and 40 high, a touch at (-8, 20) blocks the pull and one at (-12, 20) does
        // not.
        if (QRectF(v->rect()).adjusted(-10, -10, 10, 10).contains(location))
            return false;
    }
    return true;
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
KDPullToDismissViewControllerObjC::animationControllerForDismissedController(ui::ViewController*)
{
    return std::make_shared<KDDismissAnimator>();
}

ui::ViewControllerInteractiveTransitioning*
KDPullToDismissViewControllerObjC::interactionControllerForDismissal(ui::ViewControllerAnimatedTransitioning*)
{
    return m_interactor && m_interactor->hasStarted() ? m_interactor : nullptr;
}

void KDPullToDismissViewControllerObjC::handlePullToDismissGesture(ui::GestureRecognizer* recognizer)
{
    KDPullToDismissViewController::handlePullToDismissGesture(qobject_cast<ui::PanGestureRecognizer*>(recognizer),
                                                             this, m_interactor);
}
