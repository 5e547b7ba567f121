/*
 * Asks for confirmation before a manual server is removed from the shared list. The command holds
 * only the server's UUID and looks the server up when it runs; the removal itself happens in the
 * handler of the alert's "Delete" action.
 */
#include "sources/network/KDDeleteManualServerCommand.h"

#include "access/KDCustomServersList.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"

KDDeleteManualServerCommand::KDDeleteManualServerCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Delete"));
    setIsDelete(true);
}

std::shared_ptr<KDDeleteManualServerCommand> KDDeleteManualServerCommand::commandWithUUID(const QString& uuid)
{
    auto command = std::make_shared<KDDeleteManualServerCommand>();
    command->m_serverUUID = uuid;
    return command;
}

void KDDeleteManualServerCommand::executeWithMedia(const KDMediaInfoPtr&)
{
    const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(m_serverUUID);
    if (!server)
        return;
    // The host is put in after localization, so the key stays constant: the host "nas" gives
    // Delete "nas"?
    QString title = foundation::localized("Delete \"%@\"?");
    title.replace(QLatin1String("%@"), server->host());
    KNAlertController* alert =
        KNAlertController::alertControllerWithTitle(title, QString(), ui::AlertController::StyleAlert);
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    // The handler captures a copy of the UUID, not the command, so it still works if the command
    // is gone by the time the user answers.
    const QString uuid = m_serverUUID;
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Delete"), ui::AlertAction::StyleDestructive,
                                                    [uuid] { KDCustomServersList::shared().deleteServerWithUUID(uuid); }));
    // An alert that could not be presented is still owned here and has to be deleted.
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(alert, true))
        delete alert;
}
