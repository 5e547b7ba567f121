#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// The Dropbox endpoints the program uses, from the public API description,
// over HTTPS on loopback (FakeHttpsService: 127.0.0.1, a free port, a thread
// of its own, and a certificate Qt's default TLS configuration trusts, so
// clients verify it as they would the service's).
//
// authorize answers 302 to the redirect with a code and the state (or an
// error); token checks the client id, the redirect and the PKCE verifier and
// hands out short-lived access tokens with a refresh token; the RPC endpoints
// need a live access token (401 "expired_access_token" otherwise). Folders
// are listed in pages of pageSize() entries. Temporary links point at a
// plain-http Range server on loopback, and can be expired on command.
class FakeDropbox {
public:
    struct Entry {
        QString name;          // shown name
        bool folder = false;
        QString localFile;     // file contents served by links (optional)
        qint64 size = 0;       // size reported when no local file
    };

    FakeDropbox();
    ~FakeDropbox();

    bool start();
    // The PEM of the certificate the fake serves (and the tests trust).
    static QByteArray certificatePem();
    // https://127.0.0.1:<port>
    QUrl baseUrl() const;

    // The application key token requests must carry.
    void setAppKey(const QString& key);
    void setAccount(const QString& accountId, const QString& displayName, const QString& email);
    // Adds an entry to the folder `folder` ("" for the root; display case).
    void addEntry(const QString& folder, const Entry& entry);
    void setPageSize(int size);
    // Lifetime of new access tokens, in seconds.
    void setAccessTokenLifetime(int seconds);

    // authorize: answer with this error (and description) instead of a code.
    void setAuthorizeError(const QString& error, const QString& description);
    // authorize: send this state instead of the one asked ("" leaves it out).
    void setAuthorizeStateOverride(const std::optional<QString>& state);
    // Every access token handed out so far stops working (401 expired).
    void expireAccessTokens();
    // Every refresh token stops working (invalid_grant).
    void revokeRefreshTokens();
    // Temporary links handed out so far answer 410.
    void expireLinks();
    // The next `count` requests to `path` get `status` with `body` (and a
    // "Retry-After: <retryAfter>" header when not empty).
    void failNext(const QString& path, int status, const QByteArray& body, int count = 1,
                  const QByteArray& retryAfter = QByteArray());
    // Every page of list_folder/continue gives this same cursor.
    void setRepeatCursor(bool repeat);

    // What was seen.
    int requestCount(const QString& path) const;
    QList<QByteArray> headerValues(const QString& path, const QByteArray& header) const;
    QList<QByteArray> bodies(const QString& path) const;
    int revokedCount() const;
    // The paths of all requests, in the order they came.
    QStringList requestPaths() const;
    // The access tokens the token endpoint handed out, in order.
    QList<QByteArray> accessTokensIssued() const;
    // Every token text (access, refresh, code) and verifier it ever saw or
    // made: none of them may appear in files or logs.
    QList<QByteArray> secrets() const;
    int linksHandedOut() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
