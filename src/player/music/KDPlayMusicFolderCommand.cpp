#include "player/music/KDPlayMusicFolderCommand.h"

#include "platform/foundation/Localization.h"

KDPlayMusicFolderCommand::KDPlayMusicFolderCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Play Folder"));
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::commandWithFolder(const QString& folder)
{
    auto command = std::make_shared<KDPlayMusicFolderCommand>();
    command->setFolder(folder);
    return command;
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::addFolderCommand(const QString& folder)
{
    auto command = commandWithFolder(folder);
    command->setAddFolder(true);
    command->setName(foundation::localized("Add Folder To Playback"));
    return command;
}
