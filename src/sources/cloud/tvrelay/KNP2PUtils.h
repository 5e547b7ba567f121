#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The sign-in message to the television edition and the names the peer link
// uses. The message is UTF-8 text: fields separated by "#", each the standard
// base64 of its bytes, the first being the service's tag.
class KNP2PUtils {
public:
    // The bundle's "CFBundleName" with spaces made no-break spaces; "Vantroc"
    // without one. Computed once.
    static QString displayName();
    // The bundle's "KNP2PServiceType" ("_vantroc-auth._tcp"); empty without
    // one. Computed once.
    static QString serviceType();

    // Six fields: "authvnv12", the redirect address, then the nonce, the CSRF
    // state, the code verifier and the state, each "nil" when absent.
    static QString dropboxMessage(const QUrl& redirectURL, const std::optional<QString>& nonce,
                                  const std::optional<QString>& csrfState, const std::optional<QString>& codeVerifier,
                                  const std::optional<QString>& state);
    // Two fields: "authvnv2" and the archived authorization.
    static QString googleDriveMessage(const QByteArray& archive);
    // Two fields: "authvnv3" and the archived authorization.
    static QString oneDriveMessage(const QByteArray& archive);
    static QString taggedMessage(const QByteArray& bytes, const QString& tag);

    // Tests: displayName() and serviceType() are computed again on next use.
    static void resetForTesting();
};
