#pragma once

#include "browser/KDCommand.h"

#include <memory>

// "Download All": downloads every listed record of the tapped row's kind into
// one folder named `folderName`. For now it carries its name, type and folder
// name; queuing comes with the downloader.
class KDDownloadAllCommand : public KDCommand {
public:
    KDDownloadAllCommand(); // type 4, "Download All"

    static std::shared_ptr<KDDownloadAllCommand> commandWithFolderName(const QString& folderName);

    QString folderName() const { return m_folderName; }

private:
    QString m_folderName;
};
