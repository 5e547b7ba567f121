/*
 * Draws the random texts of a sign-in and derives the challenge from the verifier, so that the
 * challenge can be sent first and the verifier shown later.
 */
#include "platform/cloud/Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace cloud {

namespace {

QByteArray randomBase64Url(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // `bytes` must be a multiple of 4, since whole 32-bit words are filled: 64 bytes take 16
    // words.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

Pkce Pkce::generate()
{
    Pkce pkce;
    // 64 bytes become 86 characters, within the 43 to 128 that PKCE allows.
    pkce.verifier = randomBase64Url(64);
    pkce.challenge = challengeFor(pkce.verifier);
    return pkce;
}

QByteArray Pkce::challengeFor(const QByteArray& verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomState()
{
    return QString::fromLatin1(randomBase64Url(32));
}

} // namespace cloud
