#include "platform/ui/Application.h"

#include "platform/ui/Window.h"

#include <QPointer>

namespace ui {

namespace {

QPointer<Window>& keyWindowStorage()
{
    static QPointer<Window> window;
    return window;
}

} // namespace

Window* Application::keyWindow()
{
    return keyWindowStorage();
}

void Application::setKeyWindow(Window* window)
{
    keyWindowStorage() = window;
}

} // namespace ui
