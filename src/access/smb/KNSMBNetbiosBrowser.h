#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;
class QUdpSocket;

// Finds SMB hosts by NetBIOS: a wildcard name query broadcast on every IPv4
// interface of the local network (or sent to VANTROC_NETBIOS_DESTINATION
// instead, so that test runs never reach the real network; nowhere when
// that cannot be read), then a node
// status request to each host that answered, whose name table gives the
// host's file-server name. Queries go out from an ephemeral port at the
// start and again after 1, 2, 4... seconds, at most every 30 s; each host is
// reported once per start. Answers
// are taken only from port 137, node status only from the host asked and for
// its own transaction. Main thread.
class KNSMBNetbiosBrowser : public QObject {
    Q_OBJECT
public:
    explicit KNSMBNetbiosBrowser(QObject* parent = nullptr);
    ~KNSMBNetbiosBrowser() override;

    bool start();
    void stop();

signals:
    void hostFound(const QString& name, const QHostAddress& address);

private:
    friend struct KNSMBNetbiosBrowserAccess; // the fuzz target's way to handleDatagram()

    void sendQuery();
    void readDatagrams();
    // One datagram from `sender`:`senderPort`, with the query destinations
    // readDatagrams found.
    void handleDatagram(const QByteArray& packet, const QHostAddress& sender, quint16 senderPort,
                        const QList<QPair<QHostAddress, quint16>>& targets, bool overridden);

    QUdpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    int m_intervalMs = 1000;
    quint16 m_queryId = 0;
    QHash<quint16, QHostAddress> m_statusRequests; // transaction -> host asked
    QSet<QString> m_asked;                          // hosts asked for their names
};
