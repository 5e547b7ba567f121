#include "player/music/KDMusicPlayerUtils.h"

#include "model/KNUtils.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QCoreApplication>

KDMusicPlayerUtils& KDMusicPlayerUtils::shared()
{
    static KDMusicPlayerUtils instance;
    return instance;
}

void KDMusicPlayerUtils::showMusicPlayer()
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top)
        return;
    auto* screen = new ui::ViewController;
    screen->setTitle(QCoreApplication::translate("KDMusicPlayerUtils", "Music Player"));
    auto* navigation = new ui::NavigationController(screen);
    // Centred over the window; a click outside closes it.
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    if (!top->presentViewController(navigation, true))
        delete navigation;
}

void KDMusicPlayerUtils::stopAllMusicPlayers()
{
}
