/*
 * Shows one root controller's view inside a plain widget and keeps that widget placed, sized and
 * visible in step with the application's other windows. Construction registers the window and
 * destruction unregisters it, so Application can reach it for stacking, resizing and choosing the
 * key window. Showing places the widget, then wraps the show in the root's appear callbacks;
 * hiding wraps it in the disappear callbacks and then tells Application. A resize passes through
 * the event filter to the root's view and, in the main window, on to the overlays inside it.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

#include <QEvent>
#include <QWidget>

namespace ui {

Window::Window(QObject* parent)
    : QObject(parent)
{
    m_widget = new QWidget;
    m_widget->setFocusPolicy(Qt::StrongFocus);
    m_widget->resize(1024, 768);
    m_widget->installEventFilter(this);
    Application::registerWindow(this);
}

Window::~Window()
{
    // Unregistered first, before the widget is taken apart.
    Application::unregisterWindow(this);
    // The root's view goes with the widget unless the root lives on elsewhere.
    if (m_root && m_root->parent() != this && m_root->isViewLoaded() && m_widget
        && m_root->view()->parentWidget() == m_widget) {
        m_root->view()->hide();
        m_root->view()->setParent(nullptr);
    }
    delete m_widget.data();
}

void Window::setRootViewController(ViewController* vc)
{
    if (vc == m_root)
        return;
    ViewController* old = m_root;
    if (vc && !vc->parent())
        vc->setParent(this);
    m_root = vc;
    if (old) {
        // The old view may sit under another widget by now; then it is left where it is.
        if (old->isViewLoaded() && old->view()->parentWidget() == m_widget) {
            old->view()->hide();
            old->view()->setParent(nullptr);
        }
        if (old->parent() == this)
            old->deleteLater();
    }
    if (vc && m_widget) {
        QWidget* view = vc->view();
        view->setParent(m_widget);
        view->setGeometry(m_widget->rect());
        // Reparenting puts a widget on top of its siblings, so the view is lowered beneath overlay
        // windows that share this widget.
        view->lower();
        view->show();
    }
}

void Window::setWindowLevel(qreal level)
{
    m_level = level;
    Application::restack();
}

void Window::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    ViewController* root = m_root;
    if (!hidden) {
        placeWidget();
        if (root) {
            root->view(); // loaded before it hears that it will appear
            root->viewWillAppear(false);
        }
        if (m_widget)
            m_widget->show();
        Application::restack();
        if (root)
            root->viewDidAppear(false);
    } else {
        if (root)
            root->viewWillDisappear(false);
        if (m_widget)
            m_widget->hide();
        if (root)
            root->viewDidDisappear(false);
        Application::windowHidden(this);
    }
}

void Window::makeKeyAndVisible()
{
    setHidden(false);
    Application::makeKey(this);
}

bool Window::isKeyWindow() const
{
    return Application::keyWindow() == this;
}

void Window::placeWidget()
{
    if (!m_widget)
        return;
    Window* main = Application::mainWindow();
    if (main == this || !main || !main->widget()) {
        if (m_widget->parentWidget()) {
            // setParent() hides a widget, so its visibility is read before and restored after.
            const bool visible = m_widget->isVisible();
            m_widget->setParent(nullptr);
            m_widget->setVisible(visible && !m_hidden);
        }
        return;
    }
    if (m_widget->parentWidget() != main->widget()) {
        m_widget->setParent(main->widget());
        m_widget->setVisible(!m_hidden);
    }
    m_widget->setGeometry(main->widget()->rect());
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && event->type() == QEvent::Resize) {
        if (m_root && m_root->isViewLoaded() && m_root->view()->parentWidget() == m_widget)
            m_root->view()->setGeometry(m_widget->rect());
        // Overlay windows are plain children of the main widget without a layout, so Qt does not
        // resize them with it.
        if (Application::mainWindow() == this)
            for (Window* w : Application::windows())
                if (w != this && w->widget() && w->widget()->parentWidget() == m_widget)
                    w->widget()->setGeometry(m_widget->rect());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui

namespace ui {

QWidget* Window::widget() const
{
    return m_widget;
}

} // namespace ui
