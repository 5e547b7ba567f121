#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;
class QUdpSocket;

namespace net {

// One instance of a service found by multicast DNS.
struct MdnsService {
    QString instance;               // "Living Room NAS._smb._tcp.local"
    QString name;                   // the instance's own label: "Living Room NAS"
    QString host;                   // "nas.local"
    quint16 port = 0;
    QList<QHostAddress> addresses;  // IPv4 first
    QList<QByteArray> txt;          // "key=value" strings as sent
};

// Browses one service type ("_smb._tcp.local", "_googlecast._tcp.local") by
// multicast DNS queries sent from an ephemeral port, so that a responder on
// the same machine keeps 5353 and answers us by unicast. Queries go out at
// the start and again after 1, 2, 4... seconds, at most every 60 s. An
// instance is reported once it has a target host, a port and an address
// (missing records are asked for), and reported gone when a record with TTL
// 0 withdraws it or when its pointer record expires: answers to a query from
// an ephemeral port carry short TTLs and goodbyes never reach that port, so
// an instance is asked for again at 80 and 90 % of its TTL and dropped when
// no answer renewed it. Answers are taken only from the port queries go to,
// only from a sender on the link of the interface they arrived on (RFC 6762
// section 11), and with a destination set by VANTROC_MDNS_DESTINATION
// ("127.0.0.1:5353") only from that address: test runs never reach the real
// network. Whatever responders send, a browse keeps at most 128 instances,
// of which the pointer records of one responder address bring at most 16
// (the first it sent; one host cannot crowd out the others), and addresses
// (at most 8 each) only of the hosts its instances name; messages of more
// than 64 records are not read. An instance whose service record names port
// 0 is dropped (reported gone if it was reported). No Avahi.
// Main thread; signals arrive there.
class MdnsBrowser : public QObject {
    Q_OBJECT
public:
    explicit MdnsBrowser(const QString& serviceType, QObject* parent = nullptr);
    ~MdnsBrowser() override;

    QString serviceType() const { return m_serviceType; }
    // Starts (or restarts, forgetting every instance) the browse; false when
    // no socket could be opened.
    bool start();
    void stop();
    bool isRunning() const { return m_socket != nullptr; }

    QList<MdnsService> instances() const;

    // Where queries go: VANTROC_MDNS_DESTINATION ("127.0.0.1:5353",
    // "[::1]:5353"; numeric addresses only), else 224.0.0.251:5353. Nothing
    // for an override that cannot be read: then start() fails and nothing is
    // sent.
    static std::optional<QPair<QHostAddress, quint16>> destination();

signals:
    void instanceAdded(const net::MdnsService& service);
    void instanceRemoved(const QString& instance);

private:
    friend struct MdnsBrowserAccess; // the fuzz target's way to handle()

    void sendQuery();
    void readDatagrams();
    // One response from `sender`, the responder's address.
    void handle(const QByteArray& packet, const QHostAddress& sender);
    int instancesFrom(const QHostAddress& sender) const;
    void askForMissing();
    void expire();

    struct Entry {
        MdnsService service;
        QHostAddress sender;  // whose pointer record brought the instance
        bool pointed = false;
        bool hasSrv = false;
        bool reported = false;
        qint64 renewedAt = 0; // ms since epoch of the last pointer answer
        qint64 ttlMs = 0;
        int refreshes = 0;    // queries sent since that answer
    };

    QString m_serviceType;
    QUdpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    QTimer* m_expiry = nullptr;
    int m_intervalMs = 1000;
    QHash<QString, Entry> m_entries;                    // by lower-cased instance name
    QHash<QString, QList<QHostAddress>> m_hostAddresses; // by lower-cased host
};

} // namespace net
