#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// Opens a folder of a linked Google Drive account as a list in the next column.
class KDBrowseGoogleDriveCommand : public KDCommand {
public:
    KDBrowseGoogleDriveCommand(); // type 0, "Open"

    // A null or empty folder id is "root" (the Drive's root); a null folder
    // name is "Google Drive".
    static std::shared_ptr<KDBrowseGoogleDriveCommand> commandWithServerId(const QString& serverId,
                                                                           const QString& folderId = QString(),
                                                                           const QString& folderName = QString());

    QString serverId() const { return m_serverId; }
    QString folderId() const { return m_folderId; }
    QString folderName() const { return m_folderName; }

    // A KDPlainCollectionViewHolder over a new KDBrowseGoogleDriveLoader;
    // logs "browse_server" / "goole_drive" first.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    QString m_serverId;
    QString m_folderId;
    QString m_folderName;
};
