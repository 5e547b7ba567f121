#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace cloud {

// The claims this program reads from an OpenID Connect ID token.
struct IdTokenClaims {
    QString issuer;            // "iss"
    QStringList audiences;     // "aud" (one text, or a list)
    QString nonce;             // "nonce"
    QString subject;           // "sub"
    QString email;             // "email"
    QString objectId;          // "oid" (Microsoft)
    QString tenantId;          // "tid" (Microsoft)
    QString preferredUsername; // "preferred_username" (Microsoft)
    QDateTime expiresAt;       // "exp"; invalid when absent
};

// Reads the payload of a compact JWT (three base64url parts). The token comes
// straight from the token endpoint over TLS, so its signature is not checked
// here (OpenID Connect Core 3.1.3.7); the checks below are what binds it to
// the sign-in. Nothing for a text that is not a JWT with a JSON object payload.
std::optional<IdTokenClaims> parseIdToken(const QString& token);

// Whether `claims` belong to this sign-in: `issuer` matches (one of
// `issuers`), the audience names `clientId`, the nonce is `nonce`, and the token
// has not expired at `now`. `why` gets a short reason when not.
bool idTokenMatches(const IdTokenClaims& claims, const QStringList& issuers, const QString& clientId,
                    const QString& nonce, const QDateTime& now, QString* why = nullptr);

} // namespace cloud
