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

// The area windows may take on `screen`, as far as the application can tell.
// Qt turns the window system's pixels into the application's points, and
// back, rounding each position, size and side of a frame on its own: at a
// scale other than one, what the application reads of the area and of a
// frame may each be up to half a point off what the window system holds, and
// so may a window's place once it is on the screen. Two points less at each
// edge of the area cover that.
QRect usableArea(const QScreen* screen)
{
    const QRect area = screen->availableGeometry();
    if (screen->devicePixelRatio() == 1.0)
        return area;
    return area.marginsRemoved(QMargins(2, 2, 2, 2));
}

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
    const QRect area = usableArea(screen);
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

// Under a scale factor Qt asks the window manager to size a window in steps
// of the factor's pixels, counted from a base size; a window that has no base
// size of its own announces minus the factor as its base size. A window
// manager that takes that as an unsigned number (fluxbox) gives the window a
// size of 2^32 - 2, which the X server cuts to 65534 pixels each way, as soon
// as it sizes a window the program placed: drawing that takes gigabytes. The
// window announces zero instead. Called before the window is mapped.
void announceZeroBaseSize(QWindow* handle)
{
    const QSize base = handle->baseSize();
    if (base.width() < 0 || base.height() < 0)
        handle->setBaseSize(base.expandedTo(QSize(0, 0)));
}

// Fits a window that shows for the first time again once the window
// manager's frame is known, if the window with that frame reaches out of the
// area windows may take. Under X the frame is known once the window manager
// has framed the mapped window: some (openbox, IceWM) have announced it by
// the window's first exposure, others (fluxbox) only by the exposure or move
// that follows. The window is fitted here at most once, with the first frame
// known, whatever size the window manager gave it meanwhile (IceWM shortens a
// window that is too tall for it, but leaves it as wide); a window that is
// hidden first, or that nothing ever frames, is not fitted again, nor one
// given another size before it showed.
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
        QWindow* handle = m_window->windowHandle();
        if (watched == m_window && event->type() == QEvent::Show && handle) {
            // Shown, and so made, but not yet mapped.
            m_window->removeEventFilter(this);
            announceZeroBaseSize(handle);
            if (m_window->size() == m_placed)
                handle->installEventFilter(this);
            else
                deleteLater();
        } else if (watched == handle && event->type() == QEvent::Hide) {
            handle->removeEventFilter(this);
            deleteLater();
        } else if (watched == handle
                   && (event->type() == QEvent::Expose || event->type() == QEvent::Move
                       || event->type() == QEvent::Resize)
                   && handle->isExposed()) {
            const QMargins frame = handle->frameMargins();
            if (!frame.isNull()) {
                handle->removeEventFilter(this);
                const QScreen* screen = m_window->screen();
                if (screen && !usableArea(screen).contains(m_window->geometry().marginsAdded(frame)))
                    fit(m_window, m_size, frame);
                deleteLater();
            }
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
    // The window the program places is made before it shows, to announce
    // a base size the window manager reads right.
    window->winId();
    announceZeroBaseSize(window->windowHandle());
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
