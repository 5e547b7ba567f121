/*
 * Backs a settings switch with the autoplay flag of the shared video player settings; each read
 * asks those settings again, since nothing is cached here.
 */
#include "player/video/KDNextVideoAutoplaySwitchCommand.h"

#include "player/video/KDVideoPlayerSettings.h"

KDNextVideoAutoplaySwitchCommand::KDNextVideoAutoplaySwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDNextVideoAutoplaySwitchCommand::switchValue()
{
    return KDVideoPlayerSettings::shared().autoplayNext();
}

void KDNextVideoAutoplaySwitchCommand::setSwitchValue(bool value)
{
    KDVideoPlayerSettings::shared().setAutoplayNext(value);
}
