#pragma once

#include "platform/ui/ViewController.h"

#include <QList>

namespace ui {

// A stack of controllers; the last one is on top. Pushed controllers become
// children of the navigation controller.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController* rootViewController = nullptr, QObject* parent = nullptr);

    QList<ViewController*> viewControllers() const;
    // Replaces the stack; controllers no longer on it are deleted later.
    void setViewControllers(const QList<ViewController*>& controllers);

    void pushViewController(ViewController* vc);
    // Removes the top controller (never the last one left) and deletes it
    // later; returns it, or nullptr when nothing was removed.
    ViewController* popViewController();

    ViewController* topViewController() const;
    // What is seen: a controller presented by this navigation controller or
    // by the top controller, else the top controller.
    ViewController* visibleViewController() const;

private:
    QList<QPointer<ViewController>> m_stack;
};

} // namespace ui
