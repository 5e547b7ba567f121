#include "sources/network/dlna/KDDiagnosticsCommand.h"

#include "platform/foundation/Localization.h"

KDDiagnosticsCommand::KDDiagnosticsCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Diagnostics"));
}

std::shared_ptr<KDDiagnosticsCommand> KDDiagnosticsCommand::commandWithServerID(const QString& serverID,
                                                                              const QString& objectID)
{
    auto command = std::make_shared<KDDiagnosticsCommand>();
    command->m_serverID = serverID;
    command->m_objectID = objectID;
    return command;
}
