/*
 * Turns the middle part of a three-part token into plain claims, then compares those claims with
 * what one sign-in expects. Parsing turns away only a text of the wrong shape: a claim that is
 * absent stays an empty text or an empty list. It is the comparison that ties the claims to the
 * sign-in, so a caller needs both steps, in that order.
 */
#include "platform/cloud/IdToken.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace cloud {

std::optional<IdTokenClaims> parseIdToken(const QString& token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3 || parts[1].isEmpty())
        return std::nullopt;
    // The abort flag makes a stray character fail the decoding; by default it would be skipped and
    // a damaged payload read on.
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    auto text = [&object](const char* key) { return object.value(QLatin1String(key)).toString(); };
    IdTokenClaims claims;
    claims.issuer = text("iss");
    claims.nonce = text("nonce");
    claims.subject = text("sub");
    claims.email = text("email");
    claims.objectId = text("oid");
    claims.tenantId = text("tid");
    claims.preferredUsername = text("preferred_username");
    const QJsonValue audience = object.value(QStringLiteral("aud"));
    // Both forms end as a list, so a single text "a" and the list ["a"] compare alike later.
    if (audience.isArray()) {
        for (const QJsonValue& value : audience.toArray())
            claims.audiences.append(value.toString());
    } else if (audience.isString()) {
        claims.audiences.append(audience.toString());
    }
    const QJsonValue exp = object.value(QStringLiteral("exp"));
    if (exp.isDouble())
        claims.expiresAt = QDateTime::fromSecsSinceEpoch(qint64(exp.toDouble()), Qt::UTC);
    return claims;
}

bool idTokenMatches(const IdTokenClaims& claims, const QStringList& issuers, const QString& clientId,
                    const QString& nonce, const QDateTime& now, QString* why)
{
    // Ends a check in one statement; the first check that fails gives the reason.
    auto fail = [why](const char* reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return false;
    };
    if (claims.issuer.isEmpty() || !issuers.contains(claims.issuer))
        return fail("issuer");
    if (clientId.isEmpty() || !claims.audiences.contains(clientId))
        return fail("audience");
    // An absent nonce claim is read as empty text, so without the first test an empty expected
    // nonce would match it.
    if (nonce.isEmpty() || claims.nonce != nonce)
        return fail("nonce");
    if (claims.expiresAt.isValid() && claims.expiresAt < now)
        return fail("expired");
    return true;
}

} // namespace cloud
