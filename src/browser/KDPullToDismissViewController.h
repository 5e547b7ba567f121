#pragma once

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Transitioning.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>

#include <optional>

class QWidget;

// Drives the pull-down dismissal of a screen by the fraction pulled.
class KDPullToDismissViewControllerInteractor : public ui::PercentDrivenInteractiveTransition {
    Q_OBJECT
public:
    using ui::PercentDrivenInteractiveTransition::PercentDrivenInteractiveTransition;

    // A pull is in progress; only then does the dismissal follow the finger.
    bool hasStarted() const { return m_hasStarted; }
    void setHasStarted(bool started) { m_hasStarted = started; }
    // The last movement went past the finish threshold.
    bool shouldFinish() const { return m_shouldFinish; }
    void setShouldFinish(bool finish) { m_shouldFinish = finish; }
    // When the current pull began (ui::GestureRecognizer::now(), milliseconds);
    // overwritten by each pull, never cleared.
    std::optional<qint64> startTime() const { return m_startTime; }
    void setStartTime(std::optional<qint64> time) { m_startTime = time; }

private:
    bool m_hasStarted = false;
    bool m_shouldFinish = false;
    std::optional<qint64> m_startTime;
};

// Slides the dismissed screen down by its full height in 0.3 seconds,
// uncovering the screen below.
class KDDismissAnimator : public ui::ViewControllerAnimatedTransitioning {
public:
    qreal transitionDuration(ui::ViewControllerContextTransitioning* context) override;
    void animateTransition(ui::ViewControllerContextTransitioning* context) override;
};

// A screen (black background) that closes when pulled down: it is its own
// transitioning delegate, dismisses through KDDismissAnimator and follows a
// pan on its view through its interactor.
class KDPullToDismissViewController : public ui::ViewController, public ui::ViewControllerTransitioningDelegate {
    Q_OBJECT
public:
    explicit KDPullToDismissViewController(QObject* parent = nullptr);
    ~KDPullToDismissViewController() override;

    KDPullToDismissViewControllerInteractor* interactor() const { return m_interactor; }
    // The pan recogniser that pulls the screen, created on first use.
    ui::PanGestureRecognizer* pullToDismissGestureRecognizer();

    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        ui::ViewController* dismissed) override;
    ui::ViewControllerInteractiveTransitioning* interactionControllerForDismissal(
        ui::ViewControllerAnimatedTransitioning* animator) override;

    void handlePullToDismissGesture(ui::GestureRecognizer* recognizer);

    // The pull logic both pull-to-dismiss screens share: the pulled fraction
    // of the controller's view height (0 ... 1) drives the dismissal; at the
    // release the screen closes past 30 %, or past 5 % for a flick released
    // within 0.1 seconds of its start, and springs back otherwise.
    static void handlePullToDismissGesture(ui::PanGestureRecognizer* recognizer, ui::ViewController* controller,
                                           KDPullToDismissViewControllerInteractor* interactor);

protected:
    void viewDidLoad() override;

private:
    KDPullToDismissViewControllerInteractor* m_interactor = nullptr;
    QPointer<ui::PanGestureRecognizer> m_pullToDismissGestureRecognizer;
};

// The same pull-to-dismiss screen with views on which a pull must not start
// (a slider, a scrolling list): a pull beginning on one of them or within 10
// points of its edge does not begin, unless the view is hidden, fully
// transparent or not in a window.
class KDPullToDismissViewControllerObjC : public ui::ViewController,
                                          public ui::ViewControllerTransitioningDelegate,
                                          public ui::GestureRecognizerDelegate {
    Q_OBJECT
public:
    explicit KDPullToDismissViewControllerObjC(QObject* parent = nullptr);
    ~KDPullToDismissViewControllerObjC() override;

    // Created when the view loads; nullptr before.
    KDPullToDismissViewControllerInteractor* interactor() const { return m_interactor; }
    // The pan recogniser added when the view loads; nullptr before.
    ui::PanGestureRecognizer* pullToDismissGestureRecognizer() const { return m_recognizer; }

    QList<QWidget*> ingnorePullToDismissViews() const;
    void setIngnorePullToDismissViews(const QList<QWidget*>& views);

    bool gestureRecognizerShouldBegin(ui::GestureRecognizer* recognizer) override;

    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        ui::ViewController* dismissed) override;
    ui::ViewControllerInteractiveTransitioning* interactionControllerForDismissal(
        ui::ViewControllerAnimatedTransitioning* animator) override;

    void handlePullToDismissGesture(ui::GestureRecognizer* recognizer);

protected:
    void viewDidLoad() override;

private:
    KDPullToDismissViewControllerInteractor* m_interactor = nullptr;
    QPointer<ui::PanGestureRecognizer> m_recognizer;
    QList<QPointer<QWidget>> m_ignoredViews;
};
