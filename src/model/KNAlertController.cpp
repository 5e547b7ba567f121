/*
 * Gives each alert a window of its own and ties the lifetimes of the two together. show() creates
 * the window with an empty root controller and presents the alert from it; viewDidDisappear()
 * takes that window down again. m_alertWindow links the two steps and also marks the alert as
 * already shown.
 */
#include "model/KNAlertController.h"

#include "model/KNCustomViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QDebug>

std::shared_ptr<KNAlertAction> KNAlertAction::actionWithTitle(const QString& title, Style style,
                                                              std::function<void()> handler)
{
    return std::make_shared<KNAlertAction>(title, style, std::move(handler));
}

KNAlertController::KNAlertController(const QString& title, const QString& message, Style preferredStyle)
    : KDAlertController(title, message, preferredStyle)
{
}

KNAlertController* KNAlertController::alertControllerWithTitle(const QString& title, const QString& message,
                                                               Style preferredStyle)
{
    return new KNAlertController(title, message, preferredStyle);
}

void KNAlertController::addAction(const KNAlertActionPtr& action)
{
    ui::AlertController::addAction(action);
}

QList<KNAlertActionPtr> KNAlertController::actions() const
{
    QList<KNAlertActionPtr> list;
    // Buttons added through the base class with another action type fail the cast and are skipped,
    // so this list can be shorter than the base's.
    for (const ui::AlertActionPtr& action : ui::AlertController::actions())
        if (auto kn = std::dynamic_pointer_cast<KNAlertAction>(action))
            list.append(kn);
    return list;
}

bool KNAlertController::show()
{
    ui::Window* appWindow = ui::Application::mainWindow();
    if (!appWindow || isBeingPresented() || m_alertWindow) {
        qWarning().noquote() << "[KNAlertController] no window to show the alert in:" << title();
        // Only an alert without a parent is deleted here; one that has an owner or is on screen,
        // as on a second show(), must survive the refused call.
        if (!parent() && !isBeingPresented())
            deleteLater();
        return false;
    }
    // The window is released in viewDidDisappear; the alert belongs to its
    // root controller, so it goes with the window.
    auto* window = new ui::Window;
    window->setTintColor(appWindow->tintColor());
    window->setWindowLevel(appWindow->windowLevel() + 1);
    auto* root = new KNCustomViewController;
    window->setRootViewController(root);
    m_alertWindow = window;
    window->makeKeyAndVisible();
    root->presentViewController(this, true);
    return true;
}

void KNAlertController::viewDidDisappear(bool animated)
{
    KDAlertController::viewDidDisappear(animated);
    // Covered by a full-screen presentation of its own, the alert stays up.
    if (isBeingPresented())
        return;
    // The pointer is cleared first, so a repeated call finds no window to release. Deletion is
    // deferred because the window's root owns this alert, and deleting at once would destroy it
    // inside its own method.
    if (ui::Window* window = m_alertWindow) {
        m_alertWindow = nullptr;
        window->setHidden(true);
        window->deleteLater();
    }
}

ui::Window* KNAlertController::alertWindow() const
{
    return m_alertWindow;
}
