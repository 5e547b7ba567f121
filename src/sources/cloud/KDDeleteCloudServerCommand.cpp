/*
 * Asks for confirmation before a cloud account is removed. Running the command builds an alert
 * from the subclass's name, and only its "Delete" action reaches the subclass's deleteServer().
 */
#include "sources/cloud/KDDeleteCloudServerCommand.h"

#include "model/KDAlertController.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"

#include <QDebug>

bool presentCloudAlert(ui::AlertController* alert)
{
    ui::ViewController* top = KNUtils::topViewController();
    // A top screen that refuses the alert counts like a missing one: either way the alert is gone
    // after false, and the caller must not touch it.
    if (!top || !top->presentViewController(alert, true)) {
        delete alert;
        return false;
    }
    return true;
}

KDDeleteCloudServerCommand::KDDeleteCloudServerCommand()
{
    setType(KDCommandTypeExecute);
    setIsDelete(true);
    setName(QStringLiteral("\U0001F5D1\uFE0F %1").arg(foundation::localized("Delete")));
}

void KDDeleteCloudServerCommand::executeWithMedia(const KDMediaInfoPtr& /*media*/)
{
    const QString title = foundation::localized("Delete \"%@\"?").replace(QLatin1String("%@"), confirmationName());
    auto* alert = new KDAlertController(title, QString(), ui::AlertController::StyleAlert);
    // The action holds the command strongly, so it lives as long as the alert may call it.
    // shared_from_this() needs a command already owned by a shared_ptr.
    auto self = std::static_pointer_cast<KDDeleteCloudServerCommand>(shared_from_this());
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Delete"), ui::AlertAction::StyleDestructive,
                                                       [self] { self->deleteServer(); }));
    if (!presentCloudAlert(alert))
        qWarning() << "[KDDeleteCloudServerCommand] no screen to confirm the removal on";
}
