#pragma once

#include <QByteArray>
#include <QString>

namespace cloud {

// The proof key of one OAuth 2 code-flow sign-in (RFC 7636, method S256).
// The verifier is a secret of the sign-in: it goes to the token endpoint
// only, is never logged and never stored outside the keychain.
struct Pkce {
    QByteArray verifier;  // 86 characters of base64url from 64 random bytes
    QByteArray challenge; // base64url(SHA-256(verifier)), no padding

    static Pkce generate();
    static QByteArray challengeFor(const QByteArray& verifier);
};

// A fresh unguessable text for an OAuth "state" (base64url of 32 random bytes).
QString randomState();

} // namespace cloud
