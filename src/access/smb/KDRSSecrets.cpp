/*
 * Keeps secrets in the shared keychain as base64 text; strings pass through the byte functions as
 * UTF-8, so encoding and decoding each happen in one place.
 */
#include "access/smb/KDRSSecrets.h"

#include "platform/security/Keychain.h"

// The keychain layer keeps text: bytes are kept as base64 so that any value
// round-trips.

void KDRSSecrets::setData(const QByteArray& data, const QString& key)
{
    security::Keychain& keychain = security::Keychain::shared();
    // The old entry goes first, so a null value amounts to a removal.
    keychain.deletePassword(key, QString());
    if (!data.isNull())
        keychain.setPassword(key, QString(), QString::fromLatin1(data.toBase64()));
}

QByteArray KDRSSecrets::dataForKey(const QString& key)
{
    const QString stored = security::Keychain::shared().password(key, QString());
    if (stored.isNull())
        return QByteArray();
    // Text that is not valid base64 is refused as a whole, not decoded in part, and reads as
    // nothing stored.
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QByteArray();
    // An empty value must come back non-null, because null means nothing is stored.
    return decoded.decoded.isNull() ? QByteArray("") : decoded.decoded;
}

void KDRSSecrets::setString(const QString& string, const QString& key)
{
    setData(string.isNull() ? QByteArray() : string.toUtf8(), key);
}

QString KDRSSecrets::stringForKey(const QString& key)
{
    const QByteArray data = dataForKey(key);
    if (data.isNull())
        return QString();
    return QString::fromUtf8(data);
}

void KDRSSecrets::removeObjectForKey(const QString& key)
{
    security::Keychain::shared().deletePassword(key, QString());
}

void KDRSSecrets::removeKey(const QString& key)
{
    removeObjectForKey(key);
}
