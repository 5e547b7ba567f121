/*
 * Applies an icon name and then tells the open settings screens to reload.
 */
#include "settings/KDSetAppIconSettingsCommand.h"

#include "platform/app/AlternateIcons.h"

KDSetAppIconSettingsCommand::KDSetAppIconSettingsCommand(const QString& iconName)
    : KDSettingsCommand(Type::Execute)
    , m_iconName(iconName)
{
}

void KDSetAppIconSettingsCommand::execute(ui::ViewController*)
{
    app::AlternateIcons::setAlternateIconName(m_iconName);
    // Posted after the change, so that rebuilt sections can reflect it.
    postReloadNotification();
}
