#include "library/KDDownloadCommand.h"

#include "access/dlna/KNContentAnalyzer.h"
#include "library/KDDownloader.h"
#include "library/KDDownloadsScreenHook.h"
#include "library/KDFileDownload.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/Localization.h"

#include <QFileInfo>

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

std::shared_ptr<KDFileDownload> KDDownloadCommand::fileDownloadForMedia(const KDMediaInfoPtr& media)
{
    if (!media)
        return nullptr;
    QString name;
    QString extension;
    switch (media->location()) {
    case KDMediaLocationUnset:
    case KDMediaLocationDocuments:
    case KDMediaLocationLibrary:
    case KDMediaLocationDLNA:
        extension = KNContentAnalyzer::extensionFromMime(media->mime());
        name = media->filename();
        break;
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
    case KDMediaLocationDropbox:
    case KDMediaLocationGoogleDrive:
    case KDMediaLocationOneDrive: {
        const QString filename = media->filename();
        const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            extension = filename.mid(dot + 1);
            name = filename.left(dot);
        }
        break;
    }
    default:
        return nullptr;
    }
    if (name.isEmpty() || extension.isEmpty())
        return nullptr;
    return KDFileDownload::fileDownloadWithURL(media->url(), name, extension, media->subtitles());
}

void KDDownloadCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    const std::shared_ptr<KDFileDownload> download = fileDownloadForMedia(media);
    if (!download)
        return;
    KDDownloader::shared().addDownload(download);
    KDDownloadsScreenHook::open();
}
