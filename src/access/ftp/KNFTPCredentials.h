#pragma once
#include <QString>
#include <QUrl>

// The login for one FTP server, held in memory only: taken from a manual
// server (user from its record, password from the keychain layer) when a
// transfer is set up, and given to the transfer as login options, never as
// part of an address, a stored string or a log line. A null user logs in
// anonymously.
struct KNFTPCredentials {
    QString user;
    QString password;

    bool isAnonymous() const { return user.isEmpty(); }

    // The login of the manual server with `uuid`; anonymous when there is no
    // such server. Main thread (the servers store lives there).
    static KNFTPCredentials forServer(const QString& uuid);
    // The login for an ftp address: the server noted for the address's host
    // and port (see noteServerForAddress), else the first manual FTP server
    // whose host field names that host and port; anonymous when none does.
    // Main thread.
    static KNFTPCredentials forAddress(const QUrl& address);
    // Remembers that addresses of `address`'s host and port belong to the
    // manual server `uuid` (only the uuid is kept). Main thread.
    static void noteServerForAddress(const QUrl& address, const QString& uuid);
};
