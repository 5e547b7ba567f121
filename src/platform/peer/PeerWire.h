#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The peer link's wire format, shared by the desktop's side and any receiver.
//
// Inside TLS 1.3, each side writes frames: a 4-byte big-endian length of what
// follows, one type byte, the payload. The inviting side (I) and the
// receiving side (R) exchange, in this order:
//   I: Hello   u16 big-endian name length, the name (UTF-8), I's certificate (DER)
//   R: Commit  SHA-256("vantroc-peer commit" | Nr | H(certI) | H(certR)), 32 bytes
//   I: Nonce   Ni, 16 random bytes
//   R: Nonce   Nr, 16 random bytes
// Both ends then show code(H(certI), H(certR), Ni, Nr) (H = SHA-256 of the
// DER). certR is the certificate R presented in the TLS handshake. R commits
// to Nr before it sees Ni, so a party in the middle, which must present a
// certificate of its own, cannot steer the two codes to the same value.
//   R: Accept (empty) once its user accepted; Decline (empty) and it closes
//   I: Confirm (empty) once its user confirmed the code, then
//   I: Message the one message, at most kMessageCap bytes.
// R sends nothing after Accept. Control frames are at most kControlCap bytes.
namespace peer::wire {

enum FrameType : quint8 { Hello = 1, Commit = 2, Nonce = 3, Accept = 4, Decline = 5, Confirm = 6, Message = 7 };

constexpr int kNonceSize = 16;
constexpr int kCommitSize = 32;
constexpr int kControlCap = 16 * 1024;
constexpr int kMessageCap = 1024 * 1024;

QByteArray frame(FrameType type, const QByteArray& payload = {});

// Reads frames from a byte stream. A length of zero, or above the cap of its
// type, makes the stream bad: nothing more is read from it.
class FrameReader {
public:
    struct Frame {
        FrameType type;
        QByteArray payload;
    };
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // The next complete frame; nothing when incomplete or bad.
    std::optional<Frame> next();
    bool isBad() const { return m_bad; }

private:
    QByteArray m_buffer;
    bool m_bad = false;
};

QByteArray hello(const QString& name, const QByteArray& certificateDer);
// Name and certificate of a Hello payload; nothing when malformed.
std::optional<std::pair<QString, QByteArray>> parseHello(const QByteArray& payload);

QByteArray randomNonce();
QByteArray commitment(const QByteArray& receiverNonce, const QByteArray& inviterCertificateDer,
                      const QByteArray& receiverCertificateDer);
// Six decimal digits.
QString pairingCode(const QByteArray& inviterCertificateDer, const QByteArray& receiverCertificateDer,
                    const QByteArray& inviterNonce, const QByteArray& receiverNonce);

} // namespace peer::wire
