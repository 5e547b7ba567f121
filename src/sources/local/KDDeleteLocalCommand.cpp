#include "sources/local/KDDeleteLocalCommand.h"

#include "platform/foundation/Localization.h"

KDDeleteLocalCommand::KDDeleteLocalCommand()
{
    setType(KDCommandTypeExecute);
    setIsDelete(true);
    setName(foundation::localized("Delete"));
}

std::shared_ptr<KDDeleteLocalCommand> KDDeleteLocalCommand::commandWithFolder(const QString& folder)
{
    auto command = std::make_shared<KDDeleteLocalCommand>();
    command->setFolder(folder);
    return command;
}
