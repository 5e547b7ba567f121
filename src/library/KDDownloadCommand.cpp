#include "library/KDDownloadCommand.h"

#include "platform/foundation/Localization.h"

KDDownloadCommand::KDDownloadCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Download"));
}

std::shared_ptr<KDDownloadCommand> KDDownloadCommand::command()
{
    static const std::shared_ptr<KDDownloadCommand> shared = std::make_shared<KDDownloadCommand>();
    return shared;
}
