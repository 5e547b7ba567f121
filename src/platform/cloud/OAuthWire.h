#pragma once

// What the OAuth 2 and REST layers read from the wire, kept apart from the
// network code so that each reader can be fed any bytes: the answer of an
// authorization page (the redirect's query), the token endpoint's JSON, a
// "Retry-After" header, and JSON made safe for an HTTP header.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace cloud {

// The tokens of one account. `accessToken` and `refreshToken` are secrets.
struct OAuthTokens {
    QString accessToken;
    QString refreshToken;   // empty when the service gave none
    QDateTime expiresAt;    // invalid: no known expiry
    QString accountId;      // the service's account identifier, when it names one
    QString idToken;        // the OpenID Connect ID token of a sign-in, when one came
    bool isValid() const { return !accessToken.isEmpty(); }
};

// An error of the OAuth layer: the service's code ("invalid_grant",
// "access_denied"...) and its description, or ours for transport failures.
struct OAuthError {
    QString code;
    QString description;
};

// The query of an authorization page's redirect. Absent items are null.
struct AuthorizationAnswer {
    QString code;
    QString state;
    QString error;
    QString errorDescription;
};
AuthorizationAnswer parseAuthorizationAnswer(const QUrl& redirect);

// The token endpoint's answer (RFC 6749 5.1 / 5.2) read at `now`. On success
// the tokens (access token present); otherwise `*error` gets the service's
// error, or "invalid_response" for an answer that is not one.
std::optional<OAuthTokens> parseTokenResponse(const QByteArray& json, const QDateTime& now, OAuthError* error);

// A token endpoint's error answer, or an empty code when `json` is none.
OAuthError parseErrorResponse(const QByteArray& json);

// "Retry-After" as seconds: a non-negative integer, or an HTTP date (taken
// against `now`). Nothing for anything else.
std::optional<qint64> parseRetryAfter(const QByteArray& value, const QDateTime& now);

// Compact JSON whose every character outside printable ASCII (and DEL) is
// written as \uXXXX (UTF-16 units), so the text is a valid header value.
QByteArray headerSafeJson(const QJsonObject& object);

} // namespace cloud
