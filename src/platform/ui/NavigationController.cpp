/*
 * Keeps a stack of view controllers and shows the last one below a bar with a centred title, a
 * back button and that controller's own buttons. Changes to the stack edit m_stack first and then
 * call showTop(), which compares the new top with m_shown, the controller now on screen, and swaps
 * views, signal connections, keyboard focus and appearance calls. updateBar() chooses the bar's
 * contents and viewDidLayoutSubviews() places them, so a change of buttons needs both, in that
 * order. Until the view is loaded only the stack changes; viewDidLoad() builds the bar and shows
 * the top.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Button.h"
#include "platform/ui/KeyboardFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

class NavigationBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(248, 248, 248));
        // The separator takes the bottom pixel row, inside the bar's own height: a bar 40 high has
        // it at y = 39.
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor(200, 200, 200));
    }
};

} // namespace

NavigationController::NavigationController(ViewController* rootViewController, QObject* parent)
    : ViewController(parent)
{
    if (rootViewController)
        pushViewController(rootViewController);
}

// Null entries in m_stack are skipped. The other methods take the top, the size and the duplicate
// check from this filtered list, so a null entry never counts as a screen.
QList<ViewController*> NavigationController::viewControllers() const
{
    QList<ViewController*> list;
    for (const auto& vc : m_stack)
        if (vc)
            list.append(vc);
    return list;
}

// Null pointers, this controller itself and repeats are dropped: A, B, A becomes A, B, since the
// check runs against the stack as it is being rebuilt.
void NavigationController::setViewControllers(const QList<ViewController*>& controllers)
{
    const QList<ViewController*> old = viewControllers();
    m_stack.clear();
    for (ViewController* vc : controllers) {
        if (vc && vc != this && !viewControllers().contains(vc)) {
            addChildViewController(vc);
            m_stack.append(vc);
        }
    }
    // Controllers that are not in the new list leave. One that still has this object as its
    // QObject parent is deleted, but through deleteLater(), so m_shown may still point to it while
    // showTop() runs below.
    for (ViewController* vc : old) {
        if (!controllers.contains(vc)) {
            vc->removeFromParentViewController();
            if (vc->parent() == this)
                vc->deleteLater();
        }
    }
    showTop(false);
}

void NavigationController::pushViewController(ViewController* vc, bool animated)
{
    if (!vc || vc == this || viewControllers().contains(vc))
        return;
    addChildViewController(vc);
    m_stack.append(vc);
    showTop(animated);
}

// The last remaining controller is never popped; the call then returns null. The returned
// controller may already be scheduled for deletion, so a caller must not keep the pointer past the
// return to the event loop.
ViewController* NavigationController::popViewController(bool animated)
{
    const QList<ViewController*> list = viewControllers();
    if (list.size() < 2)
        return nullptr;
    ViewController* top = list.last();
    // The stack shrinks before showTop(), which reads the new top from it. The old one is detached
    // only afterwards, once its view is hidden and its disappearance calls are done.
    m_stack.removeAll(top);
    showTop(animated);
    top->removeFromParentViewController();
    if (top->parent() == this)
        top->deleteLater();
    return top;
}

ViewController* NavigationController::topViewController() const
{
    const QList<ViewController*> list = viewControllers();
    return list.isEmpty() ? nullptr : list.last();
}

// A controller presented by the stack itself wins over one presented by the top controller.
ViewController* NavigationController::visibleViewController() const
{
    if (ViewController* presented = presentedViewController())
        return presented;
    ViewController* top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

void NavigationController::setNavigationBarHidden(bool hidden)
{
    m_barHidden = hidden;
    if (isViewLoaded())
        viewDidLayoutSubviews();
}

void NavigationController::viewDidLoad()
{
    QWidget* root = view();
    m_bar = new NavigationBar(root);
    m_titleLabel = new QLabel(m_bar);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QFont font = m_titleLabel->font();
    font.setBold(true);
    m_titleLabel->setFont(font);
    m_back = new Button(m_bar);
    connect(m_back, &QAbstractButton::clicked, this, [this] { popViewController(true); });
    showTop(false);
}

// The key goes through the button's click, so it pops by the same path as the mouse. isHidden()
// reads the button's own state, not its ancestors': the key works while the whole bar is hidden,
// but not when updateBar() has hidden the button.
bool NavigationController::eventFilter(QObject* watched, QEvent* event)
{
    // Keys the top screen left reach the stack's own view.
    if (event->type() == QEvent::KeyPress && m_back && isViewLoaded() && watched == view()
        && isBackKey(static_cast<QKeyEvent*>(event)) && !m_back->isHidden()) {
        event->accept();
        m_back->click();
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

void NavigationController::viewDidLayoutSubviews()
{
    if (!m_bar)
        return;
    const QRect bounds = view()->rect();
    const int barHeight = m_barHidden ? 0 : int(NavigationBarHeight);
    m_bar->setVisible(!m_barHidden);
    m_bar->setGeometry(0, 0, bounds.width(), barHeight);
    m_back->setGeometry(8, 0, std::max(m_back->sizeHint().width(), 60), barHeight);
    int leftEnd = m_back->isVisible() ? 8 + m_back->width() : 0;
    if (m_shownLeft) {
        const int w = std::max(m_shownLeft->sizeHint().width(), 44);
        m_shownLeft->setGeometry(8, 0, w, barHeight);
        leftEnd = 8 + w;
    }
    int rightStart = bounds.width();
    if (m_shownRight) {
        const int w = std::max(m_shownRight->sizeHint().width(), 44);
        rightStart = bounds.width() - 8 - w;
        m_shownRight->setGeometry(rightStart, 0, w, barHeight);
    }
    // The title gets the same margin on both sides, the larger of the two needs, so it stays
    // centred in the bar. With a width of 320, no left button and a right button 100 wide,
    // rightStart is 212 and side is 116, leaving the title 88. The minimum is 76, room for a back
    // button 60 wide.
    const int side = std::max({leftEnd + 8, bounds.width() - rightStart + 8, 8 + 60 + 8});
    m_titleLabel->setGeometry(side, 0, std::max(0, bounds.width() - 2 * side), barHeight);
    if (m_shown && m_shown->isViewLoaded() && m_shown->view()->parentWidget() == view())
        m_shown->view()->setGeometry(0, barHeight, bounds.width(), std::max(0, bounds.height() - barHeight));
}

void NavigationController::showTop(bool animated)
{
    if (!isViewLoaded())
        return;
    ViewController* top = topViewController();
    // The same top can have a different stack beneath it: going from A, B to just B keeps the view
    // but must hide the back button.
    if (top == m_shown) {
        updateBar();
        return;
    }
    const bool visible = view()->isVisible();
    if (m_shown) {
        // Without this, a controller that left the top would still refresh the bar, and returning
        // to it would connect the signals a second time.
        disconnect(m_shown, &ViewController::titleChanged, this, nullptr);
        disconnect(m_shown, &ViewController::navigationItemChanged, this, nullptr);
        if (visible)
            m_shown->viewWillDisappear(animated);
    }
    if (top && visible) {
        top->view(); // loaded before it hears that it will appear
        top->viewWillAppear(animated);
    }
    // Whether the keyboard is on the screen going away: hiding it would pass
    // the focus on to whatever widget of the window comes next.
    QWidget* focus = QApplication::focusWidget();
    const bool focusInside = focus && view()->isAncestorOf(focus);
    if (m_shown && m_shown->isViewLoaded() && m_shown->view()->parentWidget() == view())
        m_shown->view()->hide();
    ViewController* old = m_shown;
    m_shown = top;
    if (top) {
        QWidget* v = top->view();
        // Reparenting hides a widget and puts it above its new siblings, hence the show() and the
        // raising of the bar.
        v->setParent(view());
        v->show();
        m_bar->raise();
        connect(top, &ViewController::titleChanged, this, [this] { updateBar(); });
        connect(top, &ViewController::navigationItemChanged, this, [this] {
            updateBar();
            viewDidLayoutSubviews();
        });
    }
    updateBar();
    viewDidLayoutSubviews();
    // Keys keep going to this stack (Escape to its Cancel or Done button),
    // to the screen now on top: a list pushed from a list takes the keyboard,
    // and so does the list a screen going away uncovers. A form pushed here
    // takes what is typed in its first field.
    if (focusInside) {
        // Read again here because hiding the old view may have moved the focus. A line edit on the
        // top screen that already has it is left alone; otherwise a field is preferred, then any
        // other target, then the screen's view if it accepts focus, and last the stack's own view.
        QWidget* now = QApplication::focusWidget();
        QWidget* topView = top ? top->view() : nullptr;
        const bool onTop = now && now->isVisible() && topView && (now == topView || topView->isAncestorOf(now));
        QWidget* field = topView ? firstKeyboardTarget(topView, false) : nullptr;
        if (field && !(onTop && qobject_cast<QLineEdit*>(now))) {
            field->setFocus(Qt::OtherFocusReason);
        } else if (!onTop) {
            QWidget* target = topView ? firstKeyboardTarget(topView, true) : nullptr;
            if (!target)
                target = topView && topView->focusPolicy() != Qt::NoFocus ? topView : view();
            target->setFocus(Qt::OtherFocusReason);
        }
    }
    if (old && visible)
        old->viewDidDisappear(animated);
    if (top && visible)
        top->viewDidAppear(animated);
}

void NavigationController::updateBar()
{
    if (!m_bar)
        return;
    ViewController* top = topViewController();
    m_titleLabel->setText(top ? top->title() : QString());
    const QList<ViewController*> stack = viewControllers();
    const ViewController* below = stack.size() > 1 ? stack[stack.size() - 2] : nullptr;
    // The back title comes from the controller just below the top. Only a null title falls back to
    // the default; an empty but non-null one is used as it is.
    const QString backTitle = below && !below->backButtonTitle().isNull() ? below->backButtonTitle() : tr("Back");
    m_back->setTitle(QStringLiteral("\u2039 ") + backTitle);

    // The bar shows the top controller's own buttons; a left button takes the
    // back button's place.
    QAbstractButton* right = top ? top->rightBarButton() : nullptr;
    QAbstractButton* left = top ? top->leftBarButton() : nullptr;
    // Buttons of the previous screen stay children of the bar, so they must be hidden here. One
    // that the new top also uses is kept.
    for (QAbstractButton* old : {m_shownRight.data(), m_shownLeft.data()}) {
        if (old && old != right && old != left)
            old->hide();
    }
    m_shownRight = right;
    m_shownLeft = left;
    for (QAbstractButton* button : {right, left}) {
        if (!button)
            continue;
        if (button->parentWidget() != m_bar)
            button->setParent(m_bar);
        button->show();
        button->raise();
    }
    m_back->setVisible(stack.size() > 1 && !left);
}

// showTop() makes appearance calls only while the stack is visible. When the stack itself appears
// or disappears, this and the next three methods pass the call on to the top controller, here with
// its view loaded first.
void NavigationController::viewWillAppear(bool animated)
{
    if (ViewController* top = topViewController()) {
        top->view();
        top->viewWillAppear(animated);
    }
}

void NavigationController::viewDidAppear(bool animated)
{
    if (ViewController* top = topViewController())
        top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated)
{
    if (ViewController* top = topViewController())
        top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated)
{
    if (ViewController* top = topViewController())
        top->viewDidDisappear(animated);
}

} // namespace ui
