#include "platform/net/MdnsBrowser.h"

#include "platform/net/MdnsMessage.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

namespace net {

namespace {

constexpr int kMaxIntervalMs = 60000;

QString key(const QString& name)
{
    return name.toLower();
}

// Whether `sender` lies in a subnet of the interface the datagram came in on
// (of any interface when the system did not say which).
bool onLink(const QNetworkDatagram& datagram)
{
    const QHostAddress sender = datagram.senderAddress();
    QList<QNetworkInterface> interfaces;
    if (datagram.interfaceIndex() > 0)
        interfaces.append(QNetworkInterface::interfaceFromIndex(int(datagram.interfaceIndex())));
    else
        interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : std::as_const(interfaces)) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != sender.protocol())
                continue;
            if (sender.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
            if (sender.protocol() == QAbstractSocket::IPv6Protocol && sender.isLinkLocal())
                return true;
        }
    }
    return false;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

MdnsBrowser::MdnsBrowser(const QString& serviceType, QObject* parent)
    : QObject(parent), m_serviceType(serviceType)
{
}

MdnsBrowser::~MdnsBrowser()
{
    stop();
}

QPair<QHostAddress, quint16> MdnsBrowser::destination()
{
    QPair<QHostAddress, quint16> result{QHostAddress(QStringLiteral("224.0.0.251")), 5353};
    const QString value = qEnvironmentVariable("VANTROC_MDNS_DESTINATION").trimmed();
    if (value.isEmpty())
        return result;
    QString host = value;
    const int colon = value.lastIndexOf(u':');
    if (colon > 0 && !value.startsWith(u'[')) {
        bool ok = false;
        const uint port = value.mid(colon + 1).toUInt(&ok);
        if (ok && port > 0 && port < 65536) {
            host = value.left(colon);
            result.second = quint16(port);
        }
    }
    QHostAddress address;
    if (address.setAddress(host))
        result.first = address;
    return result;
}

bool MdnsBrowser::start()
{
    stop();
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(QHostAddress::AnyIPv4, 0)) {
        qWarning().noquote() << "[mDNS] cannot open a socket:" << m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    m_socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 255);
    connect(m_socket, &QUdpSocket::readyRead, this, &MdnsBrowser::readDatagrams);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        sendQuery();
        m_intervalMs = qMin(m_intervalMs * 2, kMaxIntervalMs);
        m_timer->start(m_intervalMs);
    });
    m_intervalMs = 1000;
    m_expiry = new QTimer(this);
    m_expiry->setInterval(250);
    connect(m_expiry, &QTimer::timeout, this, &MdnsBrowser::expire);
    m_expiry->start();
    sendQuery();
    m_timer->start(m_intervalMs);
    return true;
}

void MdnsBrowser::stop()
{
    delete m_timer;
    m_timer = nullptr;
    delete m_expiry;
    m_expiry = nullptr;
    delete m_socket;
    m_socket = nullptr;
    m_entries.clear();
    m_hostAddresses.clear();
}

QList<MdnsService> MdnsBrowser::instances() const
{
    QList<MdnsService> result;
    for (const Entry& entry : m_entries)
        if (entry.reported)
            result.append(entry.service);
    return result;
}

void MdnsBrowser::sendQuery()
{
    if (!m_socket)
        return;
    const auto [address, port] = destination();
    m_socket->writeDatagram(mdns::query({{m_serviceType, mdns::PTR}}, true), address, port);
    askForMissing();
}

void MdnsBrowser::askForMissing()
{
    if (!m_socket)
        return;
    QList<QPair<QString, quint16>> questions;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (!entry.pointed || entry.reported)
            continue;
        if (!entry.hasSrv) {
            questions.append({entry.service.instance, mdns::SRV});
            questions.append({entry.service.instance, mdns::TXT});
        } else if (!m_hostAddresses.contains(key(entry.service.host))) {
            questions.append({entry.service.host, mdns::A});
        }
    }
    if (questions.isEmpty())
        return;
    const auto [address, port] = destination();
    m_socket->writeDatagram(mdns::query(questions, true), address, port);
}

void MdnsBrowser::expire()
{
    if (!m_socket)
        return;
    const qint64 time = now();
    QStringList removed;
    bool ask = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& entry = it.value();
        if (!entry.pointed || entry.ttlMs <= 0) {
            ++it;
            continue;
        }
        const qint64 age = time - entry.renewedAt;
        if (age >= entry.ttlMs) {
            if (entry.reported)
                removed.append(entry.service.instance);
            it = m_entries.erase(it);
            continue;
        }
        // Asked again at 80 % and at 90 % of the TTL.
        const int due = age >= entry.ttlMs * 9 / 10 ? 2 : age >= entry.ttlMs * 8 / 10 ? 1 : 0;
        if (due > entry.refreshes) {
            entry.refreshes = due;
            ask = true;
        }
        ++it;
    }
    if (ask) {
        const auto [address, port] = destination();
        m_socket->writeDatagram(mdns::query({{m_serviceType, mdns::PTR}}, true), address, port);
    }
    for (const QString& instance : std::as_const(removed))
        emit instanceRemoved(instance);
}

void MdnsBrowser::readDatagrams()
{
    const auto [address, port] = destination();
    const bool overridden = !address.isMulticast();
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(9000);
        // Only responders: the port queries go to, and with a destination of
        // our own only that address.
        if (datagram.senderPort() != port)
            continue;
        if (overridden && !datagram.senderAddress().isEqual(address, QHostAddress::TolerantConversion))
            continue;
        if (!onLink(datagram))
            continue;
        handle(datagram.data());
    }
}

void MdnsBrowser::handle(const QByteArray& packet)
{
    const std::optional<mdns::Message> message = mdns::parse(packet);
    if (!message || !message->isResponse)
        return;
    const QString suffix = QLatin1Char('.') + m_serviceType;
    QStringList withdrawn;
    for (const mdns::Record& record : message->records) {
        if (record.type == mdns::PTR && key(record.name) == key(m_serviceType)) {
            if (!record.target.endsWith(suffix, Qt::CaseInsensitive) || record.target.size() <= suffix.size())
                continue;
            Entry& entry = m_entries[key(record.target)];
            if (record.ttl == 0) {
                withdrawn.append(key(record.target));
                continue;
            }
            entry.pointed = true;
            entry.renewedAt = now();
            entry.ttlMs = qint64(record.ttl) * 1000;
            entry.refreshes = 0;
            entry.service.instance = record.target;
            entry.service.name = record.target.left(record.target.size() - suffix.size());
        }
    }
    for (const mdns::Record& record : message->records) {
        if (record.type == mdns::SRV && m_entries.contains(key(record.name))) {
            Entry& entry = m_entries[key(record.name)];
            if (record.ttl == 0) {
                withdrawn.append(key(record.name));
                continue;
            }
            entry.hasSrv = true;
            entry.service.host = record.target;
            entry.service.port = record.port;
        } else if (record.type == mdns::TXT && m_entries.contains(key(record.name))) {
            m_entries[key(record.name)].service.txt = record.txt;
        } else if ((record.type == mdns::A || record.type == mdns::AAAA) && record.ttl > 0) {
            QHostAddress address;
            if (record.type == mdns::A)
                address.setAddress(quint32((quint8(record.address[0]) << 24) | (quint8(record.address[1]) << 16)
                                           | (quint8(record.address[2]) << 8) | quint8(record.address[3])));
            else
                address.setAddress(reinterpret_cast<const quint8*>(record.address.constData()));
            QList<QHostAddress>& list = m_hostAddresses[key(record.name)];
            if (!list.contains(address)) {
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    list.prepend(address);
                else
                    list.append(address);
            }
        }
    }
    QStringList removed;
    for (const QString& name : std::as_const(withdrawn)) {
        const Entry entry = m_entries.take(name);
        if (entry.reported)
            removed.append(entry.service.instance);
    }
    QList<MdnsService> added;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        Entry& entry = it.value();
        if (entry.reported || !entry.pointed || !entry.hasSrv)
            continue;
        const auto addresses = m_hostAddresses.constFind(key(entry.service.host));
        if (addresses == m_hostAddresses.constEnd() || addresses->isEmpty())
            continue;
        entry.service.addresses = *addresses;
        entry.reported = true;
        added.append(entry.service);
    }
    askForMissing();
    // Receivers may stop or restart the browse: the tables are not touched
    // after the first signal.
    for (const QString& instance : std::as_const(removed))
        emit instanceRemoved(instance);
    for (const MdnsService& service : std::as_const(added))
        emit instanceAdded(service);
}

} // namespace net
