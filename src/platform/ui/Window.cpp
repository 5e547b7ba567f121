#include "platform/ui/Window.h"

#include "platform/ui/ViewController.h"

namespace ui {

Window::Window(QObject* parent)
    : QObject(parent)
{
}

void Window::setRootViewController(ViewController* vc)
{
    if (vc == m_root)
        return;
    ViewController* old = m_root;
    if (vc && !vc->parent())
        vc->setParent(this);
    m_root = vc;
    if (old && old->parent() == this)
        old->deleteLater();
}

} // namespace ui
