/*
 * Carries a server UUID and folder until the command is run, then builds a list view over a loader
 * for that folder.
 */
#include "sources/network/ftp/KDBrowseFTPCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "sources/network/ftp/KDBrowseFTPLoader.h"

KDBrowseFTPCommand::KDBrowseFTPCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDBrowseFTPCommand> KDBrowseFTPCommand::commandWithServerUuid(const QString& serverUuid,
                                                                            const QString& folder)
{
    // The command is created without its target, so both fields must be set before it is handed
    // out.
    auto command = KDCommand::command<KDBrowseFTPCommand>();
    command->m_serverUuid = serverUuid;
    command->m_folder = folder;
    return command;
}

QWidget* KDBrowseFTPCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_server"), QStringLiteral("ftp"));
    return new KDPlainCollectionViewHolder(frame, KDBrowseFTPLoader::loaderWithServerUuid(m_serverUuid, m_folder));
}
