/*
 * Runs the gallery picker from the navigation controller that holds the settings screen.
 */
#include "settings/KDPickBackgroundFromGallerySettingsCommand.h"

#include "platform/ui/NavigationController.h"
#include "settings/KDPickBackgroundFromGallery.h"
#include "settings/KDSettingsScreenSupport.h"

KDPickBackgroundFromGallerySettingsCommand::KDPickBackgroundFromGallerySettingsCommand()
    : KDSettingsCommand(Type::Execute)
{
}

KDPickBackgroundFromGallerySettingsCommand::~KDPickBackgroundFromGallerySettingsCommand() = default;

void KDPickBackgroundFromGallerySettingsCommand::execute(ui::ViewController* screen)
{
    // Replaces the picker of an earlier run, and does so before the navigation check, so picker()
    // is non-null even when nothing was shown.
    m_picker = std::make_unique<KDPickBackgroundFromGallery>();
    ui::NavigationController* navigation = KDSettingsScreens::navigationController(screen);
    if (!navigation)
        return;
    m_picker->present(navigation);
}
