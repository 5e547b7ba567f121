#include "platform/ui/Screens.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

// Gives `window` (client area `size` at most) its place in the area windows
// may take on its screen, with `frame` around it, in the middle of that
// area. Before the window exists on the screen its position is its frame's,
// whose size is not known yet; afterwards the client area is placed.
void fit(QWidget* window, const QSize& size, const QMargins& frame)
{
    const QScreen* screen = window->screen();
    if (!screen) {
        window->resize(size);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize inner = size.boundedTo(area.size().shrunkBy(frame)).expandedTo(QSize(1, 1));
    QRect outer(QPoint(0, 0), inner.grownBy(frame));
    outer.moveCenter(area.center());
    if (window->testAttribute(Qt::WA_WState_Created)) {
        window->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), inner));
    } else {
        window->resize(inner);
        window->move(outer.topLeft());
    }
}

// Fits a window again at its first exposure, when the window manager has
// framed it, if the frame then reaches out of the area windows may take; a
// window given another size meanwhile keeps it.
class FitWithFrame : public QObject {
public:
    FitWithFrame(QWidget* window, const QSize& size)
        : QObject(window)
        , m_window(window)
        , m_size(size)
        , m_placed(window->size())
    {
        window->installEventFilter(this);
    }

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show && m_window->windowHandle()) {
            m_window->removeEventFilter(this);
            m_window->windowHandle()->installEventFilter(this);
        } else if (watched == m_window->windowHandle() && event->type() == QEvent::Expose
                   && m_window->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            const QMargins frame = m_window->windowHandle()->frameMargins();
            const QScreen* screen = m_window->screen();
            if (screen && m_window->size() == m_placed
                && !screen->availableGeometry().contains(m_window->geometry().marginsAdded(frame)))
                fit(m_window, m_size, frame);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

    QWidget* m_window; // the parent
    QSize m_size;
    QSize m_placed; // the size the window was given first
};

} // namespace

QScreen* Screens::mainScreen()
{
    if (Window* window = Application::mainWindow())
        if (QWidget* widget = window->widget())
            if (QScreen* screen = widget->screen())
                return screen;
    return QGuiApplication::primaryScreen();
}

QScreen* Screens::externalScreen()
{
    QScreen* main = mainScreen();
    // Where the main window lies, frame included: a window manager may have
    // left it across two monitors. Wayland tells no window where it lies.
    QRect occupied;
    if (Window* window = Application::mainWindow())
        if (QWidget* widget = window->widget(); widget && !QGuiApplication::platformName().startsWith(u"wayland"))
            occupied = widget->frameGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != main && !screen->geometry().intersects(occupied))
            return screen;
    return nullptr;
}

void Screens::showWithoutActivating(QWidget* window)
{
    QPointer<QWidget> active = QApplication::activeWindow();
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // Changing the flags re-creates the window: its place is kept as it was.
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    window->setGeometry(geometry);
    window->show();
    if (active && active != window)
        active->activateWindow();
}

void Screens::placeNewWindow(QWidget* window, const QSize& size)
{
    fit(window, size, window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins());
    new FitWithFrame(window, size);
}

} // namespace ui
