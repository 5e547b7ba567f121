#include "platform/peer/PeerIdentity.h"

#include "platform/security/Keychain.h"

#include <QDebug>
#include <QMutex>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace peer {

namespace {

const QString kService = QStringLiteral("Vantroc Peer Link");
const QString kKeyAccount = QStringLiteral("identity key");
const QString kCertificateAccount = QStringLiteral("identity certificate");

QMutex& mutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<PeerIdentity>& current()
{
    static std::shared_ptr<PeerIdentity> identity;
    return identity;
}

QByteArray drain(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

struct Pem {
    QByteArray key;
    QByteArray certificate;
};

std::optional<Pem> makePem(const QString& commonName)
{
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    BIO* keyBio = BIO_new(BIO_s_mem());
    BIO* certBio = BIO_new(BIO_s_mem());
    std::optional<Pem> result;
    unsigned char serial[16];
    if (pkey && x509 && keyBio && certBio && RAND_bytes(serial, sizeof serial) == 1) {
        serial[0] &= 0x7f;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        const QByteArray cn = commonName.toUtf8().left(64);
        X509_NAME* name = X509_get_subject_name(x509);
        const bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x509)) && X509_set_version(x509, 2)
                        && X509_gmtime_adj(X509_getm_notBefore(x509), -24 * 3600)
                        && X509_gmtime_adj(X509_getm_notAfter(x509), 20L * 365 * 24 * 3600)
                        && X509_set_pubkey(x509, pkey)
                        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                                      reinterpret_cast<const unsigned char*>(cn.constData()),
                                                      int(cn.size()), -1, 0)
                        && X509_set_issuer_name(x509, name) && X509_sign(x509, pkey, EVP_sha256()) > 0
                        && PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr)
                        && PEM_write_bio_X509(certBio, x509);
        BN_free(bn);
        if (ok)
            result = Pem{drain(keyBio), drain(certBio)};
    }
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    return result;
}

} // namespace

std::shared_ptr<PeerIdentity> PeerIdentity::fromPem(const QByteArray& key, const QByteArray& certificate)
{
    auto identity = std::make_shared<PeerIdentity>();
    identity->m_key = QSslKey(key, QSsl::Ec, QSsl::Pem);
    identity->m_certificate = QSslCertificate(certificate, QSsl::Pem);
    if (identity->m_key.isNull() || identity->m_certificate.isNull())
        return nullptr;
    return identity;
}

std::shared_ptr<PeerIdentity> PeerIdentity::make(const QString& commonName)
{
    const std::optional<Pem> pem = makePem(commonName);
    return pem ? fromPem(pem->key, pem->certificate) : nullptr;
}

std::shared_ptr<PeerIdentity> PeerIdentity::shared()
{
    QMutexLocker lock(&mutex());
    if (current())
        return current();
    security::Keychain& keychain = security::Keychain::shared();
    const QString key = keychain.password(kService, kKeyAccount);
    const QString certificate = keychain.password(kService, kCertificateAccount);
    if (!key.isEmpty() && !certificate.isEmpty()) {
        if (auto identity = fromPem(key.toLatin1(), certificate.toLatin1())) {
            current() = identity;
            return identity;
        }
    }
    const std::optional<Pem> pem = makePem(QStringLiteral("Vantroc"));
    const std::shared_ptr<PeerIdentity> identity = pem ? fromPem(pem->key, pem->certificate) : nullptr;
    if (!identity)
        return nullptr;
    if (!keychain.setPassword(kService, kKeyAccount, QString::fromLatin1(pem->key))
        || !keychain.setPassword(kService, kCertificateAccount, QString::fromLatin1(pem->certificate)))
        qWarning().noquote() << "[peer] the keychain did not keep the link identity; it lasts for this run";
    current() = identity;
    return identity;
}

void PeerIdentity::resetShared()
{
    QMutexLocker lock(&mutex());
    current().reset();
}

} // namespace peer
