#include "player/music/KDMusicPlayerSettingsCommand.h"

#include "player/music/KDMusicPlayerSettingsViewController.h"

KDMusicPlayerSettingsCommand::KDMusicPlayerSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
    KDMusicPlayerSettingsViewController::registerClass();
}
