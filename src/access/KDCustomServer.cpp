/*
 * Turns a hand-entered server into keyed-archive fields and back, and tracks whether its password
 * still has to reach the keychain. Decoding marks an archived password as legacy and as waiting to
 * be stored; encoding writes it back only while the legacy mark stands, which the servers list
 * clears once the keychain has taken the password.
 */
#include "access/KDCustomServer.h"

#include <mutex>

namespace {
const QString kUuid = QStringLiteral("uuid");
const QString kType = QStringLiteral("type");
const QString kHost = QStringLiteral("host");
const QString kName = QStringLiteral("name");
const QString kUser = QStringLiteral("user");
const QString kPassword = QStringLiteral("password"); // read from older archives only
} // namespace

void KDCustomServer::setPassword(const QString& v)
{
    // QString's == treats null and empty as equal, so nullness is compared as well: going from
    // null to "" still counts as a change and marks the password for storing.
    if (v == m_password && v.isNull() == m_password.isNull())
        return;
    m_password = v;
    m_passwordNeedsStoring = true;
}

QStringList KDCustomServer::archiveClassChain() const
{
    return {QStringLiteral("KDCustomServer"), QStringLiteral("NSObject")};
}

void KDCustomServer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(m_uuid, kUuid);
    coder.encodeInt32(m_type, kType);
    coder.encodeString(m_host, kHost);
    coder.encodeString(m_name, kName);
    coder.encodeString(m_user, kUser);
    if (m_legacyArchivedPassword)
        coder.encodeString(m_password, kPassword);
}

std::shared_ptr<KDCustomServer> KDCustomServer::initWithCoder(foundation::KeyedUnarchiver& coder)
{
    auto server = std::make_shared<KDCustomServer>();
    server->m_uuid = coder.decodeString(kUuid);
    server->m_type = coder.decodeInt32(kType);
    server->m_host = coder.decodeString(kHost);
    server->m_name = coder.decodeString(kName);
    server->m_user = coder.decodeString(kUser);
    server->m_password = coder.decodeString(kPassword);
    if (!server->m_password.isNull()) {
        server->m_legacyArchivedPassword = true;
        server->m_passwordNeedsStoring = true;
    }
    return server;
}

void KDCustomServer::registerArchiveClass()
{
    // The registration runs once per process, even when several threads call this together.
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(QStringLiteral("KDCustomServer"), [](foundation::KeyedUnarchiver& coder) {
            return foundation::CodingPtr(initWithCoder(coder));
        });
    });
}
