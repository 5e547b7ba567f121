#include "platform/ui/TabBarController.h"

namespace ui {

TabBarController::TabBarController(QObject* parent)
    : ViewController(parent)
{
}

QList<ViewController*> TabBarController::viewControllers() const
{
    QList<ViewController*> list;
    for (const auto& vc : m_controllers)
        if (vc)
            list.append(vc);
    return list;
}

void TabBarController::setViewControllers(const QList<ViewController*>& controllers)
{
    const QList<ViewController*> old = viewControllers();
    m_controllers.clear();
    for (ViewController* vc : controllers) {
        if (!vc || vc == this || viewControllers().contains(vc))
            continue;
        vc->setParent(this);
        m_controllers.append(vc);
    }
    for (ViewController* vc : old)
        if (!controllers.contains(vc) && vc->parent() == this)
            vc->deleteLater();
    const QList<ViewController*> now = viewControllers();
    if (!m_selected || !now.contains(m_selected.data()))
        m_selected = now.isEmpty() ? nullptr : now.first();
}

void TabBarController::setSelectedViewController(ViewController* vc)
{
    if (vc && viewControllers().contains(vc))
        m_selected = vc;
}

int TabBarController::selectedIndex() const
{
    return m_selected ? int(viewControllers().indexOf(m_selected.data())) : -1;
}

void TabBarController::setSelectedIndex(int index)
{
    const QList<ViewController*> list = viewControllers();
    if (index >= 0 && index < list.size())
        m_selected = list.at(index);
}

} // namespace ui
