#include "model/KNAlertController.h"

#include "model/KNUtils.h"

#include <QDebug>

std::shared_ptr<KNAlertAction> KNAlertAction::actionWithTitle(const QString& title, Style style,
                                                              std::function<void()> handler)
{
    auto action = std::make_shared<KNAlertAction>();
    action->m_title = title;
    action->m_style = style;
    action->m_handler = std::move(handler);
    return action;
}

KNAlertController::KNAlertController(const QString& title, const QString& message)
    : KDAlertController(title, message)
{
}

KNAlertController* KNAlertController::alertControllerWithTitle(const QString& title, const QString& message,
                                                               Style preferredStyle)
{
    auto* alert = new KNAlertController(title, message);
    alert->m_style = preferredStyle;
    return alert;
}

void KNAlertController::addAction(const KNAlertActionPtr& action)
{
    if (action)
        m_actions.append(action);
}

bool KNAlertController::show()
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || top == this || !top->presentViewController(this)) {
        qWarning().noquote() << "[KNAlertController] no screen to present the alert from:" << title();
        if (!parent())
            deleteLater();
        return false;
    }
    return true;
}

void KNAlertController::performAction(int index)
{
    if (index < 0 || index >= m_actions.size())
        return;
    const KNAlertActionPtr action = m_actions.at(index);
    if (ui::ViewController* presenter = presentingViewController())
        presenter->dismissViewController();
    if (action->handler())
        action->handler()();
}
