#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

class QAbstractButton;

namespace ui {

class PopoverPresentationController;
class PresentationOverlay;
class ViewControllerTransitioningDelegate;
class Window;

// A screen: a QObject owning one root widget, created on first use of view().
//
// Presentation: a presented controller's view shows as an overlay inside the
// window of its presenter (see Window), stacked above what that window shows
// already. A presenter outside any window only records the presentation.
// Presenting and dismissing finish at once: the appear/disappear callbacks and
// the completion run before the call returns.
class ViewController : public QObject {
    Q_OBJECT
public:
    enum class ModalPresentationStyle { FullScreen, OverFullScreen, FormSheet, Popover };

    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The root widget, created (and viewDidLoad() called) on first use.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // Navigation items shown by a navigation controller while this controller
    // is on top: buttons at the right and left of its bar (the controller
    // keeps owning them; nullptr shows none), and the title of the back button
    // that returns to this controller from the one pushed above it (a null
    // string: "Back").
    QAbstractButton* rightBarButton() const;
    void setRightBarButton(QAbstractButton* button);
    QAbstractButton* leftBarButton() const;
    void setLeftBarButton(QAbstractButton* button);
    QString backButtonTitle() const { return m_backButtonTitle; }
    void setBackButtonTitle(const QString& title);

    // The controller this one presents, and the one presenting this one.
    ViewController* presentedViewController() const { return m_presented; }
    ViewController* presentingViewController() const { return m_presenting; }
    // True from the start of this controller's presentation until it is dismissed.
    bool isBeingPresented() const { return !m_presenting.isNull(); }

    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }

    // The size the controller would like as a form sheet or popover; empty
    // means the presentation's default (540 x 620 for a form sheet).
    virtual QSizeF preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(const QSizeF& size) { m_preferredContentSize = size; }
    // A popover showing a controller that is modal in presentation (or a
    // navigation controller whose top controller is) stays open on a click
    // outside it.
    bool isModalInPresentation() const { return m_modalInPresentation; }
    void setModalInPresentation(bool modal) { m_modalInPresentation = modal; }

    // The popover settings of this controller (source view and rectangle,
    // arrow directions, delegate); created on first use.
    PopoverPresentationController* popoverPresentationController();

    // Presents `vc` over this controller. A controller without a parent
    // becomes a child of this one. Refused (false) for nullptr, for this
    // controller itself, while this controller already presents one, or when
    // `vc` is already presented elsewhere. `vc` gets viewWillAppear and
    // viewDidAppear; a full-screen presentation also makes this controller
    // disappear. The completion runs last.
    bool presentViewController(ViewController* vc, bool animated = false, std::function<void()> completion = {});

    // Ends the presentation this controller makes; when it presents nothing,
    // asks its presenting controller to end the presentation of this one; a
    // child controller that is neither asks its nearest ancestor that is. The
    // dismissed controller (and what it presents in turn, first) gets
    // viewWillDisappear and viewDidDisappear and is released: one owned by its
    // presenter is deleted later. The completion runs last, also when nothing
    // was presented.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    void dismissViewController() { dismissViewControllerAnimated(false); }

    // Animates an animated dismissal of this controller (see Transitioning.h):
    // the controller stays presented until the transition completes, the
    // completion runs only then, and a cancelled transition leaves it
    // presented. Not owned; nullptr dismisses at once.
    ViewControllerTransitioningDelegate* transitioningDelegate() const { return m_transitioningDelegate; }
    void setTransitioningDelegate(ViewControllerTransitioningDelegate* delegate) { m_transitioningDelegate = delegate; }

    // Child controllers (containers). Adding makes the child a QObject child
    // of this controller; a child of another controller moves here.
    void addChildViewController(ViewController* child);
    void removeFromParentViewController();
    QList<ViewController*> childViewControllers() const;
    ViewController* parentViewController() const { return m_parentController; }

    // Adds `child` as child controller and shows its view filling `container`
    // (a widget inside this controller's view); the child's view follows the
    // container's size from then on.
    void embedChild(ViewController* child, QWidget* container);

    // The window showing this controller: the one whose root it is, or the
    // window of its parent or presenting controller; nullptr when none.
    Window* window() const;

    // Status-bar preferences; the desktop has no status bar, they are only kept.
    virtual int preferredStatusBarStyle() const { return 0; }
    virtual bool prefersStatusBarHidden() const { return false; }

    // Appearance callbacks, called by presentations, windows and containers.
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }

protected:
    // Builds the root widget; the default is a plain QWidget.
    virtual QWidget* loadView();
    // Called once, right after the root widget was created.
    virtual void viewDidLoad() {}
    // Called around every size change of the root widget.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The style a presentation of this controller uses; the default is
    // modalPresentationStyle().
    virtual ModalPresentationStyle presentationStyleForPresentation() const { return m_presentationStyle; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void titleChanged(const QString& title);
    // The bar buttons or the back-button title changed.
    void navigationItemChanged();

private:
    friend class PresentationOverlay;

    // Ends the presentation of m_presented (what it presents goes first).
    void endPresentation(bool animated);

    struct Embedded {
        QPointer<QWidget> container;
        QPointer<ViewController> child;
    };

    QPointer<QWidget> m_view;
    QString m_title;
    QPointer<QAbstractButton> m_rightBarButton;
    QPointer<QAbstractButton> m_leftBarButton;
    QString m_backButtonTitle;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<ViewController> m_parentController;
    QList<QPointer<ViewController>> m_children;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    QSizeF m_preferredContentSize;
    bool m_modalInPresentation = false;
    PopoverPresentationController* m_popover = nullptr;
    // The overlay showing this controller while it is presented in a window.
    QPointer<QWidget> m_presentationContainer;
    // Where the keyboard focus was in the window when this controller was
    // presented; it goes back there when the presentation ends.
    QPointer<QWidget> m_focusBelow;
    // The style this controller is presented in while it is presented.
    ModalPresentationStyle m_activeStyle = ModalPresentationStyle::FullScreen;
    QList<Embedded> m_embedded;
    ViewControllerTransitioningDelegate* m_transitioningDelegate = nullptr;
};

} // namespace ui
