#include "platform/smb/NetbiosLookup.h"

#include "platform/smb/NetbiosPacket.h"

#include <QHostAddress>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace smb {

namespace {

struct Destination {
    quint32 address = INADDR_BROADCAST; // host byte order
    quint16 port = 137;
};

Destination destination()
{
    Destination result;
    const QString value = qEnvironmentVariable("VANTROC_NETBIOS_DESTINATION").trimmed();
    if (value.isEmpty())
        return result;
    QString host = value;
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const uint port = value.mid(colon + 1).toUInt(&ok);
        if (ok && port > 0 && port < 65536) {
            host = value.left(colon);
            result.port = quint16(port);
        }
    }
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol)
        result.address = address.toIPv4Address();
    else
        qWarning("[SMB] VANTROC_NETBIOS_DESTINATION ignored: not an IPv4 address");
    return result;
}

} // namespace

QString netbiosLookup(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return host;
    const QByteArray name = netbios::netbiosName(host);
    if (name.isEmpty())
        return host;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return host;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const Destination target = destination();
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(target.port);
    to.sin_addr.s_addr = htonl(target.address);
    const bool broadcast = target.address == INADDR_BROADCAST || (target.address & 0xff) == 0xff;
    const auto id = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
    const QByteArray query = netbios::nameQuery(id, name, broadcast);

    QString result = host;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(netbiosTimeLimitMs);
    // Sent twice, at the start and half-way, in case the first one is lost.
    int sent = 0;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (sent == 0 || (sent == 1 && left <= netbiosTimeLimitMs / 2)) {
            ::sendto(fd, query.constData(), size_t(query.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++sent;
        }
        pollfd entry {fd, POLLIN, 0};
        const int wait = sent == 1 ? int(std::max<qint64>(1, left - netbiosTimeLimitMs / 2)) : int(left);
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[1500];
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            continue;
        const auto address = netbios::parseNameQueryResponse(QByteArray(buffer, int(received)), id, name);
        if (address) {
            result = QHostAddress(*address).toString();
            break;
        }
    }
    ::close(fd);
    return result;
}

} // namespace smb
