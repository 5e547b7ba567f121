#include "servers/SsdpChurnHost.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

namespace {

// Byebyes sent for each server after the next ones were announced.
constexpr int kByebyes = 3;

QByteArray description(const QString& uuid)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                          "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
                          "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                          "<friendlyName>Churn %1</friendlyName><UDN>uuid:%1</UDN><serviceList><service>"
                          "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
                          "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
                          "<controlURL>/control</controlURL><eventSubURL>/event</eventSubURL>"
                          "<SCPDURL>/scpd.xml</SCPDURL></service></serviceList></device></root>\n")
        .arg(uuid)
        .toUtf8();
}

} // namespace

QString SsdpChurnHost::uuidOf(int index, int n)
{
    return QStringLiteral("5eedc0de-%1-4000-8000-%2").arg(index, 4, 16, QLatin1Char('0')).arg(n, 12, 16, QLatin1Char('0'));
}

bool SsdpChurnHost::start(const QStringList& addresses, int perSecond)
{
    for (const QString& text : addresses) {
        Address address;
        address.address = QHostAddress(text);
        address.index = int(m_addresses.size());
        address.announcer = new QUdpSocket(this);
        address.server = new QTcpServer(this);
        if (!address.announcer->bind(address.address, 0) || !address.server->listen(address.address, 0))
            return false;
        QTcpServer* server = address.server;
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
        m_addresses.append(address);
    }
    connect(&m_timer, &QTimer::timeout, this, &SsdpChurnHost::tick);
    m_timer.start(std::max(1, 1000 / std::max(1, perSecond)));
    tick();
    return true;
}

void SsdpChurnHost::stop()
{
    m_timer.stop();
}

QString SsdpChurnHost::announceOne()
{
    if (m_addresses.isEmpty())
        return QString();
    Address& first = m_addresses.first();
    announce(first, first.next, true);
    ++m_announced;
    return uuidOf(0, first.next++);
}

void SsdpChurnHost::tick()
{
    for (Address& address : m_addresses) {
        announce(address, address.next, true);
        for (int back = 1; back <= kByebyes && address.next - back >= 0; ++back)
            announce(address, address.next - back, false);
        ++address.next;
        ++m_announced;
    }
}

void SsdpChurnHost::announce(const Address& address, int n, bool alive)
{
    const QString uuid = uuidOf(address.index, n);
    QByteArray message = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n";
    if (alive)
        message += "CACHE-CONTROL: max-age=1800\r\nLOCATION: http://" + address.address.toString().toUtf8() + ':'
            + QByteArray::number(address.server->serverPort()) + "/d/" + uuid.toUtf8()
            + ".xml\r\nSERVER: Linux UPnP/1.0 Churn/1\r\n";
    message += "NT: upnp:rootdevice\r\nNTS: " + QByteArray(alive ? "ssdp:alive" : "ssdp:byebye") + "\r\nUSN: uuid:"
        + uuid.toUtf8() + "::upnp:rootdevice\r\n\r\n";
    address.announcer->writeDatagram(message, QHostAddress(QStringLiteral("239.255.255.250")), 1900);
}

void SsdpChurnHost::accept(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            answer(socket, head->left(head->indexOf("\r\n")).split(' ').value(1));
        });
    }
}

void SsdpChurnHost::answer(QTcpSocket* socket, const QByteArray& path)
{
    // One request a connection.
    if (path.startsWith("/d/") && path.endsWith(".xml")) {
        const QByteArray body = description(QString::fromLatin1(path.mid(3).chopped(4)));
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    } else {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    socket->disconnectFromHost();
}
