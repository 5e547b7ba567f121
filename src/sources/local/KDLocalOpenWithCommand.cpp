#include "sources/local/KDLocalOpenWithCommand.h"

#include "platform/foundation/Localization.h"

KDLocalOpenWithCommand::KDLocalOpenWithCommand()
{
    setType(KDCommandTypeExecuteWithView);
    setName(foundation::localized("Open with..."));
}
