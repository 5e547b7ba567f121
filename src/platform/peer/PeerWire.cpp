/*
 * Builds and reads the frames of the link and computes the hashes of its exchange. A frame is a
 * 4-byte big-endian length, a type byte and the payload, where the length counts the type byte but
 * not itself. FrameReader takes such frames back out of a byte stream and refuses everything after
 * the first bad header. Both ends must feed commitment() and pairingCode() the same values in the
 * same order, or they will not agree.
 */
#include "platform/peer/PeerWire.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

namespace peer::wire {

namespace {

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

QByteArray frame(FrameType type, const QByteArray& payload)
{
    QByteArray out(5, 0);
    // A payload of 3 bytes gives length 4 and 8 bytes in all; an empty one gives length 1 and 5
    // bytes.
    qToBigEndian<quint32>(quint32(payload.size() + 1), out.data());
    out[4] = char(type);
    return out + payload;
}

std::optional<FrameReader::Frame> FrameReader::next()
{
    // Five bytes hold the length and the type, enough to refuse an oversized frame before its
    // payload has arrived.
    if (m_bad || m_buffer.size() < 5)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    const quint8 type = quint8(m_buffer[4]);
    const quint32 cap = (type == Message ? kMessageCap : kControlCap) + 1;
    if (length == 0 || length > cap || type < Hello || type > Message) {
        // Stays set: after a wrong length there is no way to tell where the next frame starts.
        m_bad = true;
        m_buffer.clear();
        return std::nullopt;
    }
    if (quint32(m_buffer.size()) < 4 + length)
        return std::nullopt;
    // With length 4 the payload is the 3 bytes from offset 5, and 8 bytes are removed, so the next
    // frame starts at offset 0.
    Frame result{FrameType(type), m_buffer.mid(5, qsizetype(length) - 1)};
    m_buffer.remove(0, qsizetype(4 + length));
    return result;
}

QByteArray hello(const QString& name, const QByteArray& certificateDer)
{
    // The cut also keeps the size within the 16-bit length field.
    const QByteArray utf8 = name.toUtf8().left(1024);
    QByteArray out(2, 0);
    qToBigEndian<quint16>(quint16(utf8.size()), out.data());
    return out + utf8 + certificateDer;
}

std::optional<std::pair<QString, QByteArray>> parseHello(const QByteArray& payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    const quint16 length = qFromBigEndian<quint16>(payload.constData());
    // The last 1 asks for at least one certificate byte: a 4-byte name needs a payload of 7 or
    // more.
    if (payload.size() < 2 + length + 1)
        return std::nullopt;
    return std::make_pair(QString::fromUtf8(payload.mid(2, length)), payload.mid(2 + length));
}

QByteArray randomNonce()
{
    QByteArray nonce(kNonceSize, 0);
    // Filled in 32-bit words from the system's generator, so kNonceSize must be a multiple of 4.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(nonce.data()),
                                         reinterpret_cast<quint32*>(nonce.data() + kNonceSize));
    return nonce;
}

QByteArray commitment(const QByteArray& receiverNonce, const QByteArray& inviterCertificateDer,
                      const QByteArray& receiverCertificateDer)
{
    // The certificates vary in length; hashing each to 32 bytes first keeps the borders between
    // the parts fixed. The leading text keeps this hash apart from the one in pairingCode().
    return sha256(QByteArrayLiteral("vantroc-peer commit") + receiverNonce + sha256(inviterCertificateDer)
                  + sha256(receiverCertificateDer));
}

QString pairingCode(const QByteArray& inviterCertificateDer, const QByteArray& receiverCertificateDer,
                    const QByteArray& inviterNonce, const QByteArray& receiverNonce)
{
    const QByteArray digest = sha256(QByteArrayLiteral("vantroc-peer code") + sha256(inviterCertificateDer)
                                     + sha256(receiverCertificateDer) + inviterNonce + receiverNonce);
    // A digest starting 00 0F 42 4B reads as 1000011, which leaves 11 and is shown as "000011".
    const quint32 value = qFromBigEndian<quint32>(digest.constData()) % 1000000;
    return QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
}

} // namespace peer::wire
