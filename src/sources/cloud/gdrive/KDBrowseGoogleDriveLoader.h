#pragma once

#include "access/cloud/gdrive/KDGoogleDriveServer.h"
#include "browser/KDPlainLoader.h"

#include <QString>

#include <memory>

// The rows of one folder of a linked Google Drive account, page by page as
// Drive answers (folders first, then by name; trashed files never listed).
// Folders open the next column; videos, music and pictures play (videos and
// pictures with Drive's thumbnail as cover when the file has one); every
// other file is an inert row. Subtitle files are matched to the folder's
// videos after the last page. No such account, or a failed page, ends in the
// error state without text, the rows of earlier pages staying and no
// subtitles attached. A retry hands the list to a fresh loader, so no row is
// listed twice. Main thread.
class KDBrowseGoogleDriveLoader : public KDPlainLoader {
public:
    static std::shared_ptr<KDBrowseGoogleDriveLoader> loaderWithServerId(const QString& serverId,
                                                                         const QString& folderId,
                                                                         const QString& folderName);

    QString serverId() const { return m_serverId; }
    QString folderId() const { return m_folderId; }
    QString folderName() const { return m_folderName; }
    KDGoogleDriveServerPtr server() const { return m_server; }

    void start() override;
    void errorAction() override;

private:
    void requestPage(const QString& pageToken);
    void handlePage(const std::optional<cloud::DriveFileList>& list);
    void attachSubtitles();

    QString m_serverId;
    QString m_folderId;
    QString m_folderName;
    KDGoogleDriveServerPtr m_server;
    QList<KDMediaInfoPtr> m_videos;
    QList<KDMediaInfoPtr> m_subtitles;
    bool m_started = false;
};
