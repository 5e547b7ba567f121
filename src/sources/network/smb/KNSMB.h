#pragma once

#include <QHash>
#include <QString>

// The SMB file access's memory of which protocol generation each host speaks
// (host, exactly as the address's host part reads, to YES for SMB2/3 and NO
// for SMB1). A host it does not remember is tried first with the generation
// of the SMB2 switch (KNSMBSettings). Main thread only.
class KNSMB {
public:
    static KNSMB& shared();
    // Tests: the next shared() starts with an empty memory.
    static void resetShared();

    // YES when SMB2/3 is to be tried first for the host: the remembered
    // generation, else the switch. A null host follows the switch.
    bool isSMB2Host(const QString& host) const;
    // Remembers the generation that served the host; a null host is ignored.
    void saveHost(const QString& host, bool isSMB2);
    // Forgets one host; a null host is ignored.
    void resetHost(const QString& host);
    // Forgets every host.
    void resetServersCache();

    const QHash<QString, bool>& serversCache() const { return m_serversCache; }

    KNSMB(const KNSMB&) = delete;
    KNSMB& operator=(const KNSMB&) = delete;

private:
    KNSMB() = default;

    QHash<QString, bool> m_serversCache;
};
