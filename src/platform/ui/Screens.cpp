#include "platform/ui/Screens.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace ui {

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
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != main)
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

} // namespace ui
