#include "model/KDExternalScreen.h"

#include "platform/ui/Screens.h"
#include "settings/KDGeneralSettings.h"

QScreen* KDExternalScreen::screen()
{
    if (!KDGeneralSettings::shared().useSecondScreen())
        return nullptr;
    return ui::Screens::externalScreen();
}
