/*
 * Ties a settings switch to the automatic subtitles setting, reading it afresh at each query.
 */
#include "player/video/KDVideoSubtitlesAutoEnableSwitchCommand.h"

#include "player/video/KNVideoPlayerSettings.h"

KDVideoSubtitlesAutoEnableSwitchCommand::KDVideoSubtitlesAutoEnableSwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDVideoSubtitlesAutoEnableSwitchCommand::switchValue()
{
    return KNVideoPlayerSettings::subtitlesAutoEnable();
}

void KDVideoSubtitlesAutoEnableSwitchCommand::setSwitchValue(bool value)
{
    // Stored before the notification, so that rebuilt rows depend on the new value.
    KNVideoPlayerSettings::setSubtitlesAutoEnable(value);
    postReloadNotification();
}
