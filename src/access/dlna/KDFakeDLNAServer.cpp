/*
 * Builds hand-entered server records and carries them through keyed archives. What encodeWithCoder
 * writes under two keys is read back by the factory that registerArchiveClass installs, so the
 * registration has to come before a stored list is decoded.
 */
#include "access/dlna/KDFakeDLNAServer.h"

#include <mutex>

namespace {
const QString kClassName = QStringLiteral("KDFakeDLNAServer");
}

KDFakeDLNAServerPtr KDFakeDLNAServer::serverWithURL(const QString& url, const QString& name)
{
    auto server = std::make_shared<KDFakeDLNAServer>();
    server->m_url = url;
    server->m_name = name;
    return server;
}

QStringList KDFakeDLNAServer::archiveClassChain() const
{
    return {kClassName, QStringLiteral("NSObject")};
}

void KDFakeDLNAServer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(m_name, QStringLiteral("name"));
    coder.encodeString(m_url, QStringLiteral("url"));
}

void KDFakeDLNAServer::registerArchiveClass()
{
    // The flag makes the registration happen once, however many threads arrive together.
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(kClassName, [](foundation::KeyedUnarchiver& coder) {
            auto server = std::make_shared<KDFakeDLNAServer>();
            server->m_name = coder.decodeString(QStringLiteral("name"));
            server->m_url = coder.decodeString(QStringLiteral("url"));
            return foundation::CodingPtr(server);
        });
    });
}

QStringList KDFakeDLNAServer::archiveAllowedClasses()
{
    // NSArray stands beside the class because the records are stored as a list.
    return {kClassName, QStringLiteral("NSArray")};
}
