#pragma once

#include "platform/cloud/GoogleDriveWire.h"
#include "platform/cloud/OAuthWire.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class GoogleDriveClient;
class StoredTokenProvider;
}

// One linked Google Drive account. Its serverId (a UUID text made when the
// account is added) is the key of the account everywhere: the serverID of its
// media records, the host of its URL strings, the keychain item of its
// authorization, the value of the removal notification.
//
// The authorization is a JSON record {"access_token", "refresh_token",
// "expires_at", "email"} (secrets: never logged, never archived). It lives in
// the keychain item keychainAccount(serverId), which is rewritten whenever a
// renewal changes the tokens and whenever the record is archived.
//
// Archived with the keys "id" (required), "name", "details" and
// "serverDescription"; decoding reads the authorization back from the
// keychain, and a record whose authorization is not there does not decode.
// When the keychain cannot be read at all (locked, no answer), the record
// decodes without its authorization and with isAuthorizationUnavailable() set,
// so that the account is kept for a later start. Main thread only.
class KDGoogleDriveServer : public foundation::Coding, public std::enable_shared_from_this<KDGoogleDriveServer> {
public:
    KDGoogleDriveServer(const QString& serverId, const QString& authorization);

    static QString keychainService();                          // "Vantroc Google Drive"
    static QString keychainAccount(const QString& serverId);   // "GoogleDrive-" + serverId
    static QString defaultName();                              // "Google Drive" (non-breaking space), translated

    // The authorization record of `tokens` with `email`.
    static QString authorizationWith(const cloud::OAuthTokens& tokens, const QString& email);

    QString serverId() const { return m_serverId; }
    // The authorization record, a secret: never log it.
    QString authorization() const { return m_authorization; }
    void setAuthorization(const QString& v) { m_authorization = v; }
    // The e-mail of the authorization; null when it has none.
    QString email() const;
    // Writes the authorization to its keychain item; false when refused.
    bool storeAuthorization() const;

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

    // The account's Drive service: every request carries a fresh access
    // token of this authorization.
    std::shared_ptr<cloud::GoogleDriveClient> service();
    // The token provider behind service(): renews an expired access token.
    std::shared_ptr<cloud::StoredTokenProvider> tokenProvider();

    // about(user): on a display name, name = display name and details = the
    // e-mail; `completion(true)`. Otherwise nothing changes and the
    // completion is not called.
    void fetchUserInfo(std::function<void(bool success)> completion);
    // One files.list page of `folderId`'s children (not trashed), folders
    // first then by name.
    using ListCompletion = std::function<void(const std::optional<cloud::DriveFileList>& list)>;
    void listFiles(const QString& folderId, const QString& pageToken, ListCompletion onCompleted);
    // files.get of `fileId` with "thumbnailLink"; a null text when there is none.
    void fetchThumbnailLink(const QString& fileId, std::function<void(const QString& link)> completion);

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
    std::shared_ptr<cloud::StoredTokenProvider> m_tokens;
    std::shared_ptr<cloud::GoogleDriveClient> m_service;
};

using KDGoogleDriveServerPtr = std::shared_ptr<KDGoogleDriveServer>;
