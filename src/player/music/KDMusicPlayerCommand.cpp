#include "player/music/KDMusicPlayerCommand.h"

#include "platform/foundation/Localization.h"

KDMusicPlayerCommand::KDMusicPlayerCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Play"));
}

std::shared_ptr<KDMusicPlayerCommand> KDMusicPlayerCommand::playOneCommand()
{
    auto command = std::make_shared<KDMusicPlayerCommand>();
    command->setPlayOne(true);
    command->setName(foundation::localized("Play Selected Item"));
    return command;
}

void KDMusicPlayerCommand::playMusicInPlaceWithUrls(const QList<QUrl>&)
{
}
