#include "platform/ui/Screens.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QGuiApplication>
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

} // namespace ui
