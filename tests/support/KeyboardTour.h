#pragma once

// Working a window from the keyboard in a test: keys pressed as the window
// system delivers them (the media keys with no text, as a keyboard sends
// them), the focus stops Tab goes through, and whether a stop shows a ring.

#include "platform/ui/KeyboardFocus.h"

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace testsupport {

inline void pressKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* handle = window->windowHandle();
    if (key >= Qt::Key_Back && key <= Qt::Key_MediaLast) {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(handle, QEvent::KeyPress,
                                                                                          key, modifiers);
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(handle, QEvent::KeyRelease,
                                                                                          key, modifiers);
    } else {
        QTest::keyClick(handle, Qt::Key(key), modifiers);
    }
    QCoreApplication::processEvents();
}

// Presses Tab until `stop` has the keyboard; false when it never comes.
inline bool tabTo(QWidget* window, const QWidget* stop, int presses = 40)
{
    for (int i = 0; i < presses && window->focusWidget() != stop; ++i)
        pressKey(window, Qt::Key_Tab);
    return window->focusWidget() == stop;
}

// The widgets Tab gives the keyboard to, in order, once round (at most
// `presses` presses).
inline QList<QWidget*> tabStops(QWidget* window, int presses = 40)
{
    QList<QWidget*> stops;
    for (int i = 0; i < presses; ++i) {
        pressKey(window, Qt::Key_Tab);
        QWidget* focus = window->focusWidget();
        if (stops.contains(focus))
            break;
        stops.append(focus);
    }
    return stops;
}

// Whether the focused `widget` looks different while the keyboard is in use,
// which is what its focus ring makes it.
inline bool showsRing(QWidget* widget)
{
    const bool inUse = ui::keyboardInUse();
    ui::setKeyboardInUse(true);
    const QImage ringed = widget->grab().toImage();
    ui::setKeyboardInUse(false);
    const QImage plain = widget->grab().toImage();
    ui::setKeyboardInUse(inUse);
    return widget->hasFocus() && ringed != plain;
}

} // namespace testsupport
