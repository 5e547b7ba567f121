/*
 * Ties a row's "Open" to the listing of one Dropbox folder: the factory stores the account and
 * path, and each opening builds a new loader from them.
 */
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "sources/cloud/dropbox/KDBrowseDropboxLoader.h"

KDBrowseDropboxCommand::KDBrowseDropboxCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDBrowseDropboxCommand> KDBrowseDropboxCommand::commandWithTokenUid(const QString& tokenUid,
                                                                                  const QString& folder)
{
    auto command = KDCommand::command<KDBrowseDropboxCommand>();
    command->m_tokenUid = tokenUid;
    // Keeps folder() non-null for commands made here: a null path becomes "", the root.
    command->m_folder = folder.isNull() ? QStringLiteral("") : folder;
    return command;
}

QWidget* KDBrowseDropboxCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_server"), QStringLiteral("dropbox"));
    // A loader lists only once, so a second opening can't reuse the first one's.
    return new KDPlainCollectionViewHolder(frame, KDBrowseDropboxLoader::loaderWithTokenUid(m_tokenUid, m_folder));
}
