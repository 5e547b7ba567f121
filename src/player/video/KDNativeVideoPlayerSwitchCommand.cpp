/*
 * Connects a settings switch row to the shared video player settings: reads and writes go straight
 * through, so the command keeps no copy of its own.
 */
#include "player/video/KDNativeVideoPlayerSwitchCommand.h"

#include "player/video/KDVideoPlayerSettings.h"

KDNativeVideoPlayerSwitchCommand::KDNativeVideoPlayerSwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDNativeVideoPlayerSwitchCommand::switchValue()
{
    return KDVideoPlayerSettings::shared().nativePlayer();
}

void KDNativeVideoPlayerSwitchCommand::setSwitchValue(bool value)
{
    KDVideoPlayerSettings::shared().setNativePlayer(value);
}
