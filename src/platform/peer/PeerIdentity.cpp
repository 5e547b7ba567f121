/*
 * Supplies the key and self-signed certificate that this device presents on its links. shared()
 * looks first in the process-wide pointer, then in the keychain, and last makes a new pair and
 * stores it, all under one mutex. New pairs come from makePem(), which calls libcrypto through a
 * table of functions looked up at run time, and fromPem() turns the PEM texts into Qt objects,
 * whether new or stored. make() uses the same two steps but neither the shared pointer nor the
 * keychain.
 */
#include "platform/foundation/LibraryLoading.h"
#include "platform/peer/PeerIdentity.h"

#include "platform/security/Keychain.h"

#include <QDebug>
#include <QMutex>

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace peer {

namespace {

using foundation::bindFunction;

// The stored pair is found by these exact texts. With one of them changed, shared() would no
// longer find the old identity and would make a new one.
const QString kService = QStringLiteral("Vantroc Peer Link");
const QString kKeyAccount = QStringLiteral("identity key");
const QString kCertificateAccount = QStringLiteral("identity certificate");

QMutex& mutex()
{
    static QMutex m;
    return m;
}

// The identity shared by the process, null until shared() succeeds. To be touched only with
// mutex() held.
std::shared_ptr<PeerIdentity>& current()
{
    static std::shared_ptr<PeerIdentity> identity;
    return identity;
}

// libcrypto is opened the first time an identity is made, so that a start of
// the program does not load it.
struct Crypto {
    // The types are taken from the OpenSSL headers by decltype, which does not evaluate its
    // operand: calls are checked by the compiler, yet these members create no link-time reference
    // to the library.
    decltype(&::EVP_PKEY_Q_keygen) PKEY_Q_keygen;
    decltype(&::EVP_PKEY_free) PKEY_free;
    decltype(&::EVP_sha256) sha256;
    decltype(&::X509_new) X509_new;
    decltype(&::X509_free) X509_free;
    decltype(&::X509_get_subject_name) X509_get_subject_name;
    decltype(&::X509_get_serialNumber) X509_get_serialNumber;
    decltype(&::X509_set_version) X509_set_version;
    decltype(&::X509_gmtime_adj) X509_gmtime_adj;
    decltype(&::X509_getm_notBefore) X509_getm_notBefore;
    decltype(&::X509_getm_notAfter) X509_getm_notAfter;
    decltype(&::X509_set_pubkey) X509_set_pubkey;
    decltype(&::X509_NAME_add_entry_by_txt) X509_NAME_add_entry_by_txt;
    decltype(&::X509_set_issuer_name) X509_set_issuer_name;
    decltype(&::X509_sign) X509_sign;
    decltype(&::BIO_new) BIO_new;
    decltype(&::BIO_s_mem) BIO_s_mem;
    decltype(&::BIO_ctrl) BIO_ctrl;
    decltype(&::BIO_free) BIO_free;
    decltype(&::BN_bin2bn) BN_bin2bn;
    decltype(&::BN_free) BN_free;
    decltype(&::BN_to_ASN1_INTEGER) BN_to_ASN1_INTEGER;
    decltype(&::RAND_bytes) RAND_bytes;
    decltype(&::PEM_write_bio_PrivateKey) PEM_write_bio_PrivateKey;
    decltype(&::PEM_write_bio_X509) PEM_write_bio_X509;
};

const Crypto* openCrypto()
{
    void* library = foundation::openLibrary("libcrypto.so.3", "peer");
    if (!library)
        return nullptr;
    // Static because the returned pointer is used for the rest of the process. The chain below
    // stops at the first function that is not found, and a table filled only in part is not handed
    // out.
    static Crypto c;
    const bool complete = bindFunction(library, "EVP_PKEY_Q_keygen", c.PKEY_Q_keygen)
        && bindFunction(library, "EVP_PKEY_free", c.PKEY_free) && bindFunction(library, "EVP_sha256", c.sha256)
        && bindFunction(library, "X509_new", c.X509_new) && bindFunction(library, "X509_free", c.X509_free)
        && bindFunction(library, "X509_get_subject_name", c.X509_get_subject_name)
        && bindFunction(library, "X509_get_serialNumber", c.X509_get_serialNumber)
        && bindFunction(library, "X509_set_version", c.X509_set_version)
        && bindFunction(library, "X509_gmtime_adj", c.X509_gmtime_adj)
        && bindFunction(library, "X509_getm_notBefore", c.X509_getm_notBefore)
        && bindFunction(library, "X509_getm_notAfter", c.X509_getm_notAfter)
        && bindFunction(library, "X509_set_pubkey", c.X509_set_pubkey)
        && bindFunction(library, "X509_NAME_add_entry_by_txt", c.X509_NAME_add_entry_by_txt)
        && bindFunction(library, "X509_set_issuer_name", c.X509_set_issuer_name)
        && bindFunction(library, "X509_sign", c.X509_sign)
        && bindFunction(library, "BIO_new", c.BIO_new) && bindFunction(library, "BIO_s_mem", c.BIO_s_mem)
        && bindFunction(library, "BIO_ctrl", c.BIO_ctrl) && bindFunction(library, "BIO_free", c.BIO_free)
        && bindFunction(library, "BN_bin2bn", c.BN_bin2bn) && bindFunction(library, "BN_free", c.BN_free)
        && bindFunction(library, "BN_to_ASN1_INTEGER", c.BN_to_ASN1_INTEGER)
        && bindFunction(library, "RAND_bytes", c.RAND_bytes)
        && bindFunction(library, "PEM_write_bio_PrivateKey", c.PEM_write_bio_PrivateKey)
        && bindFunction(library, "PEM_write_bio_X509", c.PEM_write_bio_X509);
    if (!complete) {
        qWarning("[peer] libcrypto lacks a function the link uses: %s", ::dlerror());
        return nullptr;
    }
    return &c;
}

const Crypto* crypto()
{
    // Runs openCrypto() once and keeps its result, a null one included, so a failed load is not
    // tried again in this process. make() takes no lock and relies on the thread-safe
    // initialization of local statics.
    static const Crypto* const c = openCrypto();
    return c;
}

QByteArray drain(const Crypto& c, BIO* bio)
{
    char* data = nullptr;
    // This is the call behind OpenSSL's BIO_get_mem_data macro. `data` then points into memory the
    // BIO still owns, so the bytes are copied here and the BIO must be freed only afterwards.
    const long size = c.BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

struct Pem {
    QByteArray key;
    QByteArray certificate;
};

// Makes an EC P-256 key and a certificate signed with it, both as PEM text. Nothing is returned
// when libcrypto is not available or a step fails; there is no partial result.
std::optional<Pem> makePem(const QString& commonName)
{
    const Crypto* loaded = crypto();
    if (!loaded)
        return std::nullopt;
    const Crypto& c = *loaded;
    // The four objects are created without a check in between. They are tested together below and
    // freed together at the end, as OpenSSL's free functions accept null.
    EVP_PKEY* pkey = c.PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* x509 = c.X509_new();
    BIO* keyBio = c.BIO_new(c.BIO_s_mem());
    BIO* certBio = c.BIO_new(c.BIO_s_mem());
    std::optional<Pem> result;
    unsigned char serial[16];
    if (pkey && x509 && keyBio && certBio && c.RAND_bytes(serial, sizeof serial) == 1) {
        // Keeps the serial number within 127 bits, so it fits 16 bytes in DER: a first byte of
        // 0xC3 becomes 0x43. With the top bit set, DER would need a leading zero byte to keep the
        // number positive.
        serial[0] &= 0x7f;
        BIGNUM* bn = c.BN_bin2bn(serial, sizeof serial, nullptr);
        const QByteArray cn = commonName.toUtf8().left(64);
        // Points into x509 and is freed with it.
        X509_NAME* name = c.X509_get_subject_name(x509);
        // Each step runs only if those before it succeeded. Version 2 is the encoding of X.509 v3.
        // The validity starts 86400 seconds in the past, so a device whose clock is up to a day
        // behind still finds it begun, and ends after 20 years of 365 days. Using the subject as
        // issuer makes the certificate self-signed. X509_sign must follow all the fields, because
        // the signature covers them.
        const bool ok = bn && c.BN_to_ASN1_INTEGER(bn, c.X509_get_serialNumber(x509)) && c.X509_set_version(x509, 2)
                        && c.X509_gmtime_adj(c.X509_getm_notBefore(x509), -24 * 3600)
                        && c.X509_gmtime_adj(c.X509_getm_notAfter(x509), 20L * 365 * 24 * 3600)
                        && c.X509_set_pubkey(x509, pkey)
                        && c.X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                                        reinterpret_cast<const unsigned char*>(cn.constData()),
                                                        int(cn.size()), -1, 0)
                        && c.X509_set_issuer_name(x509, name) && c.X509_sign(x509, pkey, c.sha256()) > 0
                        && c.PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr)
                        && c.PEM_write_bio_X509(certBio, x509);
        // The certificate holds its own copy of the number, so this one is still ours to free.
        c.BN_free(bn);
        if (ok)
            result = Pem{drain(c, keyBio), drain(c, certBio)};
    }
    c.BIO_free(certBio);
    c.BIO_free(keyBio);
    c.X509_free(x509);
    c.PKEY_free(pkey);
    return result;
}

} // namespace

std::shared_ptr<PeerIdentity> PeerIdentity::fromPem(const QByteArray& key, const QByteArray& certificate)
{
    auto identity = std::make_shared<PeerIdentity>();
    identity->m_key = QSslKey(key, QSsl::Ec, QSsl::Pem);
    identity->m_certificate = QSslCertificate(certificate, QSsl::Pem);
    // The Qt constructors report no error; an unreadable text shows only as a null object.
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
    // Held during the keychain access and the key generation too, so two first callers cannot make
    // two different identities.
    QMutexLocker lock(&mutex());
    if (current())
        return current();
    security::Keychain& keychain = security::Keychain::shared();
    const QString key = keychain.password(kService, kKeyAccount);
    const QString certificate = keychain.password(kService, kCertificateAccount);
    // A missing half or an unreadable text counts as no identity: a new pair is made below and
    // stored over both entries.
    if (!key.isEmpty() && !certificate.isEmpty()) {
        if (auto identity = fromPem(key.toLatin1(), certificate.toLatin1())) {
            current() = identity;
            return identity;
        }
    }
    const std::optional<Pem> pem = makePem(QStringLiteral("Vantroc"));
    const std::shared_ptr<PeerIdentity> identity = pem ? fromPem(pem->key, pem->certificate) : nullptr;
    // current() stays null after a failure, so the next call goes through the keychain and the
    // generation again.
    if (!identity)
        return nullptr;
    // PEM is plain ASCII, so the Latin-1 conversions here and above lose nothing. If the key is
    // not stored, the certificate is not tried, and the new pair is used all the same.
    if (!keychain.setPassword(kService, kKeyAccount, QString::fromLatin1(pem->key))
        || !keychain.setPassword(kService, kCertificateAccount, QString::fromLatin1(pem->certificate)))
        qWarning().noquote() << "[peer] the keychain did not keep the link identity; it lasts for this run";
    current() = identity;
    return identity;
}

void PeerIdentity::resetShared()
{
    QMutexLocker lock(&mutex());
    // Sessions and connections that already hold the identity keep it alive; the keychain entries
    // stay.
    current().reset();
}

} // namespace peer
