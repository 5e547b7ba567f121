#pragma once

#include "servers/FakeHttpsService.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

// Google's sign-in and the Drive API (version 3) endpoints the program uses,
// from their public descriptions, over HTTPS on loopback (FakeHttpsService):
//
//   /o/oauth2/v2/auth      302 to the redirect with a code and the state;
//                          needs the client id, S256 challenge and a nonce
//   /token                 code (client id and secret, redirect, PKCE
//                          verifier) and refresh grants; the code grant's
//                          answer carries an ID token (issuer baseUrl(),
//                          audience the client, the nonce, the e-mail)
//   /drive/v3/about        the user (needs a live access token, as do all below)
//   /drive/v3/files        files.list of "'<id>' in parents and trashed=false"
//                          in pages of pageSize()
//   /drive/v3/files/<id>   files.get (thumbnailLink), or with alt=media the
//                          contents with Range
//   /thumbs/<id>           the thumbnail picture (no token)
// A 401 answers an unknown or expired access token.
class FakeGoogle {
public:
    struct File {
        QString id;
        QString name;
        QString mimeType;        // "application/vnd.google-apps.folder" for folders
        QString localFile = {};  // contents for alt=media (optional)
        bool hasThumbnail = false;
        qint64 size = -1;        // -1: the local file's size (none without a file)
        bool trashed = false;
    };

    FakeGoogle();
    ~FakeGoogle();
    bool start();
    QUrl baseUrl() const;

    void setClient(const QString& clientId, const QString& clientSecret);
    void setUser(const QString& email, const QString& displayName);
    void addFile(const QString& parentId, const File& file);
    void setPageSize(int size);
    void setAccessTokenLifetime(int seconds);
    // authorize: answer with this error instead of a code.
    void setAuthorizeError(const QString& error);
    // token: put this nonce in the ID token instead of the one asked.
    void setIdTokenNonceOverride(const QString& nonce);
    void expireAccessTokens();
    void revokeRefreshTokens();
    // The next `count` requests to `path` get `status` with `body`.
    void failNext(const QString& path, int status, const QByteArray& body, int count = 1,
                  const QByteArray& retryAfter = QByteArray());

    // files.list pages after the first answer 500.
    void failLaterPages(bool fail);

    int requestCount(const QString& path) const;
    // The decoded query items of every request to `path`, in order.
    QList<QUrlQuery> queries(const QString& path) const;
    // Authorization headers of alt=media requests, and their statuses.
    QList<QByteArray> mediaAuthorizations() const;
    QList<int> mediaStatuses() const;
    QList<QByteArray> secrets() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
