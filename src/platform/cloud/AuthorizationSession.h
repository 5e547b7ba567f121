#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>

namespace cloud {

struct OAuthTokens;

// The authorization state of a completed OAuth 2 sign-in, handed to another
// device that finishes setting up the account: the service configuration
// (authorization and token endpoints), the client and scope it was granted
// to, and the tokens. It is only ever stored as a keyed archive of class
// "KNAuthorizationSession" (archive() / unarchive()); it holds secrets, so
// it is never logged and never written to user defaults or files.
class AuthorizationSession : public foundation::Coding {
public:
    static QString archiveClassName(); // "KNAuthorizationSession"

    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QString clientId;
    QString scope;          // space-separated, as granted
    QString accessToken;
    QString refreshToken;   // empty when the service gave none
    QDateTime accessTokenExpirationDate; // invalid: unknown
    QString accountName;    // the signed-in user's e-mail or user name, when known

    void setTokens(const OAuthTokens& tokens);

    // The keyed archive of this session.
    QByteArray archive() const;
    // The session in `data`; nullptr when it is not such an archive or lacks
    // an endpoint or an access token.
    static std::shared_ptr<AuthorizationSession> unarchive(const QByteArray& data);

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
};

} // namespace cloud
