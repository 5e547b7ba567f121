#pragma once

#include "browser/KDCommand.h"

#include <memory>

// "Download All": downloads every listed record of the tapped row's kind
// that has a name and extension into one new folder named `folderName`, then
// opens the downloads screen. Without a folder name, or when no record
// qualifies, nothing is queued.
class KDDownloadAllCommand : public KDCommand {
public:
    KDDownloadAllCommand(); // type 4, "Download All"

    static std::shared_ptr<KDDownloadAllCommand> commandWithFolderName(const QString& folderName);

    QString folderName() const { return m_folderName; }

    void executeWithArray(const QList<KDMediaInfoPtr>& array) override;

private:
    QString m_folderName;
};
