/*
 * Discovers SMB hosts over UDP in two steps. A timer repeats a wildcard name query; a host that
 * answers is sent a node status request, and the name in its reply goes out through hostFound.
 * Both kinds of answer arrive on the same socket, and handleDatagram() tells them apart by looking
 * the transaction id up in m_statusRequests first. start() and stop() both clear the requests and
 * asked hosts, so a new start reports hosts afresh.
 */
#include "access/smb/KNSMBNetbiosBrowser.h"

#include "platform/net/DiscoveryDestination.h"
#include "platform/net/NetbiosNodeStatus.h"
#include "platform/smb/NetbiosPacket.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr quint16 kPort = 137;
constexpr int kRequeryMs = 30000;

QByteArray wildcardName()
{
    // A NetBIOS name fills 16 bytes; the wildcard is an asterisk followed by 15 zero bytes.
    QByteArray name(16, '\0');
    name[0] = '*';
    return name;
}

// Where the query goes: the override, or every interface's broadcast address.
QList<QPair<QHostAddress, quint16>> destinations(bool* overridden)
{
    QList<QPair<QHostAddress, quint16>> result;
    const net::DiscoveryDestination override =
        net::discoveryDestination("VANTROC_NETBIOS_DESTINATION", kPort, "KNSMBNetbiosBrowser", true);
    *overridden = override.state != net::DiscoveryDestination::State::Unset;
    if (*overridden) {
        // An override that cannot be used sends nothing.
        if (override.state == net::DiscoveryDestination::State::Set)
            result.append({override.address, override.port});
        return result;
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        // Interfaces that are down, loopback or unable to broadcast are passed over.
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)
            || !(flags & QNetworkInterface::CanBroadcast))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull())
                result.append({entry.broadcast(), kPort});
    }
    return result;
}

} // namespace

KNSMBNetbiosBrowser::KNSMBNetbiosBrowser(QObject* parent)
    : QObject(parent)
{
}

KNSMBNetbiosBrowser::~KNSMBNetbiosBrowser()
{
    stop();
}

bool KNSMBNetbiosBrowser::start()
{
    stop();
    m_socket = new QUdpSocket(this);
    // Port 0 lets the system pick a free port, so the browser does not compete for port 137 on
    // this machine.
    if (!m_socket->bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DefaultForPlatform)) {
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &KNSMBNetbiosBrowser::readDatagrams);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_intervalMs = 1000;
    connect(m_timer, &QTimer::timeout, this, [this] {
        sendQuery();
        // The wait doubles up to the cap: 1, 2, 4, 8, 16, then 30 s instead of 32, which puts
        // queries at 0, 1, 3, 7, 15, 31 and 61 s.
        m_intervalMs = qMin(m_intervalMs * 2, kRequeryMs);
        m_timer->start(m_intervalMs);
    });
    m_timer->start(m_intervalMs);
    sendQuery();
    return true;
}

void KNSMBNetbiosBrowser::stop()
{
    delete m_timer;
    m_timer = nullptr;
    delete m_socket;
    m_socket = nullptr;
    m_statusRequests.clear();
    // Without this, hosts asked in an earlier run would be skipped in the next one.
    m_asked.clear();
}

void KNSMBNetbiosBrowser::sendQuery()
{
    if (!m_socket)
        return;
    // The upper bound is exclusive, so ids run from 1 to 65534. Name answers are checked against
    // the latest id.
    m_queryId = quint16(QRandomGenerator::global()->bounded(1, 0xffff));
    bool overridden = false;
    const QByteArray query = smb::netbios::nameQuery(m_queryId, wildcardName(), true);
    for (const auto& [address, port] : destinations(&overridden))
        m_socket->writeDatagram(query, address, port);
}

void KNSMBNetbiosBrowser::readDatagrams()
{
    bool overridden = false;
    // Worked out once for the whole batch, as listing the interfaces for each datagram would be
    // wasteful.
    const auto targets = destinations(&overridden);
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(2048);
        handleDatagram(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()), targets, overridden);
    }
}

void KNSMBNetbiosBrowser::handleDatagram(const QByteArray& packet, const QHostAddress& sender, quint16 senderPort,
                                         const QList<QPair<QHostAddress, quint16>>& targets, bool overridden)
{
    // A node status answer: only from the host asked, for its transaction.
    if (packet.size() >= 2) {
        // The id is the first two bytes, high byte first: 0x12 0x34 gives 0x1234.
        const quint16 id = quint16((quint8(packet[0]) << 8) | quint8(packet[1]));
        const auto asked = m_statusRequests.constFind(id);
        if (asked != m_statusRequests.constEnd()) {
            if (!asked->isEqual(sender, QHostAddress::TolerantConversion))
                return;
            const auto names = net::netbios::parseNodeStatusResponse(packet, id);
            if (!names)
                return;
            // Copied before the removal, which invalidates the iterator.
            const QHostAddress host = *asked;
            m_statusRequests.remove(id);
            const QString name = net::netbios::serverName(*names);
            if (!name.isEmpty())
                emit hostFound(name, host);
            return;
        }
    }
    // A name query answer: from the port asked, and with a loopback
    // override only from that address.
    if (senderPort != (targets.isEmpty() ? kPort : targets.first().second))
        return;
    // Other overrides are not held to their address, since one may be a broadcast address that
    // hosts answer from their own.
    if (overridden && !targets.isEmpty() && targets.first().first.isLoopback()
        && !targets.first().first.isEqual(sender, QHostAddress::TolerantConversion))
        return;
    if (!smb::netbios::parseNameQueryResponse(packet, m_queryId, wildcardName()))
        return;
    const QString key = sender.toString();
    // The query is repeated, so the same host answers again and again; it gets one status request
    // per start.
    if (m_asked.contains(key))
        return;
    m_asked.insert(key);
    const quint16 id = quint16(QRandomGenerator::global()->bounded(1, 0xffff));
    // Recorded before the request is sent, so that the reply finds its transaction and the host it
    // must come from.
    m_statusRequests.insert(id, sender);
    if (m_socket)
        m_socket->writeDatagram(net::netbios::nodeStatusRequest(id), sender, senderPort);
}
