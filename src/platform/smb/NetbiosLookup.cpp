/*
 * Asks the network for the IPv4 address behind a NetBIOS name and returns the host text itself
 * whenever it gets none. The packets are built and read by the netbios functions; this code picks
 * the destination, sends the query up to twice on one UDP socket, and waits for a matching answer
 * until a fixed deadline. Datagrams that do not match are dropped without extending that deadline.
 */
#include "platform/smb/NetbiosLookup.h"

#include "platform/net/DiscoveryDestination.h"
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

// The broadcast address, the override, or nothing for an override that
// cannot be used (then no query is sent at all).
std::optional<Destination> destination()
{
    Destination result;
    const net::DiscoveryDestination override =
        net::discoveryDestination("VANTROC_NETBIOS_DESTINATION", result.port, "SMB", true);
    if (override.state == net::DiscoveryDestination::State::Invalid)
        return std::nullopt;
    if (override.state == net::DiscoveryDestination::State::Set) {
        result.address = override.address.toIPv4Address();
        result.port = override.port;
    }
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
    const std::optional<Destination> target = destination();
    if (!target)
        return host;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return host;
    // Without this option the kernel refuses to send to a broadcast address.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(target->port);
    to.sin_addr.s_addr = htonl(target->address);
    const bool broadcast = target->address == INADDR_BROADCAST || (target->address & 0xff) == 0xff;
    // The upper bound is exclusive, so the id lies between 1 and 65535. The answer must carry the
    // same one.
    const auto id = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
    const QByteArray query = netbios::nameQuery(id, name, broadcast);

    QString result = host;
    // A steady clock, so that setting the system time neither shortens nor prolongs the wait.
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
        // After the first send the wait ends at half-time, so that the second goes out then: with
        // 700 ms of 1000 left it is 200 ms. The minimum of 1 keeps a negative value from poll,
        // which would wait without limit.
        const int wait = sent == 1 ? int(std::max<qint64>(1, left - netbiosTimeLimitMs / 2)) : int(left);
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno != EINTR)
            break;
        // A time-out or an interrupted poll goes round again; the top of the loop then sends the
        // second query or ends at the deadline.
        if (ready <= 0)
            continue;
        char buffer[1500];
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            continue;
        // A stray, malformed or negative answer gives nothing here, and the loop keeps listening,
        // since another machine may still answer.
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
