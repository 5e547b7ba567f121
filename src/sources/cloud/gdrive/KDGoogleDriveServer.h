#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QString>

#include <memory>

// One linked Google Drive account. Its serverId (a UUID text made when the
// account is added) is the key of the account everywhere: the serverID of its
// media records, the host of its URL strings, the keychain item of its
// authorization, the value of the removal notification.
//
// Archived with the keys "id" (required), "name", "details" and
// "serverDescription". The authorization (the OAuth state with its tokens, as
// the OAuth client writes it) is never archived: encoding a record saves it to
// the keychain item keychainAccount(serverId), and decoding reads it back from
// there; a record whose authorization is not in the keychain does not decode.
// When the keychain cannot be read at all (locked, no answer), the record
// decodes without its authorization and with isAuthorizationUnavailable() set,
// so that the account is kept for a later start.
class KDGoogleDriveServer : public foundation::Coding {
public:
    KDGoogleDriveServer(const QString& serverId, const QString& authorization);

    static QString keychainService();                          // "Vantroc Google Drive"
    static QString keychainAccount(const QString& serverId);   // "GoogleDrive-" + serverId
    static QString defaultName();                              // "Google Drive" (non-breaking space), translated

    QString serverId() const { return m_serverId; }
    // The OAuth client's authorization, a secret: never log it.
    QString authorization() const { return m_authorization; }
    void setAuthorization(const QString& v) { m_authorization = v; }
    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString details() const { return m_details; }
    void setDetails(const QString& v) { m_details = v; }
    QString serverDescription() const { return m_serverDescription; }
    // A changed description is announced with
    // "googleDriveServerInfoUpdatedNotification" and the manager's list is
    // saved; the same text again does nothing.
    void setServerDescription(const QString& v);

    // Whether the keychain could not be read when this record was decoded.
    bool isAuthorizationUnavailable() const { return m_authorizationUnavailable; }

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    // nullptr when "id" is missing or no authorization is stored.
    static std::shared_ptr<KDGoogleDriveServer> initWithCoder(foundation::KeyedUnarchiver& coder);
    static void registerArchiveClass();

private:
    QString m_serverId;
    QString m_authorization;
    QString m_name;
    QString m_details;
    QString m_serverDescription;
    bool m_authorizationUnavailable = false;
};

using KDGoogleDriveServerPtr = std::shared_ptr<KDGoogleDriveServer>;
