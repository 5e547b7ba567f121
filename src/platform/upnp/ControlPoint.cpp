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
bool g_environmentRead = false;

// VANTROC_SSDP_DESTINATION ("127.0.0.1:41234", "[::1]:41234") sets the first
// default destination of the process, so that test runs of the whole program
// never reach the real SSDP group. Only loopback and "any" addresses are
// taken. Called with g_defaultMutex held.
void readEnvironmentLocked()
{
    if (g_environmentRead)
        return;
    g_environmentRead = true;
    const QString value = qEnvironmentVariable("VANTROC_SSDP_DESTINATION");
    if (value.isEmpty())
        return;
    QHostAddress address;
    quint16 port = 0;
    if (!ControlPoint::parseOverrideDestination(value, &address, &port)) {
        qWarning("[ControlPoint] VANTROC_SSDP_DESTINATION ignored: not a loopback address and port");
        return;
    }
    g_defaultAddress = address;
    g_defaultPort = port;
}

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

bool ControlPoint::parseOverrideDestination(const QString& text, QHostAddress* address, quint16* port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return false; // an IPv6 address needs its brackets
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number == 0 || number > 65535)
        return false;
    QHostAddress parsed;
    if (!parsed.setAddress(host))
        return false;
    const bool any = parsed == QHostAddress(QHostAddress::AnyIPv4) || parsed == QHostAddress(QHostAddress::AnyIPv6);
    if (!parsed.isLoopback() && !any)
        return false;
    if (address)
        *address = parsed;
    if (port)
        *port = quint16(number);
    return true;
}

void ControlPoint::setDefaultSearchDestination(const QHostAddress& address, quint16 port)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_environmentRead = true;
    g_defaultAddress = address;
    g_defaultPort = address.isNull() ? kSSDPPort : port;
}

QHostAddress ControlPoint::defaultSearchAddress()
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    readEnvironmentLocked();
    return g_defaultAddress.isNull() ? ssdpMulticastAddress() : g_defaultAddress;
}

quint16 ControlPoint::defaultSearchPort()
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    readEnvironmentLocked();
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
