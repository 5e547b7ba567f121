/*
 * Shows the server settings list in a popover above the topmost view controller.
 */
#include "sources/network/KDAddManualServerCommand.h"

#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "sources/network/KDAddServerSettingsViewController.h"

#include <QWidget>

KDAddManualServerCommand::KDAddManualServerCommand()
{
    setType(KDCommandTypeExecuteWithView);
    setName(foundation::localized("Add"));
}

void KDAddManualServerCommand::executeWithMedia(const KDMediaInfoPtr&, QWidget* popoverView)
{
    // Checked before anything is allocated, so leaving early has nothing to release.
    ui::ViewController* top = KNUtils::topViewController();
    if (!top)
        return;
    auto* navigation = new ui::NavigationController(new KDAddServerSettingsViewController);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    if (popoverView) {
        navigation->popoverPresentationController()->setSourceView(popoverView);
        // The rectangle is in the view's own coordinates, so it starts at 0,0 and covers the whole
        // view the popover points at.
        navigation->popoverPresentationController()->setSourceRect(QRectF(popoverView->rect()));
    }
    // If the presentation is refused, nothing else holds the new controller, so it is deleted
    // here.
    if (!top->presentViewController(navigation, true))
        delete navigation;
}
