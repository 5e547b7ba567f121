/*
 * Walks up from a screen through its parents and dismisses the first navigation controller it
 * meets, then stops.
 */
#include "access/cloud/CloudSettingsStack.h"

#include "platform/ui/NavigationController.h"

void dismissSettingsStackOf(ui::ViewController* screen)
{
    for (ui::ViewController* p = screen; p; p = p->parentViewController()) {
        if (auto* navigation = qobject_cast<ui::NavigationController*>(p)) {
            navigation->dismissViewControllerAnimated(true);
            return;
        }
    }
}
