#pragma once

#include "model/KNURL.h"

#include <QString>
#include <QUrl>

#include <memory>

// The address of a file or folder on an FTP server: ftp://host[:port]/path.
// The stored string never carries a user or a password: the login is taken
// from the manual server (its record and the keychain layer) when a transfer
// is set up, so nothing secret ends up in records, archives or logs.
// Immutable apart from the server reference, which is not part of the string.
class KNFTPURL : public virtual KNURL {
public:
    // Accepts a well-formed URL string whose scheme is exactly "ftp" and which
    // has a host. User information in the string is dropped.
    static std::shared_ptr<KNFTPURL> initWithString(const QString& string);

    // Builds the address from a manual server's host field (which may carry a
    // port, a bracketed IPv6 literal and a path prefix), a folder and a file.
    // `user` and `password` are not part of the address and are not kept.
    // nullptr when no address can be formed, and for a folder or file holding
    // a CR, LF or NUL: such a name would end an FTP command and is never
    // requested.
    static std::shared_ptr<KNFTPURL> initWithHost(const QString& host, const QString& user,
                                                  const QString& password, const QString& folder,
                                                  const QString& file);

    // The addresses of files of one folder, each as initWithHost(host, user,
    // password, folder, file) makes it, with the host field read once.
    class FolderAddresses {
    public:
        FolderAddresses(const QString& host, const QString& folder);
        std::shared_ptr<KNFTPURL> file(const QString& file) const;

    private:
        QUrl m_server; // empty when no address can be formed
        QString m_path;
        // m_server's address when initWithString() reads a path after it
        // as that address's path; empty otherwise.
        QString m_checkedServer;
    };

    QString string() const override { return m_string; }
    QUrl url() const { return m_url; }

    // The uuid of the manual server the address belongs to (in memory only;
    // records rebuilt from their stored string get it from their serverID).
    QString serverID() const { return m_serverID; }
    void setServerID(const QString& uuid) override { m_serverID = uuid; }

    // Completes at once with url() and no token. When the server is known it
    // is noted for the address's host and port, so that the engine's reader
    // logs in as that server's user.
    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    KNFTPURL(const QString& string, const QUrl& url);

private:
    QString m_string;
    QUrl m_url;
    QString m_serverID;
};
