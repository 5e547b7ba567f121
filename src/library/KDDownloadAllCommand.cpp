#include "library/KDDownloadAllCommand.h"

#include "platform/foundation/Localization.h"

KDDownloadAllCommand::KDDownloadAllCommand()
{
    setType(KDCommandTypeExecuteWithList);
    setName(foundation::localized("Download All"));
}

std::shared_ptr<KDDownloadAllCommand> KDDownloadAllCommand::commandWithFolderName(const QString& folderName)
{
    auto command = std::make_shared<KDDownloadAllCommand>();
    command->m_folderName = folderName;
    return command;
}
