#include "sources/local/KDiTunesVideosCommand.h"

#include "platform/foundation/Localization.h"

KDiTunesVideosCommand::KDiTunesVideosCommand()
{
    setType(KDCommandTypeOpen);
}
