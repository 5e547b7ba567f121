#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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
    QHostAddress sender;            // the responder address that announced it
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
// network. An instance is its name together with the responder address
// whose pointer record announced it: the same name announced from another
// address is an instance of its own, reported with that address beside the
// first, so a host that answers first with another's name can neither keep
// it out nor take its place. Only an instance's own address renews it,
// completes it (its service and text records, and the addresses of the host
// it names, as that address gives them) or withdraws it, by a goodbye (TTL 0)
// or a service record on port 0 (nothing can connect there); from any other
// address such records are ignored. An instance that moves to another
// address is reported gone from the old one (goodbye or expiry) and found
// anew from the new one.
//
// Whatever responders send, a browse keeps at most 128 instances, of which
// one responder address brings at most 16, and addresses (at most 8 each)
// only of the hosts its instances name; messages of more than 64 records
// are not read. A host may answer from as many addresses as it likes, so the
// cap alone cannot keep room for others: when the table is full, an address
// heard for the first time always gets a place, and one already there gets
// one while it holds at least two fewer than the address holding the most.
// The place is taken from the address holding the most (of several, the one
// whose latest instance came last), its latest instance going (reported gone
// if it was reported): whoever floods from more addresses churns among its
// own newest instances, and devices listed before keep their places. No Avahi.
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
    // The instance of that name announced from `sender` is gone.
    void instanceRemoved(const QString& instance, const QHostAddress& sender);

private:
    friend struct MdnsBrowserAccess; // the fuzz target's way to handle()

    void sendQuery();
    void readDatagrams();
    // One response from `sender`, the responder's address.
    void handle(const QByteArray& packet, const QHostAddress& sender);
    void askForMissing();
    void expire();

    // An instance or a host as one responder address gives it: the lower-cased
    // name and that address.
    using Key = QPair<QString, QHostAddress>;
    struct Entry {
        MdnsService service;  // service.sender: whose pointer record brought it
        quint64 admitted = 0; // order in which instances were taken in
        bool pointed = false;
        bool hasSrv = false;
        bool reported = false;
        qint64 renewedAt = 0; // ms since epoch of the last pointer answer
        qint64 ttlMs = 0;
        int refreshes = 0;    // queries sent since that answer
    };
    // Whether `sender` may bring one more instance, giving up another
    // address's latest one when the table is full.
    bool makeRoomFor(const QHostAddress& sender, QList<Key>& removed);
    // Forgets the instance, appending it to `removed` if it was reported.
    void drop(QHash<Key, Entry>::iterator entry, QList<Key>& removed);

    QString m_serviceType;
    QUdpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    QTimer* m_expiry = nullptr;
    int m_intervalMs = 1000;
    quint64 m_admissions = 0;
    QHash<Key, Entry> m_entries;                    // by instance and sender
    QHash<Key, QList<QHostAddress>> m_hostAddresses; // by host and the sender that gave them
};

} // namespace net
