#pragma once

#include "access/smb/KNSMBCredentials.h"
#include "model/KNURL.h"

#include <QString>
#include <QUrl>

#include <memory>

// The address of a file or folder on an SMB server: smb://host[:port]/share/...
// The stored string never carries a user or a password: credentials are looked
// up again when a playable address is made, so nothing secret ends up in
// records, archives or logs. An address made with credentials holds them in
// memory, out of its string, and notes them for its server when it is made
// playable, so the engine's reader logs on the same way.
class KNSMBURL : public virtual KNURL {
public:
    // Accepts a well-formed URL string whose scheme is exactly "smb" and which
    // has a host. User information in the string is dropped.
    static std::shared_ptr<KNSMBURL> initWithString(const QString& string);

    // Builds the address from a server's host field (which may carry a port and
    // a path prefix: " 192.168.1.20:4455/Media/ "), a folder and a file.
    // `user` and `password` are kept in memory only.
    static std::shared_ptr<KNSMBURL> initWithHost(const QString& host, const QString& user,
                                                  const QString& password, const QString& folder,
                                                  const QString& file);

    // The given address without credentials; `user` and `password` are kept
    // in memory only (a null user: anonymous).
    static std::shared_ptr<KNSMBURL> initWithUrl(const QUrl& url, const QString& user,
                                                 const QString& password);

    QString string() const override { return m_string; }
    QUrl url() const { return m_url; }

    // Whether the address was made with credentials (possibly none, for a
    // guest log-on), and which.
    bool hasLogin() const { return m_hasLogin; }
    KNSMBCredentials login() const { return m_login; }

    // Completes at once with url() (never with credentials in it). An address
    // made with credentials notes them for its host and port first
    // (KNSMBCredentials::noteForAddress). Main thread.
    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    KNSMBURL(const QString& string, const QUrl& url);
    void setLogin(const QString& user, const QString& password);

private:
    QString m_string;
    QUrl m_url;
    bool m_hasLogin = false;
    KNSMBCredentials m_login;
};
