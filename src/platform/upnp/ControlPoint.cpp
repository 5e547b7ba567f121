#include "platform/upnp/ControlPoint.h"

#include <QDebug>
#include <QUdpSocket>

#include <algorithm>
#include <mutex>

namespace upnp {

namespace {

std::mutex g_defaultMutex;
QHostAddress g_defaultAddress;
quint16 g_defaultPort = ControlPoint::kSSDPPort;

QString hostHeader(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

QHostAddress ControlPoint::ssdpMulticastAddress()
{
    return QHostAddress(QStringLiteral("239.255.255.250"));
}

void ControlPoint::setDefaultSearchDestination(const QHostAddress& address, quint16 port)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_defaultAddress = address;
    g_defaultPort = address.isNull() ? kSSDPPort : port;
}

QHostAddress ControlPoint::defaultSearchAddress()
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    return g_defaultAddress.isNull() ? ssdpMulticastAddress() : g_defaultAddress;
}

quint16 ControlPoint::defaultSearchPort()
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    return g_defaultPort;
}

ControlPoint::ControlPoint()
    : m_socket(std::make_unique<QUdpSocket>())
    , m_searchAddress(defaultSearchAddress())
    , m_searchPort(defaultSearchPort())
{
}

ControlPoint::~ControlPoint() = default;

void ControlPoint::setSearchDestination(const QHostAddress& address, quint16 port)
{
    if (address.isNull()) {
        m_searchAddress = ssdpMulticastAddress();
        m_searchPort = kSSDPPort;
    } else {
        m_searchAddress = address;
        m_searchPort = port;
    }
}

QByteArray ControlPoint::searchRequest(const QString& target, int mx, const QHostAddress& address, quint16 port)
{
    QByteArray request("M-SEARCH * HTTP/1.1\r\n");
    request += "HOST: " + hostHeader(address, port).toLatin1() + "\r\n";
    request += "MAN: \"ssdp:discover\"\r\n";
    request += "MX: " + QByteArray::number(std::clamp(mx, 1, 120)) + "\r\n";
    request += "ST: " + target.toUtf8() + "\r\n";
    request += "\r\n";
    return request;
}

bool ControlPoint::search(const QString& target, int mx)
{
    if (target.isEmpty())
        return false;
    if (m_socket->state() != QAbstractSocket::BoundState) {
        const bool v6 = m_searchAddress.protocol() == QAbstractSocket::IPv6Protocol;
        if (!m_socket->bind(QHostAddress(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4), 0)) {
            qWarning("[ControlPoint] no socket for searches: %s", qPrintable(m_socket->errorString()));
            return false;
        }
    }
    if (m_searchAddress.isMulticast())
        m_socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
    const QByteArray request = searchRequest(target, mx, m_searchAddress, m_searchPort);
    const qint64 sent = m_socket->writeDatagram(request, m_searchAddress, m_searchPort);
    if (sent != request.size()) {
        qWarning("[ControlPoint] search for %s not sent: %s", qPrintable(target),
                 qPrintable(m_socket->errorString()));
        return false;
    }
    return true;
}

} // namespace upnp
