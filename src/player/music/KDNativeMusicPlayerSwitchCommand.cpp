/*
 * Passes a settings switch straight through to the nativePlayer setting and keeps no copy, so the
 * value shown is the one KDMusicPlayerSettings holds when asked.
 */
#include "player/music/KDNativeMusicPlayerSwitchCommand.h"

#include "player/music/KDMusicPlayerSettings.h"

KDNativeMusicPlayerSwitchCommand::KDNativeMusicPlayerSwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDNativeMusicPlayerSwitchCommand::switchValue()
{
    return KDMusicPlayerSettings::shared().nativePlayer();
}

void KDNativeMusicPlayerSwitchCommand::setSwitchValue(bool value)
{
    KDMusicPlayerSettings::shared().setNativePlayer(value);
}
