#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <memory>

class QUdpSocket;

namespace upnp {

// A UPnP control point: finds devices on the local network with SSDP.
// Searches go as M-SEARCH datagrams to the SSDP multicast group
// 239.255.255.250:1900, or to the search destination set on the control point
// (tests use a socket on the loopback interface). Creating a control point
// sends nothing. Main thread only.
class ControlPoint {
public:
    static constexpr quint16 kSSDPPort = 1900;
    static QHostAddress ssdpMulticastAddress(); // 239.255.255.250

    // The destination of searches of control points created from now on;
    // a null address restores the SSDP multicast group and port. Tests point
    // it at the loopback interface before anything may search.
    static void setDefaultSearchDestination(const QHostAddress& address, quint16 port);
    static QHostAddress defaultSearchAddress();
    // Reads "address:port" ("[v6]:port" for IPv6) where the address is a
    // loopback or "any" address; false for anything else. The environment's
    // first default destination is read with it.
    static bool parseOverrideDestination(const QString& text, QHostAddress* address, quint16* port);
    static quint16 defaultSearchPort();

    ControlPoint();
    ~ControlPoint();
    ControlPoint(const ControlPoint&) = delete;
    ControlPoint& operator=(const ControlPoint&) = delete;

    // Where this control point sends its searches.
    void setSearchDestination(const QHostAddress& address, quint16 port);
    QHostAddress searchAddress() const { return m_searchAddress; }
    quint16 searchPort() const { return m_searchPort; }

    // Sends one search for `target` (an SSDP search target such as
    // "upnp:rootdevice") with a maximum wait of `mx` seconds (clamped to
    // 1..120). Returns false when the datagram could not be sent.
    bool search(const QString& target, int mx);

    // The M-SEARCH request of a search for `target` to `address`:`port`.
    static QByteArray searchRequest(const QString& target, int mx, const QHostAddress& address, quint16 port);

private:
    std::unique_ptr<QUdpSocket> m_socket;
    QHostAddress m_searchAddress;
    quint16 m_searchPort;
};

} // namespace upnp
