#include "library/KDDownloadAllCommand.h"

#include "library/KDDownloadCommand.h"
#include "library/KDDownloader.h"
#include "library/KDDownloadsScreenHook.h"
#include "library/KDFolderDownload.h"
#include "model/KDMediaInfo.h"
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

void KDDownloadAllCommand::executeWithArray(const QList<KDMediaInfoPtr>& array)
{
    QList<KDFileDownloadPtr> files;
    for (const KDMediaInfoPtr& media : array)
        if (KDFileDownloadPtr file = KDDownloadCommand::fileDownloadForMedia(media))
            files.append(file);
    if (m_folderName.isEmpty() || files.isEmpty())
        return;
    // The kind of the list is the first listed record's, kept or not.
    const qint32 mediaType = array.first() ? array.first()->type() : 0;
    KDDownloader::shared().addDownload(KDFolderDownload::folderDownloadWithName(m_folderName, mediaType, files));
    KDDownloadsScreenHook::open();
}
