#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QApplication>

#include "platform/ui/Application.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Transitioning.h"
#include "platform/ui/Window.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QWidget>

namespace ui {

namespace {

bool isModalInPresentation(const ViewController* presented)
{
    if (presented->isModalInPresentation())
        return true;
    const auto* navigation = qobject_cast<const NavigationController*>(presented);
    const ViewController* top = navigation ? navigation->topViewController() : nullptr;
    return top && top->isModalInPresentation();
}

// The widget that takes the keyboard back when a presentation over
// `presenter` ends: where the focus was before it (when that is still shown),
// else the presenter's view when it takes focus, else the window.
void restoreFocusBelow(QWidget* before, ViewController* presenter, QWidget* windowWidget)
{
    QWidget* target = nullptr;
    if (before && before->isVisible() && before->isEnabled() && before->window() == windowWidget->window())
        target = before;
    if (!target && presenter->isViewLoaded() && presenter->view()->isVisible()
        && presenter->view()->focusPolicy() != Qt::NoFocus)
        target = presenter->view();
    if (!target)
        target = windowWidget;
    target->setFocus(Qt::OtherFocusReason);
}

} // namespace

// The overlay that shows a presented controller inside its presenter's
// window: it fills the window's widget (and follows its size) and places the
// presented view by the presentation style.
class PresentationOverlay : public QWidget {
public:
    using Style = ViewController::ModalPresentationStyle;

    PresentationOverlay(QWidget* host, ViewController* presenter, ViewController* presented, Style style)
        : QWidget(host)
        , m_presenter(presenter)
        , m_presented(presented)
        , m_style(style)
    {
        setGeometry(host->rect());
        // A full-screen presentation paints every pixel of the window: what
        // lies below it is not drawn again while it shows.
        setAttribute(Qt::WA_OpaquePaintEvent, style == Style::FullScreen && palette().window().isOpaque());
        // A click on the presented screen where no control takes the keyboard
        // leaves it here (for Escape), not on the window below.
        setFocusPolicy(Qt::ClickFocus);
        host->installEventFilter(this);
        // The keyboard stays on the screen on top: focus that lands below it
        // (the window handing it on, a widget taking it back) comes back up.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocusAbove(now); });
        QWidget* view = presented->view();
        view->setParent(this);
        view->show();
        layoutContent();
    }

    Style style() const { return m_style; }

    // Whether `widget` lies under this overlay: the host itself, or inside a
    // child of the host stacked below it. What is stacked above (a later
    // overlay, a window of alerts inside this one) is not covered.
    bool covers(const QWidget* widget) const
    {
        const QWidget* host = parentWidget();
        if (!isVisible() || !host || !widget || widget == this || isAncestorOf(widget))
            return false;
        if (widget == host)
            return true;
        const QWidget* child = widget;
        while (child && child->parentWidget() != host)
            child = child->parentWidget();
        if (!child)
            return false;
        const QObjectList& siblings = host->children();
        return siblings.indexOf(const_cast<QWidget*>(child)) < siblings.indexOf(const_cast<PresentationOverlay*>(this));
    }

    // The frame of the presented view in the overlay.
    QRectF contentFrame() const
    {
        const QRectF bounds = rect();
        if (!m_presented)
            return bounds;
        switch (m_style) {
        case Style::FullScreen:
        case Style::OverFullScreen:
            return bounds;
        case Style::FormSheet: {
            QSizeF size = m_presented->preferredContentSize();
            if (size.isEmpty())
                size = QSizeF(540, 620);
            size = size.boundedTo(bounds.size());
            return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
        }
        case Style::Popover: {
            QSizeF size = m_presented->preferredContentSize();
            if (size.isEmpty())
                size = QSizeF(320, 480);
            PopoverPresentationController* popover = m_presented->popoverPresentationController();
            QRectF source;
            if (QWidget* sourceView = popover->sourceView()) {
                const QRectF r = popover->sourceRect().isNull() ? QRectF(sourceView->rect()) : popover->sourceRect();
                source = QRectF(mapFromSource(sourceView, r.topLeft()), r.size());
            }
            return PopoverPresentationController::frameForPopover(size, source, bounds,
                                                                  popover->permittedArrowDirections());
        }
        }
        return bounds;
    }

    void layoutContent()
    {
        if (m_presented && m_presented->isViewLoaded() && m_presented->view()->parentWidget() == this)
            m_presented->view()->setGeometry(contentFrame().toAlignedRect());
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            layoutContent();
        }
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent*) override { layoutContent(); }

    // Tab and Shift+Tab go round the presented screen's controls and never
    // on to the screens it covers.
    bool focusNextPrevChild(bool next) override
    {
        QWidget* from = window()->focusWidget();
        if (!from || !(from == this || isAncestorOf(from)))
            from = this;
        QWidget* w = from;
        for (int guard = 0; guard < 100000; ++guard) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == from)
                break;
            if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled()
                && w->isVisibleTo(this) && !w->focusProxy()) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        // Tab came round to the only stop (an alert's lone "OK"): it stays
        // there, now showing the ring. (A focus widget being hidden comes
        // here too, without a key.)
        if (from != this && from->isVisible()) {
            setKeyboardInUse(true);
            from->update();
        }
        return true;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        switch (m_style) {
        case Style::FullScreen:
            p.fillRect(rect(), palette().window());
            break;
        case Style::OverFullScreen:
            break;
        case Style::FormSheet: {
            p.fillRect(rect(), QColor(0, 0, 0, 100));
            QPainterPath path;
            path.addRoundedRect(contentFrame(), 12, 12);
            p.fillPath(path, Qt::white);
            break;
        }
        case Style::Popover: {
            const QRectF frame = contentFrame();
            QPainterPath shadow;
            shadow.addRoundedRect(frame.adjusted(-2, -1, 2, 4), 14, 14);
            p.fillPath(shadow, QColor(0, 0, 0, 40));
            QPainterPath path;
            path.addRoundedRect(frame, 12, 12);
            p.fillPath(path, Qt::white);
            break;
        }
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        if (m_style != Style::Popover || contentFrame().contains(event->position()))
            return;
        // A click outside a popover closes it.
        dismissPopover();
    }

    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

    // Escape closes the presented screen through its Done or Cancel button,
    // and a popover as a click outside it does. Keys the presented screen
    // leaves go on to the window.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (QAbstractButton* button = shownEscapeButton(this)) {
                event->accept();
                button->click();
                return;
            }
            if (m_style == Style::Popover) {
                event->accept();
                dismissPopover();
                return;
            }
        }
        event->ignore();
    }

private:
    void keepFocusAbove(QWidget* now)
    {
        static bool moving = false;
        if (moving || !covers(now))
            return;
        const QScopedValueRollback<bool> guard(moving, true);
        QWidget* target = nullptr;
        if (m_presented && m_presented->isViewLoaded()) {
            QWidget* view = m_presented->view();
            target = firstKeyboardTarget(view, m_style == Style::Popover || m_style == Style::FormSheet);
            if (!target && view->focusPolicy() != Qt::NoFocus && view->isVisible())
                target = view;
        }
        (target ? target : static_cast<QWidget*>(this))->setFocus(Qt::OtherFocusReason);
    }

    void dismissPopover()
    {
        ViewController* presented = m_presented;
        ViewController* presenter = m_presenter;
        if (!presented || !presenter || presenter->presentedViewController() != presented)
            return;
        if (isModalInPresentation(presented))
            return;
        PopoverPresentationController* popover = presented->popoverPresentationController();
        PopoverPresentationControllerDelegate* delegate = popover->delegate();
        presenter->dismissViewControllerAnimated(true);
        if (delegate)
            delegate->popoverPresentationControllerDidDismissPopover(popover);
    }

    QPointF mapFromSource(QWidget* source, const QPointF& point) const
    {
        QWidget* top = window();
        if (source->window() == top)
            return mapFrom(top, source->mapTo(top, point.toPoint()));
        return mapFromGlobal(source->mapToGlobal(point));
    }

    QPointer<ViewController> m_presenter;
    QPointer<ViewController> m_presented;
    Style m_style;
};

ViewController::ViewController(QObject* parent)
    : QObject(parent)
{
}

ViewController::~ViewController()
{
    removeFromParentViewController();
    delete m_popover;
    // The view may have been placed inside another widget; QPointer tells
    // whether that parent already deleted it.
    delete m_view.data();
    delete m_presentationContainer.data();
    // Bar buttons no navigation bar took in (the screen was shown without
    // one) belong to no widget: they go with their screen.
    // Each is read after the other's deletion, through its guard.
    if (m_rightBarButton && !m_rightBarButton->parentWidget())
        delete m_rightBarButton.data();
    if (m_leftBarButton && !m_leftBarButton->parentWidget())
        delete m_leftBarButton.data();
}

QWidget* ViewController::view()
{
    if (m_view.isNull()) {
        m_view = loadView();
        if (m_view.isNull())
            m_view = new QWidget;
        m_view->installEventFilter(this);
        viewDidLoad();
    }
    return m_view;
}

QWidget* ViewController::loadView()
{
    return new QWidget;
}

void ViewController::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged(title);
}

QAbstractButton* ViewController::rightBarButton() const
{
    return m_rightBarButton.data();
}

QAbstractButton* ViewController::leftBarButton() const
{
    return m_leftBarButton.data();
}

void ViewController::setRightBarButton(QAbstractButton* button)
{
    if (button == m_rightBarButton)
        return;
    m_rightBarButton = button;
    emit navigationItemChanged();
}

void ViewController::setLeftBarButton(QAbstractButton* button)
{
    if (button == m_leftBarButton)
        return;
    m_leftBarButton = button;
    emit navigationItemChanged();
}

void ViewController::setBackButtonTitle(const QString& title)
{
    if (title == m_backButtonTitle)
        return;
    m_backButtonTitle = title;
    emit navigationItemChanged();
}

PopoverPresentationController* ViewController::popoverPresentationController()
{
    if (!m_popover)
        m_popover = new PopoverPresentationController(this);
    return m_popover;
}

bool ViewController::presentViewController(ViewController* vc, bool animated, std::function<void()> completion)
{
    if (!vc || vc == this || m_presented || vc->m_presenting)
        return false;
    if (!vc->parent())
        vc->setParent(this);
    m_presented = vc;
    vc->m_presenting = this;
    const ModalPresentationStyle style = vc->presentationStyleForPresentation();
    vc->m_activeStyle = style;
    const bool covers = style == ModalPresentationStyle::FullScreen;

    // As on the phone, a presented screen has its view loaded before it is
    // told that it will appear.
    vc->view();
    if (covers)
        viewWillDisappear(animated);
    vc->viewWillAppear(animated);
    if (Window* w = window(); w && w->widget()) {
        QWidget* focus = w->widget()->focusWidget();
        vc->m_focusBelow = focus && w->widget()->isAncestorOf(focus) ? focus : nullptr;
        auto* overlay = new PresentationOverlay(w->widget(), this, vc, style);
        vc->m_presentationContainer = overlay;
        overlay->show();
        overlay->raise();
        Application::restack();
        // Keys go to the screen on top: Escape closes it, and nothing below
        // acts on keys meant for it.
        QWidget* now = w->widget()->focusWidget();
        if (!now || !overlay->isAncestorOf(now))
            overlay->setFocus(Qt::OtherFocusReason);
    }
    vc->viewDidAppear(animated);
    // A form opens with its first field taking what is typed, a popover or
    // a sheet with its first row under the arrows, unless the screen gave
    // the keyboard to something of its own.
    if (QWidget* overlay = vc->m_presentationContainer) {
        QWidget* now = overlay->window()->focusWidget();
        if (!now || now == overlay || !overlay->isAncestorOf(now)) {
            const bool lists = style == ModalPresentationStyle::Popover || style == ModalPresentationStyle::FormSheet;
            if (QWidget* first = firstKeyboardTarget(vc->view(), lists))
                first->setFocus(Qt::OtherFocusReason);
        }
    }
    if (covers)
        viewDidDisappear(animated);
    if (completion)
        completion();
    return true;
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // A child of a presented controller (a screen inside a presented
    // navigation controller) asks the nearest ancestor that presents or is
    // presented.
    if (!m_presented && !m_presenting) {
        for (ViewController* ancestor = m_parentController; ancestor; ancestor = ancestor->m_parentController) {
            if (ancestor->m_presented || ancestor->m_presenting) {
                ancestor->dismissViewControllerAnimated(animated, std::move(completion));
                return;
            }
        }
    }
    if (ViewController* presenter = m_presented ? this : m_presenting.data(); animated && presenter) {
        QPointer<ViewController> guard(presenter), dismissed(presenter->m_presented);
        auto done = [guard, dismissed, completion](bool finished) {
            if (!finished)
                return;
            if (guard && dismissed && guard->m_presented == dismissed)
                guard->endPresentation(true);
            if (completion)
                completion();
        };
        if (runDismissalTransition(presenter, dismissed, done))
            return;
    }
    if (m_presented)
        endPresentation(animated);
    else if (ViewController* presenting = m_presenting)
        presenting->endPresentation(animated);
    if (completion)
        completion();
}

void ViewController::endPresentation(bool animated)
{
    QPointer<ViewController> presented = m_presented;
    if (!presented)
        return;
    // Whatever the dismissed controller presents goes first.
    if (presented->m_presented)
        presented->endPresentation(animated);
    if (!presented || m_presented != presented)
        return;
    const bool covered = presented->m_activeStyle == ModalPresentationStyle::FullScreen;

    presented->viewWillDisappear(animated);
    if (covered)
        viewWillAppear(animated);
    m_presented = nullptr;
    presented->m_presenting = nullptr;
    if (QWidget* overlay = presented->m_presentationContainer) {
        // Keys go back to the screen below when they went to the closing
        // screen (or nowhere): hiding a focused widget would otherwise pass
        // the focus on to whatever widget comes next in the window.
        QWidget* host = overlay->parentWidget();
        QWidget* focus = host ? host->focusWidget() : nullptr;
        const bool focusAbove = !focus || focus == overlay || overlay->isAncestorOf(focus);
        if (presented->isViewLoaded() && presented->view()->parentWidget() == overlay) {
            presented->view()->hide();
            presented->view()->setParent(nullptr);
        }
        overlay->hide();
        overlay->deleteLater();
        presented->m_presentationContainer = nullptr;
        if (host && focusAbove)
            restoreFocusBelow(presented->m_focusBelow, this, host);
    }
    presented->viewDidDisappear(animated);
    if (covered)
        viewDidAppear(animated);
    if (presented && presented->parent() == this)
        presented->deleteLater();
}

void ViewController::addChildViewController(ViewController* child)
{
    if (!child || child == this || child->m_parentController == this)
        return;
    child->removeFromParentViewController();
    child->setParent(this);
    child->m_parentController = this;
    m_children.append(child);
}

void ViewController::removeFromParentViewController()
{
    if (ViewController* parent = m_parentController) {
        parent->m_children.removeAll(QPointer<ViewController>(this));
        for (Embedded& e : parent->m_embedded)
            if (e.child == this)
                e.child = nullptr;
    }
    m_parentController = nullptr;
}

QList<ViewController*> ViewController::childViewControllers() const
{
    QList<ViewController*> list;
    for (const auto& child : m_children)
        if (child)
            list.append(child);
    return list;
}

void ViewController::embedChild(ViewController* child, QWidget* container)
{
    if (!child || !container || child == this)
        return;
    addChildViewController(child);
    QWidget* view = child->view();
    view->setParent(container);
    view->setGeometry(container->rect());
    view->show();
    bool watched = false;
    for (const Embedded& e : std::as_const(m_embedded))
        watched = watched || e.container == container;
    if (!watched && container != m_view)
        container->installEventFilter(this);
    m_embedded.append(Embedded {container, child});
}

Window* ViewController::window() const
{
    for (Window* w : Application::windows())
        if (w->rootViewController() == this)
            return w;
    if (m_parentController)
        return m_parentController->window();
    if (m_presenting)
        return m_presenting->window();
    return nullptr;
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_view)
            viewWillLayoutSubviews();
        for (const Embedded& e : std::as_const(m_embedded))
            if (e.container == watched && e.child && e.child->isViewLoaded()
                && e.child->view()->parentWidget() == e.container)
                e.child->view()->setGeometry(e.container->rect());
        if (watched == m_view)
            viewDidLayoutSubviews();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
