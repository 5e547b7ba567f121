#include "viewer/KDImagePlayerCommand.h"

#include "platform/foundation/Localization.h"

KDImagePlayerCommand::KDImagePlayerCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Play"));
}

void KDImagePlayerCommand::playImagesInPlaceWithUrls(const QList<QUrl>&)
{
}
