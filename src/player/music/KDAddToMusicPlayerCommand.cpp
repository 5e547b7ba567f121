#include "player/music/KDAddToMusicPlayerCommand.h"

#include "platform/foundation/Localization.h"

KDAddToMusicPlayerCommand::KDAddToMusicPlayerCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Add All To Playback Queue"));
}

std::shared_ptr<KDAddToMusicPlayerCommand> KDAddToMusicPlayerCommand::addOneCommand()
{
    auto command = std::make_shared<KDAddToMusicPlayerCommand>();
    command->setAddOne(true);
    command->setName(foundation::localized("Add To Playback Queue"));
    return command;
}
