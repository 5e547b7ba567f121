#include "sources/local/KDiTunesMusicCommand.h"

#include "platform/foundation/Localization.h"

KDiTunesMusicCommand::KDiTunesMusicCommand()
{
    setType(KDCommandTypeOpen);
}
