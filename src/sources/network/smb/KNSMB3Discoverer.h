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

// The process-wide list of SMB hosts found on the local network, in the order
// found. Hosts come in through addServer(); each new one is announced with
// "KNSMB3ServerAddedNotification" (value: the KNSMB3ServerPtr). Main thread
// only.
class KNSMB3Discoverer {
public:
    static KNSMB3Discoverer& shared();
    // Tests: drops the shared discoverer.
    static void resetShared();

    static QString serverAddedNotification();       // "KNSMB3ServerAddedNotification"
    static QString allServersRemovedNotification(); // "KNSMB3AllServersRemovedNotification"

    QList<KNSMB3ServerPtr> serversList() const { return m_servers; }

    // A host reported by discovery: appended and announced unless a server
    // with an equal address is already listed.
    void addServer(const QString& name, const QUrl& url);

    // The name of the first server whose address's host equals `host`
    // exactly; `host` itself when that server has no name or none matches.
    QString nameForHost(const QString& host) const;

    KNSMB3Discoverer() = default;
    KNSMB3Discoverer(const KNSMB3Discoverer&) = delete;
    KNSMB3Discoverer& operator=(const KNSMB3Discoverer&) = delete;

private:
    QList<KNSMB3ServerPtr> m_servers;
};
