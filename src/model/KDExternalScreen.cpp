/*
 * Gives out the external screen only while the user's setting allows it.
 */
#include "model/KDExternalScreen.h"

#include "model/KDModelPreferences.h"
#include "platform/ui/Screens.h"

QScreen* KDExternalScreen::screen()
{
    if (!KDModelPreferences::useSecondScreen())
        return nullptr;
    return ui::Screens::externalScreen();
}
