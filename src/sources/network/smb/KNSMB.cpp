/*
 * Keeps a process-wide map from host to SMB generation and answers which generation to try first.
 * A lookup takes the remembered value, else the SMB2 switch, and does not write to the map; only
 * saveHost() adds entries.
 */
#include "sources/network/smb/KNSMB.h"

#include "sources/network/smb/KNSMBSettings.h"

#include <QDebug>

namespace {

KNSMB*& sharedInstance()
{
    static KNSMB* instance = nullptr;
    return instance;
}

} // namespace

KNSMB& KNSMB::shared()
{
    KNSMB*& instance = sharedInstance();
    if (!instance)
        instance = new KNSMB;
    return *instance;
}

void KNSMB::resetShared()
{
    // Bound by reference, so the assignment below clears the stored pointer and the next shared()
    // builds a new object. References taken from shared() before this call no longer hold.
    KNSMB*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

bool KNSMB::isSMB2Host(const QString& host) const
{
    if (!host.isNull()) {
        // The iterator tells a host remembered as SMB1 from an unknown one; a plain value lookup
        // would give false for both.
        const auto it = m_serversCache.constFind(host);
        if (it != m_serversCache.constEnd()) {
            qDebug().noquote() << QStringLiteral("[KNSMB][Cache] isSMB2Host cached: %1 - %2").arg(host).arg(int(*it));
            return *it;
        }
    }
    const bool smb2 = KNSMBSettings::shared().smb2();
    qDebug().noquote() << QStringLiteral("[KNSMB][Cache] isSMB2Host default: %1 - %2").arg(host).arg(int(smb2));
    return smb2;
}

void KNSMB::saveHost(const QString& host, bool isSMB2)
{
    if (host.isNull())
        return;
    qDebug().noquote() << QStringLiteral("[KNSMB][Cache] Save cache: %1 - %2").arg(host).arg(int(isSMB2));
    m_serversCache.insert(host, isSMB2);
}

void KNSMB::resetHost(const QString& host)
{
    if (host.isNull())
        return;
    qDebug().noquote() << QStringLiteral("[KNSMB][Cache] Reset cache for host: %1").arg(host);
    m_serversCache.remove(host);
}

void KNSMB::resetServersCache()
{
    qDebug().noquote() << QStringLiteral("[KNSMB][Cache] Reset all");
    m_serversCache = QHash<QString, bool>();
}
