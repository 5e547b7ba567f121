#pragma once

#include <QSslCertificate>
#include <QSslKey>

#include <memory>

namespace peer {

// This device's key pair and self-signed certificate for the peer link.
// Made with libcrypto on first use (EC P-256, SHA-256 signature) and kept in
// the keychain: the private key never goes anywhere else and is never logged.
// When the keychain cannot keep them, the pair lives for this process only.
class PeerIdentity {
public:
    // The identity of this device, loaded or made once per process.
    static std::shared_ptr<PeerIdentity> shared();
    // Tests: the next shared() loads or makes it again.
    static void resetShared();

    // A new key pair and certificate named `commonName`; null on failure.
    static std::shared_ptr<PeerIdentity> make(const QString& commonName);

    // The pair from PEM texts; null when either is unreadable.
    static std::shared_ptr<PeerIdentity> fromPem(const QByteArray& key, const QByteArray& certificate);

    QSslKey key() const { return m_key; }
    QSslCertificate certificate() const { return m_certificate; }

private:
    QSslKey m_key;
    QSslCertificate m_certificate;
};

} // namespace peer
