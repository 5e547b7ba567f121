/*
 * Keeps a set of child controllers and shows the view of the selected one. Selection and display
 * are separate: m_selected changes at once, while m_shown follows in showSelected(), which does
 * nothing until the view is loaded and is run again from viewDidLoad(). The appearance callbacks
 * this controller receives are passed on to the selected child.
 */
#include "platform/ui/TabBarController.h"

#include <QWidget>

namespace ui {

TabBarController::TabBarController(QObject* parent)
    : ViewController(parent)
{
}

// Entries whose controller was deleted elsewhere are skipped, so indexes count living controllers
// only.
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
        // Null entries, this controller itself and repeats are dropped.
        if (!vc || vc == this || viewControllers().contains(vc))
            continue;
        addChildViewController(vc);
        m_controllers.append(vc);
    }
    for (ViewController* vc : old) {
        if (!controllers.contains(vc)) {
            vc->removeFromParentViewController();
            // Only a controller still owned here is deleted, and later rather than now, so
            // showSelected() can still hide its view and send its callbacks.
            if (vc->parent() == this)
                vc->deleteLater();
        }
    }
    const QList<ViewController*> now = viewControllers();
    if (!m_selected || !now.contains(m_selected.data()))
        select(now.isEmpty() ? nullptr : now.first());
    else
        showSelected();
}

void TabBarController::setSelectedViewController(ViewController* vc)
{
    if (vc && viewControllers().contains(vc))
        select(vc);
}

int TabBarController::selectedIndex() const
{
    return m_selected ? int(viewControllers().indexOf(m_selected.data())) : -1;
}

void TabBarController::setSelectedIndex(int index)
{
    const QList<ViewController*> list = viewControllers();
    if (index >= 0 && index < list.size())
        select(list.at(index));
}

void TabBarController::select(ViewController* vc)
{
    m_selected = vc;
    showSelected();
}

void TabBarController::showSelected()
{
    if (!isViewLoaded() || m_shown == m_selected)
        return;
    // Children hear about appearing and disappearing only while this view is visible; otherwise
    // viewWillAppear() and viewDidAppear() tell them later.
    const bool visible = view()->isVisible();
    ViewController* old = m_shown;
    ViewController* now = m_selected;
    if (old && visible)
        old->viewWillDisappear(false);
    if (now && visible) {
        now->view(); // loaded before it hears that it will appear
        now->viewWillAppear(false);
    }
    // A view that has been moved to another parent meanwhile is left alone.
    if (old && old->isViewLoaded() && old->view()->parentWidget() == view())
        old->view()->hide();
    m_shown = now;
    if (now) {
        now->view()->setParent(view());
        now->view()->setGeometry(view()->rect());
        now->view()->show();
    }
    if (old && visible)
        old->viewDidDisappear(false);
    if (now && visible)
        now->viewDidAppear(false);
}

void TabBarController::viewDidLoad()
{
    showSelected();
}

void TabBarController::viewDidLayoutSubviews()
{
    if (m_shown && m_shown->isViewLoaded() && m_shown->view()->parentWidget() == view())
        m_shown->view()->setGeometry(view()->rect());
}

void TabBarController::viewWillAppear(bool animated)
{
    if (m_selected) {
        // Asking for the view loads it before the child hears that it will appear.
        m_selected->view();
        m_selected->viewWillAppear(animated);
    }
}

void TabBarController::viewDidAppear(bool animated)
{
    if (m_selected)
        m_selected->viewDidAppear(animated);
}

void TabBarController::viewWillDisappear(bool animated)
{
    if (m_selected)
        m_selected->viewWillDisappear(animated);
}

void TabBarController::viewDidDisappear(bool animated)
{
    if (m_selected)
        m_selected->viewDidDisappear(animated);
}

} // namespace ui
