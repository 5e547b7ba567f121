/*
 * Reads the small texts of the OAuth exchange and writes JSON for a header. The current time is
 * passed in where it matters, so the same input gives the same result. Input of the wrong form
 * yields empty fields or no value. A token answer without an access token is handed to the error
 * reader, so the caller gets an error code if it asked for one.
 */
#include "platform/cloud/OAuthWire.h"

#include <QJsonDocument>
#include <QLocale>
#include <QUrlQuery>

namespace cloud {

AuthorizationAnswer parseAuthorizationAnswer(const QUrl& redirect)
{
    const QUrlQuery query(redirect);
    auto item = [&query](const QString& key) {
        // Decoding here gives the plain value, which the token request encodes afresh; left
        // encoded, an escape such as %2F would be encoded twice.
        return query.hasQueryItem(key) ? query.queryItemValue(key, QUrl::FullyDecoded) : QString();
    };
    AuthorizationAnswer answer;
    answer.code = item(QStringLiteral("code"));
    answer.state = item(QStringLiteral("state"));
    answer.error = item(QStringLiteral("error"));
    answer.errorDescription = item(QStringLiteral("error_description"));
    return answer;
}

OAuthError parseErrorResponse(const QByteArray& json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    OAuthError error;
    // Only a text counts as an error code. An "error" that is an object leaves the code empty, and
    // parseTokenResponse then reports "invalid_response".
    if (object.value(QStringLiteral("error")).isString()) {
        error.code = object.value(QStringLiteral("error")).toString();
        error.description = object.value(QStringLiteral("error_description")).toString();
    }
    return error;
}

std::optional<OAuthTokens> parseTokenResponse(const QByteArray& json, const QDateTime& now, OAuthError* error)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    const QString access = object.value(QStringLiteral("access_token")).toString();
    if (!document.isObject() || access.isEmpty()) {
        if (error) {
            *error = parseErrorResponse(json);
            if (error->code.isEmpty())
                *error = {QStringLiteral("invalid_response"), QStringLiteral("Invalid response.")};
        }
        return std::nullopt;
    }
    OAuthTokens tokens;
    tokens.accessToken = access;
    tokens.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    const QJsonValue expiresIn = object.value(QStringLiteral("expires_in"));
    // The value is a span, not a moment: 3600 read at 12:00 ends at 13:00. Zero, a negative number
    // or a text leaves the expiry unknown.
    if (expiresIn.isDouble() && expiresIn.toDouble() > 0)
        tokens.expiresAt = now.addSecs(qint64(expiresIn.toDouble()));
    tokens.accountId = object.value(QStringLiteral("account_id")).toString();
    tokens.idToken = object.value(QStringLiteral("id_token")).toString();
    return tokens;
}

std::optional<qint64> parseRetryAfter(const QByteArray& value, const QDateTime& now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // A number is tried first: "120" gives 120 and "-5" gives nothing. Only what is not a number
    // is read as a date.
    const qint64 seconds = text.toLongLong(&ok);
    if (ok)
        return seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    // GMT is a literal in the format, so the parsed time counts as local. This relabels the same
    // clock reading as UTC without shifting it.
    when.setTimeSpec(Qt::UTC);
    // A date already past gives 0, not a negative wait.
    return qMax<qint64>(0, now.secsTo(when));
}

QByteArray headerSafeJson(const QJsonObject& object)
{
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f) {
            out.append(char(u));
        } else {
            // Only characters inside JSON strings reach here: QJsonDocument
            // already escapes controls, so this is non-ASCII and DEL.
            out.append("\\u");
            out.append(QByteArray::number(u, 16).rightJustified(4, '0'));
        }
    }
    return out;
}

} // namespace cloud
