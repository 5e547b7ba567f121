#include "sources/local/KDiPhotosVideosCommand.h"

#include "platform/foundation/Localization.h"

KDiPhotosVideosCommand::KDiPhotosVideosCommand()
{
    setType(KDCommandTypeOpen);
}
