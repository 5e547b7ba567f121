#pragma once

#include "browser/KDCommand.h"

#include <QString>
#include <QUrl>

#include <memory>

// Opens an SMB folder (or a host's share list) as a list in the next column.
// The address carries no credentials: they travel beside it, in memory.
// Location 300 for a discovered host (server id: the host), 301 for a manual
// server (server id: its uuid).
class KDBrowseSMBCommand : public KDCommand {
public:
    KDBrowseSMBCommand(); // type 0, "Open"

    // A discovered host, `folder` below it (null: the share list).
    static std::shared_ptr<KDBrowseSMBCommand> commandWithHost(const QString& host, const QString& folder,
                                                               const QString& user, const QString& password);
    // A manual server looked up by uuid (its host field may carry a port and
    // a share: "127.0.0.1:4455/public"); null when no address can be formed.
    static std::shared_ptr<KDBrowseSMBCommand> commandWithServerUuid(const QString& uuid, const QString& folder);
    static std::shared_ptr<KDBrowseSMBCommand> commandWithUrl(const QUrl& url, const QString& user,
                                                              const QString& password, qint32 location,
                                                              const QString& serverId,
                                                              qint64 numberOfPathComponentsInHost);

    QUrl url() const { return m_url; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    qint32 location() const { return m_location; }
    QString serverId() const { return m_serverId; }
    qint64 numberOfPathComponentsInHost() const { return m_numberOfPathComponentsInHost; }

    // A KDPlainCollectionViewHolder over a new KDBrowseSMBLoader; logs
    // "browse_server" / "smb" first.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    QUrl m_url;
    QString m_user;
    QString m_password;
    qint32 m_location = 0;
    QString m_serverId;
    qint64 m_numberOfPathComponentsInHost = 0;
};
