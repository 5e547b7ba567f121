/*
 * Opens the server form on an existing server, wrapped in a navigation controller that is
 * presented as a popover. The command keeps only a UUID and fetches the server from the shared
 * list at each run, so the form starts from what the list holds at that moment.
 */
#include "sources/network/KDEditManualServerCommand.h"

#include "access/KDCustomServersList.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "sources/network/KDAddSMBFTPServerViewController.h"

#include <QWidget>

KDEditManualServerCommand::KDEditManualServerCommand()
{
    setType(KDCommandTypeExecuteWithView);
    setName(foundation::localized("Edit"));
}

std::shared_ptr<KDEditManualServerCommand> KDEditManualServerCommand::commandWithUUID(const QString& uuid)
{
    auto command = std::make_shared<KDEditManualServerCommand>();
    command->m_serverUUID = uuid;
    return command;
}

void KDEditManualServerCommand::executeWithMedia(const KDMediaInfoPtr&, QWidget* popoverView)
{
    // A server deleted meanwhile would open an empty add screen that saves a
    // new server: nothing opens instead.
    const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(m_serverUUID);
    ui::ViewController* top = KNUtils::topViewController();
    if (!server || !top)
        return;
    auto* editor = new KDAddSMBFTPServerViewController;
    // The server has to be set before presentation, since the form expects it before its view
    // loads.
    editor->setServer(server);
    editor->setPreferredContentSize(QSizeF(340, 450));
    auto* navigation = new ui::NavigationController(editor);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    // Without a view the popover is presented with no anchor set here. The rectangle is in the
    // view's own coordinates, so it covers the whole row.
    if (popoverView) {
        navigation->popoverPresentationController()->setSourceView(popoverView);
        navigation->popoverPresentationController()->setSourceRect(QRectF(popoverView->rect()));
    }
    // A navigation controller that was not presented is still owned here.
    if (!top->presentViewController(navigation, true))
        delete navigation;
}
