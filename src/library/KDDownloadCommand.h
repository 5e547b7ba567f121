#pragma once

#include "browser/KDCommand.h"

#include <memory>

// "Download": the extra command of a playable row that downloads its record.
// For now it carries its name and type; queuing the download and showing the
// downloads screen come with the downloader.
class KDDownloadCommand : public KDCommand {
public:
    KDDownloadCommand(); // type 2, "Download"

    // The shared instance rows carry.
    static std::shared_ptr<KDDownloadCommand> command();
};
