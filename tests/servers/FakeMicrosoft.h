#pragma once

#include "servers/FakeHttpsService.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The Microsoft identity platform (v2.0) and Microsoft Graph endpoints that
// OneDrive uses, from their public descriptions, over HTTPS on loopback:
//
//   /common/oauth2/v2.0/authorize  302 with a code and the state; needs the
//                                  client id, S256 challenge, a nonce,
//                                  prompt=login (unless told
//                                  otherwise) and offline_access
//   /common/oauth2/v2.0/token      code and refresh grants; every refresh
//                                  rotates the refresh token (the old one
//                                  stops working); the code grant carries an
//                                  ID token (issuer baseUrl()/<tid>/v2.0,
//                                  audience the client, oid, tid, nonce,
//                                  preferred_username)
//   /v1.0/me                       the user
//   /v1.0/me/drive/root/children, /v1.0/me/drive/items/<id>/children,
//   /v1.0/drives/<drive>/items/<id>/children
//                                  in pages of pageSize() linked by
//                                  "@odata.nextLink"
//   /v1.0/.../items/<id>           the item, with "@microsoft.graph.downloadUrl"
//                                  (a plain-http loopback link) for files
//   /v1.0/.../items/<id>/thumbnails  value[0].medium.url
// Graph requests need a live access token (401 otherwise).
class FakeMicrosoft {
public:
    struct Item {
        QString id;
        QString name;
        bool folder = false;
        QString localFile = {}; // served by download links (optional)
        qint64 size = 0;
        QString mimeType = {};
        std::optional<qint64> audioDurationMs = {}; // an audio facet with this duration
        QString audioTitle = {};
        // A folder shared with the user: its remote item and drive.
        QString remoteId = {};
        QString remoteDriveId = {};
    };

    FakeMicrosoft();
    ~FakeMicrosoft();
    bool start();
    QUrl baseUrl() const;       // the Graph host and the authority's host
    QUrl authorityUrl() const;  // baseUrl() + "/common"

    void setClientId(const QString& clientId);
    // Whether authorize insists on prompt=login (default true).
    void setRequirePromptLogin(bool require);
    // The signed-in user: oid, tid, preferred_username and the Graph user.
    void setUser(const QString& oid, const QString& tid, const QString& username, const QString& displayName,
                 const std::optional<QString>& mail);
    // `folder` is "root" or a folder id; `drive` empty for the user's own drive.
    void addItem(const QString& folder, const Item& item, const QString& drive = QString());
    void setPageSize(int size);
    void setAccessTokenLifetime(int seconds);
    // Every next link of the listing points at this address instead.
    void setNextLinkOverride(const QString& link);
    void expireAccessTokens();
    // The next `count` requests to `path` get `status` with `body`.
    void failNext(const QString& path, int status, const QByteArray& body, int count = 1,
                  const QByteArray& retryAfter = QByteArray());
    // Listing pages after the first wait until release() (for tests that act
    // during a listing).
    void holdLaterPages(bool hold);
    int heldPages() const;
    void releaseHeldPages();

    int requestCount(const QString& path) const;
    QList<QByteArray> requestTargets() const;
    QList<QByteArray> secrets() const;
    int refreshCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
