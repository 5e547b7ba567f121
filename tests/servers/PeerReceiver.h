#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class QSslSocket;
class QTcpServer;
class QUdpSocket;

namespace peer {
class PeerConnection;
class PeerIdentity;
}

// The receiving side of the peer link, playing the television edition in the
// tests: an mDNS responder that announces receivers, receivers that accept
// invitations as their user would (at once, never, declining, or accepting
// and then talking, which the inviter must refuse), and a relay that sits in
// the middle. They speak the wire format of platform/peer/PeerWire.h only.
namespace peertest {

// Answers mDNS queries for the instances of one service type, by unicast to
// the querier. Bound to `address` on a port of its own (VANTROC_MDNS_DESTINATION
// then points at it), or with `multicast` to 5353 of every address with the
// group 224.0.0.251 joined, as a responder on a network does.
class PeerMdnsResponder : public QObject {
    Q_OBJECT
public:
    PeerMdnsResponder(const QString& serviceType, const QHostAddress& address);
    ~PeerMdnsResponder() override;

    bool start(bool multicast = false);
    // "127.0.0.1:<port>" for VANTROC_MDNS_DESTINATION.
    QByteArray destination() const;

    // Announces `label` at this responder's address and `port`; records carry `ttl` seconds.
    void add(const QString& label, quint16 port, quint32 ttl = 10);
    // Stops answering for `label` (the querier drops it once its TTL ran out).
    void remove(const QString& label);

private:
    void read();

    struct Entry {
        QString label;
        quint16 port;
        quint32 ttl;
    };
    QString m_serviceType;
    QHostAddress m_address;
    QUdpSocket* m_socket = nullptr;
    QList<Entry> m_entries;
};

class PeerReceiver : public QObject {
    Q_OBJECT
public:
    enum Policy {
        AcceptAtOnce,    // accepts as soon as the code is shown
        Decline,         // declines once the code is shown
        Ignore,          // shows the code and never answers
        AcceptThenTalk,  // accepts, then sends a frame of its own
        Manual,          // waits for accept()
    };

    PeerReceiver(const QString& name, Policy policy, const QHostAddress& address = QHostAddress::LocalHost);
    ~PeerReceiver() override;

    bool start(QString* error = nullptr);
    // Closes the listener and every link at once, as a receiver that is killed.
    void kill();

    QString name() const { return m_name; }
    quint16 port() const;
    // Certificate and key (PEM) of this receiver, for receivers of other kinds.
    QByteArray certificatePem() const;
    QByteArray keyPem() const;

    // Closes each link once it delivered its message (a timing signal for benchmarks).
    void setCloseAfterMessage(bool close) { m_closeAfterMessage = close; }

    // Accepts the pending invitation (Manual).
    void accept();

    QStringList codes() const { return m_codes; }
    QList<QByteArray> messages() const { return m_messages; }
    int invitations() const { return m_invitations; }
    int declinedAsBusy() const { return m_busy; }
    int confirmations() const { return m_confirmations; }

    // Called for each message, with the link's inviter name.
    std::function<void(const QByteArray& message)> onMessage;
    // Called with each code shown.
    std::function<void(const QString& code)> onCode;

private:
    struct Link;
    void incoming(qintptr descriptor);
    void read(Link* link);
    void handle(Link* link, quint8 type, const QByteArray& payload);
    void drop(Link* link);

    QString m_name;
    Policy m_policy;
    QHostAddress m_address;
    std::shared_ptr<peer::PeerIdentity> m_identity;
    QTcpServer* m_server = nullptr;
    QList<Link*> m_links;
    Link* m_pending = nullptr;
    QStringList m_codes;
    QList<QByteArray> m_messages;
    int m_invitations = 0;
    int m_busy = 0;
    int m_confirmations = 0;
    bool m_closeAfterMessage = false;
};

// A party in the middle: a receiver (accepting at once) toward the inviter
// and an inviter of its own toward the real receiver, confirming that
// side's code at once and passing the message on.
class PeerRelay : public QObject {
    Q_OBJECT
public:
    PeerRelay(const QString& name, const QHostAddress& address, const QHostAddress& target, quint16 targetPort);
    ~PeerRelay() override;
    bool start(QString* error = nullptr);
    quint16 port() const;
    // The codes shown toward the inviter and toward the receiver.
    QStringList inviterCodes() const;
    QStringList receiverCodes() const { return m_receiverCodes; }

private:
    std::unique_ptr<PeerReceiver> m_front;
    QHostAddress m_target;
    quint16 m_targetPort;
    peer::PeerConnection* m_back = nullptr;
    QStringList m_receiverCodes;
    QList<QByteArray> m_forward;
};

// The service type the product browses, with ".local".
QString serviceType();

} // namespace peertest
