/*
 * Keeps the list of windows, which of them is the main one and which holds the key, and moves the
 * keyboard focus along with the key. Windows enter and leave through registerWindow() and
 * unregisterWindow(), makeKey() and windowHidden() pass the key on, and restack() raises widgets
 * in the order windows() gives. All of this works on one shared registry.
 */
#include "platform/ui/Application.h"

#include "platform/ui/Window.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

// The list holds bare pointers, so a window must be unregistered before it is gone; the guarded
// pointers turn null by themselves.
struct Registry {
    QList<Window*> windows; // creation order
    QPointer<Window> main;
    QPointer<Window> key;
    // Where the keyboard focus was in the application window when another
    // window took the key.
    QPointer<QWidget> mainFocus;
};

Registry& registry()
{
    static Registry r;
    return r;
}

void focusWindow(Window* window)
{
    QWidget* widget = window ? window->widget() : nullptr;
    if (!widget)
        return;
    Registry& r = registry();
    if (window == r.main && r.mainFocus && widget->isAncestorOf(r.mainFocus)) {
        r.mainFocus->setFocus(Qt::OtherFocusReason);
        return;
    }
    widget->setFocus(Qt::OtherFocusReason);
}

} // namespace

Window* Application::keyWindow()
{
    Registry& r = registry();
    return r.key ? r.key.data() : r.main.data();
}

void Application::setKeyWindow(Window* window)
{
    Registry& r = registry();
    r.main = window;
    r.key = window;
    r.mainFocus = nullptr;
    for (Window* w : std::as_const(r.windows))
        w->placeWidget();
    restack();
}

Window* Application::mainWindow()
{
    return registry().main;
}

QList<Window*> Application::windows()
{
    QList<Window*> list = registry().windows;
    // Stable, so equal levels keep creation order: A, B, C at levels 0, 10, 0 come out as A, C, B.
    std::stable_sort(list.begin(), list.end(), [](Window* a, Window* b) { return a->windowLevel() < b->windowLevel(); });
    return list;
}

QSizeF Application::mainScreenSize()
{
    if (Window* main = mainWindow(); main && main->widget())
        return main->widget()->size();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = QGuiApplication::primaryScreen())
            return screen->size();
    return QSizeF(1024, 768);
}

void Application::registerWindow(Window* window)
{
    registry().windows.append(window);
}

void Application::unregisterWindow(Window* window)
{
    Registry& r = registry();
    r.windows.removeAll(window);
    // Cleared first, so that windowHidden() cannot hand the key back to the window that is
    // leaving.
    if (r.main == window)
        r.main = nullptr;
    if (r.key == window)
        windowHidden(window);
}

void Application::makeKey(Window* window)
{
    Registry& r = registry();
    if (r.key == window)
        return;
    // The focus is stored when the key leaves the main window or nobody held it; going from one
    // overlay to another keeps what was stored.
    if (window != r.main && r.main && r.main->widget() && (!r.key || r.key == r.main)) {
        QWidget* focus = QApplication::focusWidget();
        r.mainFocus = (focus && r.main->widget()->isAncestorOf(focus)) ? focus : nullptr;
    }
    r.key = window;
    focusWindow(window);
}

void Application::windowHidden(Window* window)
{
    Registry& r = registry();
    // Hiding a window without the key changes nothing while another window holds it.
    if (r.key != window && r.key)
        return;
    // The key passes to the top-most window still shown, else the application window.
    Window* next = nullptr;
    const QList<Window*> stack = windows();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        if (*it != window && *it != r.main && !(*it)->isHidden()) {
            next = *it;
            break;
        }
    }
    r.key = next ? next : r.main.data();
    focusWindow(r.key);
}

void Application::restack()
{
    Registry& r = registry();
    if (!r.main || !r.main->widget())
        return;
    // Goes from the bottom up, since each raise() puts its widget above its siblings.
    for (Window* w : windows())
        if (w != r.main && w->widget() && w->widget()->parentWidget() == r.main->widget())
            w->widget()->raise();
}

} // namespace ui
