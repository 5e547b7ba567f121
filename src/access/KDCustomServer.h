#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QMetaType>
#include <QString>

#include <memory>

// Server kinds of KDCustomServer::type().
enum KDCustomServerType : qint32 {
    KDCustomServerTypeSMB = 100,
    KDCustomServerTypeFTP = 200,
};

// One SMB or FTP server entered by hand. Stored as a keyed archive with the
// keys "uuid", "type", "host", "name" and "user". The password is kept in the
// keychain under the server's uuid (see KDCustomServersList), never in the
// archive; archives of older builds that still carry "password" are read.
class KDCustomServer : public foundation::Coding {
public:
    KDCustomServer() = default;

    QString uuid() const { return m_uuid; }
    void setUuid(const QString& v) { m_uuid = v; }
    qint32 type() const { return m_type; }
    void setType(qint32 v) { m_type = v; }
    // The host text after KDCustomServersList::fixHostString(): may carry
    // ":port" and, after the first "/", a path prefix.
    QString host() const { return m_host; }
    void setHost(const QString& v) { m_host = v; }
    // The user's description; may be empty.
    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    // Null when the user typed none.
    QString user() const { return m_user; }
    void setUser(const QString& v) { m_user = v; }
    // Null when the user name or the password is empty.
    QString password() const { return m_password; }
    void setPassword(const QString& v);

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static std::shared_ptr<KDCustomServer> initWithCoder(foundation::KeyedUnarchiver& coder);
    // Makes the unarchiver know "KDCustomServer"; safe to call repeatedly.
    static void registerArchiveClass();

    // Bookkeeping of the store: whether password() still has to be written to
    // (or removed from) the keychain.
    bool passwordNeedsStoring() const { return m_passwordNeedsStoring; }
    void setPasswordNeedsStoring(bool v) { m_passwordNeedsStoring = v; }
    // Whether the password came from an archive of an older build. Such a
    // password stays in the archive until the keychain has taken it, so that a
    // keychain failure never loses it.
    bool hasLegacyArchivedPassword() const { return m_legacyArchivedPassword; }
    void setLegacyArchivedPassword(bool v) { m_legacyArchivedPassword = v; }
    // Whether the keychain could not be read when the server was loaded: the
    // keychain may still hold a password that password() does not show.
    bool isPasswordUnreadable() const { return m_passwordUnreadable; }
    void setPasswordUnreadable(bool v) { m_passwordUnreadable = v; }

private:
    QString m_uuid;
    qint32 m_type = 0;
    QString m_host;
    QString m_name;
    QString m_user;
    QString m_password;
    bool m_passwordNeedsStoring = false;
    bool m_legacyArchivedPassword = false;
    bool m_passwordUnreadable = false;
};

using KDCustomServerPtr = std::shared_ptr<KDCustomServer>;

Q_DECLARE_METATYPE(KDCustomServerPtr)
