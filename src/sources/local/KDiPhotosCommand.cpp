#include "sources/local/KDiPhotosCommand.h"

#include "platform/foundation/Localization.h"

KDiPhotosCommand::KDiPhotosCommand()
{
    setType(KDCommandTypeOpen);
}

std::shared_ptr<KDiPhotosCommand> KDiPhotosCommand::commandWithAlbumID(const QString& albumID)
{
    auto command = std::make_shared<KDiPhotosCommand>();
    command->setAlbumID(albumID);
    return command;
}
