#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <memory>

// One SMB host found on the local network: its display name (may be empty)
// and its smb address as discovery reports it.
class KNSMB3Server {
public:
    KNSMB3Server(const QString& name, const QUrl& url) : m_name(name), m_url(url) {}

    QString name() const { return m_name; }
    QUrl url() const { return m_url; }

private:
    QString m_name;
    QUrl m_url;
};

using KNSMB3ServerPtr = std::shared_ptr<KNSMB3Server>;
Q_DECLARE_METATYPE(KNSMB3ServerPtr)

class KNSMBNetbiosBrowser;
namespace net {
class MdnsBrowser;
}

// The process-wide list of SMB hosts found on the local network, in the order
// found: NetBIOS (a wildcard name query by broadcast, then each host's name
// table) and multicast DNS browsing of "_smb._tcp.local". Made on first use,
// which starts discovery. Each new host is announced with
// "KNSMB3ServerAddedNotification" (value: the KNSMB3ServerPtr); a host that
// goes away stays listed until refresh(), which empties the list, posts
// "KNSMB3AllServersRemovedNotification" and discovers again. Main thread
// only.
class KNSMB3Discoverer {
public:
    static KNSMB3Discoverer& shared();
    // Tests: drops the shared discoverer.
    static void resetShared();

    static QString serverAddedNotification();       // "KNSMB3ServerAddedNotification"
    static QString allServersRemovedNotification(); // "KNSMB3AllServersRemovedNotification"

    QList<KNSMB3ServerPtr> serversList() const { return m_servers; }

    void startDiscovery();
    void stopDiscovery();
    void refresh();
    bool isDiscovering() const;

    // A host reported by discovery: appended and announced unless a server
    // with an equal address is already listed.
    void addServer(const QString& name, const QUrl& url);

    // The name of the first server whose address's host equals `host`
    // exactly; `host` itself when that server has no name or none matches.
    QString nameForHost(const QString& host) const;

    KNSMB3Discoverer();
    ~KNSMB3Discoverer();
    KNSMB3Discoverer(const KNSMB3Discoverer&) = delete;
    KNSMB3Discoverer& operator=(const KNSMB3Discoverer&) = delete;

private:
    QList<KNSMB3ServerPtr> m_servers;
    std::unique_ptr<KNSMBNetbiosBrowser> m_netbios;
    std::unique_ptr<net::MdnsBrowser> m_mdns;
};
