/*
 * Plays the receiving side of peer pairing for tests: an mDNS responder that announces receivers,
 * a TLS receiver that follows the pairing protocol, and a relay that sits between an inviter and a
 * real receiver. In the receiver, accepted connections run from TlsServer through incoming() and
 * read() to handle(), which moves a Link from step to step. One invitation at a time is held in
 * m_pending. The relay builds on this by reacting to the front receiver's onCode and onMessage
 * callbacks. All of it is driven by Qt signals, so an event loop has to run.
 */
#include "servers/PeerReceiver.h"

#include "platform/net/MdnsMessage.h"
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerIdentity.h"
#include "platform/peer/PeerWire.h"

#include <QNetworkDatagram>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QUdpSocket>

namespace peertest {

namespace wire = peer::wire;

QString serviceType()
{
    return QStringLiteral("_vantroc-auth._tcp.local");
}

// --- mDNS -------------------------------------------------------------------

PeerMdnsResponder::PeerMdnsResponder(const QString& serviceType, const QHostAddress& address)
    : m_serviceType(serviceType), m_address(address)
{
}

PeerMdnsResponder::~PeerMdnsResponder() = default;

// With multicast, port 5353 is bound as shared, because another mDNS responder on the machine may
// hold it too. Otherwise the system picks a port on m_address, and destination() tells where
// queries must be sent.
bool PeerMdnsResponder::start(bool multicast)
{
    m_socket = new QUdpSocket(this);
    if (multicast) {
        if (!m_socket->bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return false;
        m_socket->joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251")));
    } else if (!m_socket->bind(m_address, 0)) {
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &PeerMdnsResponder::read);
    return true;
}

QByteArray PeerMdnsResponder::destination() const
{
    return m_address.toString().toUtf8() + ':' + QByteArray::number(m_socket ? m_socket->localPort() : 0);
}

void PeerMdnsResponder::add(const QString& label, quint16 port, quint32 ttl)
{
    // A label has one entry at most: adding it again replaces its port and TTL.
    remove(label);
    m_entries.append({label, port, ttl});
}

void PeerMdnsResponder::remove(const QString& label)
{
    m_entries.removeIf([&](const Entry& entry) { return entry.label == label; });
}

void PeerMdnsResponder::read()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const std::optional<net::mdns::Message> query = net::mdns::parse(datagram.data());
        // Responses are skipped because other responders' answers reach the multicast group as
        // well. The question itself is not looked at: a query that parses is answered with all
        // entries.
        if (!query || query->isResponse || m_entries.isEmpty())
            continue;
        QList<net::mdns::Record> records;
        for (const Entry& entry : std::as_const(m_entries)) {
            const QString instance = entry.label + u'.' + m_serviceType;
            // The port in the host name gives entries on different ports separate hosts, though
            // all resolve to m_address. A client follows PTR to the instance, SRV to host and
            // port, and A to the address.
            const QString host = QStringLiteral("receiver-%1.local").arg(entry.port);
            records.append({m_serviceType, net::mdns::PTR, 1, entry.ttl, instance});
            net::mdns::Record srv{instance, net::mdns::SRV, 1, entry.ttl, host};
            srv.port = entry.port;
            records.append(srv);
            net::mdns::Record txt{instance, net::mdns::TXT, 1, entry.ttl};
            txt.txt = {QByteArrayLiteral("v=1")};
            records.append(txt);
            net::mdns::Record a{host, net::mdns::A, 1, entry.ttl};
            const quint32 ip = m_address.toIPv4Address();
            a.address = QByteArray(4, 0);
            for (int i = 0; i < 4; ++i)
                a.address[i] = char(ip >> (24 - 8 * i));
            records.append(a);
        }
        m_socket->writeDatagram(net::mdns::response(records), datagram.senderAddress(), datagram.senderPort());
    }
}

// --- receiver ---------------------------------------------------------------

namespace {

// Hands each accepted descriptor over before Qt wraps it in a plain socket.
class TlsServer : public QTcpServer {
public:
    TlsServer(std::function<void(qintptr)> take, QObject* parent) : QTcpServer(parent), m_take(std::move(take)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_take(descriptor); }

private:
    std::function<void(qintptr)> m_take;
};

} // namespace

// One inviter's connection. It is allocated in incoming() and freed in drop() or kill(), and
// signal handlers hold plain pointers to it, so membership in m_links is the test for whether it
// still exists.
struct PeerReceiver::Link {
    QSslSocket* socket = nullptr;
    wire::FrameReader reader;
    // The steps are passed in this order and none is skipped. A frame that does not fit the
    // current step ends the connection in handle().
    enum Step { AwaitHello, AwaitNonce, Shown, Accepted, Confirmed } step = AwaitHello;
    QByteArray inviterCertificate;
    QByteArray nonce;
    QString code;
};

PeerReceiver::PeerReceiver(const QString& name, Policy policy, const QHostAddress& address)
    : m_name(name), m_policy(policy), m_address(address), m_identity(peer::PeerIdentity::make(name))
{
}

PeerReceiver::~PeerReceiver()
{
    kill();
}

bool PeerReceiver::start(QString* error)
{
    if (!m_identity) {
        if (error)
            *error = QStringLiteral("no certificate");
        return false;
    }
    m_server = new TlsServer([this](qintptr descriptor) { incoming(descriptor); }, this);
    if (!m_server->listen(m_address, 0)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

void PeerReceiver::kill()
{
    // The server goes first, so no new connection can arrive during the loop. Signals are cut
    // before abort(), whose disconnected signal would otherwise call drop() and change m_links
    // while it is being walked. A second call finds nothing left to do.
    delete m_server;
    m_server = nullptr;
    for (Link* link : std::as_const(m_links)) {
        link->socket->disconnect(this);
        link->socket->abort();
        link->socket->deleteLater();
        delete link;
    }
    m_links.clear();
    m_pending = nullptr;
}

quint16 PeerReceiver::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

// Call this and keyPem() once start() has succeeded, as that is where a missing identity is
// reported.
QByteArray PeerReceiver::certificatePem() const
{
    return m_identity->certificate().toPem();
}

QByteArray PeerReceiver::keyPem() const
{
    return m_identity->key().toPem();
}

void PeerReceiver::incoming(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    // The inviter's certificate comes in its Hello and is bound into the
    // code; asking for it in the handshake too only costs time.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setLocalCertificate(m_identity->certificate());
    configuration.setPrivateKey(m_identity->key());
    socket->setSslConfiguration(configuration);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* link = new Link;
    link->socket = socket;
    m_links.append(link);
    // Connected before the handshake starts, so that no data or disconnect is missed.
    connect(socket, &QSslSocket::readyRead, this, [this, link] { read(link); });
    connect(socket, &QSslSocket::disconnected, this, [this, link] { drop(link); });
    socket->startServerEncryption();
}

void PeerReceiver::read(Link* link)
{
    link->reader.append(link->socket->readAll());
    // One read can hold several frames or part of one. handle() may delete the link, so it is
    // looked up in m_links before each use; the lookup compares pointers and does not touch the
    // Link.
    while (m_links.contains(link)) {
        const std::optional<wire::FrameReader::Frame> frame = link->reader.next();
        if (!frame)
            break;
        handle(link, frame->type, frame->payload);
    }
    if (m_links.contains(link) && link->reader.isBad())
        drop(link);
}

void PeerReceiver::handle(Link* link, quint8 type, const QByteArray& payload)
{
    QSslSocket* socket = link->socket;
    if (link->step == Link::AwaitHello && type == wire::Hello) {
        const auto hello = wire::parseHello(payload);
        if (!hello) {
            drop(link);
            return;
        }
        ++m_invitations;
        // While one pairing is open, further inviters are declined and counted as busy. They count
        // as invitations too.
        if (m_pending) {
            ++m_busy;
            socket->write(wire::frame(wire::Decline));
            // drop() aborts the socket, which discards buffered data, so the Decline has to be
            // pushed out first.
            socket->flush();
            drop(link);
            return;
        }
        m_pending = link;
        link->inviterCertificate = hello->second;
        link->nonce = wire::randomNonce();
        link->step = Link::AwaitNonce;
        // Commit is made from the nonce and both certificates and goes out before the inviter's
        // nonce is known. The nonce itself is sent in the next step, too late to be chosen to suit
        // the other one.
        socket->write(wire::frame(wire::Commit, wire::commitment(link->nonce, link->inviterCertificate,
                                                                  m_identity->certificate().toDer())));
        return;
    }
    if (link->step == Link::AwaitNonce && type == wire::Nonce && payload.size() == wire::kNonceSize) {
        socket->write(wire::frame(wire::Nonce, link->nonce));
        // Inviter first, receiver second, for certificates and nonces alike. The inviter must use
        // the same order to arrive at the same code.
        link->code = wire::pairingCode(link->inviterCertificate, m_identity->certificate().toDer(), payload, link->nonce);
        link->step = Link::Shown;
        m_codes.append(link->code);
        // The step is already Shown here, so the callback may call accept() itself; the policy's
        // own accept() then does nothing.
        if (onCode)
            onCode(link->code);
        switch (m_policy) {
        case AcceptAtOnce:
            accept();
            break;
        case AcceptThenTalk:
            accept();
            // A Nonce sent after the Accept is out of turn, which shows how an inviter treats an
            // unexpected frame.
            socket->write(wire::frame(wire::Nonce, wire::randomNonce()));
            break;
        case Decline:
            socket->write(wire::frame(wire::Decline));
            socket->flush();
            drop(link);
            break;
        // The link stays at Shown until accept() is called or the connection ends. A further frame
        // from the inviter in this step drops it.
        case Ignore:
        case Manual:
            break;
        }
        return;
    }
    if (link->step == Link::Accepted && type == wire::Confirm && payload.isEmpty()) {
        link->step = Link::Confirmed;
        ++m_confirmations;
        // The pairing is finished, so the next inviter can be served while this link stays open
        // for messages.
        if (m_pending == link)
            m_pending = nullptr;
        return;
    }
    if (link->step == Link::Confirmed && type == wire::Message) {
        m_messages.append(payload);
        if (onMessage)
            onMessage(payload);
        if (m_closeAfterMessage)
            drop(link);
        return;
    }
    // Reached by a frame of the wrong type, size or step, for example a Message before the
    // Confirm.
    drop(link);
}

void PeerReceiver::accept()
{
    Link* link = m_pending;
    // Without a pending link, or before its code exists, the call has no effect; nor does a second
    // call.
    if (!link || link->step != Link::Shown)
        return;
    link->step = Link::Accepted;
    link->socket->write(wire::frame(wire::Accept));
}

void PeerReceiver::drop(Link* link)
{
    // Makes repeated calls harmless, even with a pointer already freed, since it is only compared.
    if (!m_links.removeOne(link))
        return;
    if (m_pending == link)
        m_pending = nullptr;
    link->socket->disconnect(this);
    link->socket->abort();
    // Deleted later because drop() often runs inside one of this socket's own signals.
    link->socket->deleteLater();
    delete link;
}

// --- relay ------------------------------------------------------------------

PeerRelay::PeerRelay(const QString& name, const QHostAddress& address, const QHostAddress& target, quint16 targetPort)
    : m_front(std::make_unique<PeerReceiver>(name, PeerReceiver::AcceptAtOnce, address)),
      m_target(target),
      m_targetPort(targetPort)
{
}

PeerRelay::~PeerRelay() = default;

bool PeerRelay::start(QString* error)
{
    if (!m_front->start(error))
        return false;
    // The inviter's code shown: the relay invites the real receiver in turn.
    m_front->onCode = [this](const QString&) {
        // A new inviter replaces the connection made for the one before. The two handshakes are
        // separate, each with an identity of the relay's own, so inviterCodes() and
        // m_receiverCodes record two different exchanges.
        delete m_back;
        m_back = new peer::PeerConnection(peer::PeerID(QStringLiteral("receiver"), QStringLiteral("receiver")),
                                          QStringLiteral("Relay"), peer::PeerIdentity::make(QStringLiteral("Relay")),
                                          this);
        connect(m_back, &peer::PeerConnection::codeChanged, this, [this](const QString& code) {
            if (code.isEmpty())
                return;
            m_receiverCodes.append(code);
            // Confirmed at once, without comparing the code to the one the inviter was shown.
            m_back->confirm();
        });
        connect(m_back, &peer::PeerConnection::stateChanged, this, [this](int state) {
            if (state != 2)
                return;
            QString ignored;
            // Sends what arrived before the back connection could take it, in the order received.
            for (const QByteArray& message : std::as_const(m_forward))
                m_back->sendMessage(message, &ignored);
            m_forward.clear();
        });
        m_back->open({m_target}, m_targetPort, 30000);
    };
    m_front->onMessage = [this](const QByteArray& message) {
        QString ignored;
        // The front pairing can finish before the back one, so a message that cannot be passed on
        // yet is kept for the state change above.
        if (!m_back || !m_back->sendMessage(message, &ignored))
            m_forward.append(message);
    };
    return true;
}

quint16 PeerRelay::port() const
{
    return m_front->port();
}

QStringList PeerRelay::inviterCodes() const
{
    return m_front->codes();
}

} // namespace peertest
