/*
 * Wraps text in round brackets and makes upper-case SHA-256 hex digests.
 */
#include "model/NSStringAdditions.h"

#include <QCryptographicHash>

QString stringWithRoundBrackets(const QString& string)
{
    // Only null passes through; an empty string that is not null gives "()".
    if (string.isNull())
        return QString();
    return QLatin1Char('(') + string + QLatin1Char(')');
}

QString SHA256String(const QString& string)
{
    const QByteArray digest = QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().toUpper());
}
