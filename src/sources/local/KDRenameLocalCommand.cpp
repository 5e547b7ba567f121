#include "sources/local/KDRenameLocalCommand.h"

#include "platform/foundation/Localization.h"

KDRenameLocalCommand::KDRenameLocalCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Rename"));
}

std::shared_ptr<KDRenameLocalCommand> KDRenameLocalCommand::commandWithFolder(const QString& folder)
{
    auto command = std::make_shared<KDRenameLocalCommand>();
    command->setFolder(folder);
    return command;
}
