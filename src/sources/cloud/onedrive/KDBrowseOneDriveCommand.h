#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// Opens the root or a folder of a OneDrive account (in the account's own
// drive, or in another drive for a shared folder) as a list in the next column.
class KDBrowseOneDriveCommand : public KDCommand {
public:
    KDBrowseOneDriveCommand(); // type 0, "Open"

    // `remoteDriveId` and `folderId` may be null (own drive, root); a null
    // `folderName` is "OneDrive" (translated).
    static std::shared_ptr<KDBrowseOneDriveCommand> initWithServerId(const QString& serverId,
                                                                     const QString& remoteDriveId = QString(),
                                                                     const QString& folderId = QString(),
                                                                     const QString& folderName = QString());

    QString serverId() const { return m_serverId; }
    QString remoteDriveId() const { return m_remoteDriveId; }
    QString folderId() const { return m_folderId; }
    QString folderName() const { return m_folderName; }

    // A KDPlainCollectionViewHolder over a new KDBrowseOneDriveLoader; logs
    // "browse_server" / "one_drive" first.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    QString m_serverId;
    QString m_remoteDriveId;
    QString m_folderId;
    QString m_folderName;
};
