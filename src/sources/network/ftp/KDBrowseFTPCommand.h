#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// Opens a folder of a manual FTP server as a list in the next column.
class KDBrowseFTPCommand : public KDCommand {
public:
    KDBrowseFTPCommand(); // type 0, "Open"

    // `folder`: the path below the server's address without leading or
    // trailing "/"; null for the server's top folder.
    static std::shared_ptr<KDBrowseFTPCommand> commandWithServerUuid(const QString& serverUuid, const QString& folder);

    QString serverUuid() const { return m_serverUuid; }
    QString folder() const { return m_folder; }

    // A KDPlainCollectionViewHolder over a new KDBrowseFTPLoader; logs
    // "browse_server" / "ftp" first.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    QString m_serverUuid;
    QString m_folder;
};
