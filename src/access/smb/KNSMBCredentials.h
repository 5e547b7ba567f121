#pragma once

#include <QString>
#include <QUrl>

// The log-on for one SMB server, held in memory only: given to the SMB access
// as the address it opens, never to the media engine, a stored string or a
// log line. An empty user logs on as a guest.
struct KNSMBCredentials {
    QString user;
    QString password;

    bool isAnonymous() const { return user.isEmpty(); }

    // The manual server `uuid`'s user and password; anonymous when there is
    // no such server. Main thread.
    static KNSMBCredentials forServer(const QString& uuid);
    // The credentials remembered for a discovered host in the keychain layer
    // (KNSMBLoginStore::userForHost / passwordForHost). Main thread.
    static KNSMBCredentials forHost(const QString& host);
    // The log-on for an smb address: the credentials last noted for its host
    // and port, else the first manual SMB server whose host field names that
    // host and port, else those remembered for the host; anonymous when none.
    // Main thread.
    static KNSMBCredentials forAddress(const QUrl& address);
    // Notes the log-on that listed or opened addresses of `address`'s host and
    // port, so that playing them later logs on the same way (in memory only).
    // Main thread.
    static void noteForAddress(const QUrl& address, const KNSMBCredentials& credentials);
    // Tests: forgets every noted log-on.
    static void resetNoted();

    // `address` with these credentials in its user information: only ever
    // handed to the SMB access (KNSMB, smb::makeTarget), which takes them out
    // again for the log-on. Never store or log the result.
    QUrl accessAddress(const QUrl& address) const;
};
