#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// Opens a folder of a linked Dropbox account as a list in the next column.
class KDBrowseDropboxCommand : public KDCommand {
public:
    KDBrowseDropboxCommand(); // type 0, "Open"

    // `folder`: the Dropbox path of the folder; null or "" for the root.
    static std::shared_ptr<KDBrowseDropboxCommand> commandWithTokenUid(const QString& tokenUid, const QString& folder);

    QString tokenUid() const { return m_tokenUid; }
    QString folder() const { return m_folder; }

    // A KDPlainCollectionViewHolder over a new KDBrowseDropboxLoader; logs
    // "browse_server" / "dropbox" first.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    QString m_tokenUid;
    QString m_folder;
};
