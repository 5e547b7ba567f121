#include "platform/ui/NavigationController.h"

namespace ui {

NavigationController::NavigationController(ViewController* rootViewController, QObject* parent)
    : ViewController(parent)
{
    if (rootViewController)
        pushViewController(rootViewController);
}

QList<ViewController*> NavigationController::viewControllers() const
{
    QList<ViewController*> list;
    for (const auto& vc : m_stack)
        if (vc)
            list.append(vc);
    return list;
}

void NavigationController::setViewControllers(const QList<ViewController*>& controllers)
{
    const QList<ViewController*> old = viewControllers();
    m_stack.clear();
    for (ViewController* vc : controllers)
        if (vc && !viewControllers().contains(vc))
            pushViewController(vc);
    for (ViewController* vc : old)
        if (!controllers.contains(vc) && vc->parent() == this)
            vc->deleteLater();
}

void NavigationController::pushViewController(ViewController* vc)
{
    if (!vc || vc == this || viewControllers().contains(vc))
        return;
    vc->setParent(this);
    m_stack.append(vc);
}

ViewController* NavigationController::popViewController()
{
    const QList<ViewController*> list = viewControllers();
    if (list.size() < 2)
        return nullptr;
    ViewController* top = list.last();
    m_stack.removeAll(top);
    if (top->parent() == this)
        top->deleteLater();
    return top;
}

ViewController* NavigationController::topViewController() const
{
    const QList<ViewController*> list = viewControllers();
    return list.isEmpty() ? nullptr : list.last();
}

ViewController* NavigationController::visibleViewController() const
{
    if (ViewController* presented = presentedViewController())
        return presented;
    ViewController* top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

} // namespace ui
