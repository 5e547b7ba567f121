#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

class KDFileDownload;

// "Download": the extra command of a playable row that queues a file
// download of its record and opens the downloads screen. Records whose name
// and extension cannot be told (a DLNA item whose MIME type is not video,
// audio or image; an unknown location) are not downloaded.
class KDDownloadCommand : public KDCommand {
public:
    KDDownloadCommand(); // type 2, "Download"

    // The shared instance rows carry.
    static std::shared_ptr<KDDownloadCommand> command();

    void executeWithMedia(const KDMediaInfoPtr& media) override;

    // The file record for `media`, or nullptr when it has no name and
    // extension (by its location: the MIME type's extension and the file
    // name for 0, 100, 101, 200; the file name's extension and the rest for
    // 300, 301, 400, 500, 600, 700).
    static std::shared_ptr<KDFileDownload> fileDownloadForMedia(const KDMediaInfoPtr& media);
};
