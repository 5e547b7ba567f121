#pragma once

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QString>

#include <algorithm>

#include <optional>

// Header only: the SSDP, NetBIOS and mDNS code each read their override with
// it, and the libraries they live in do not link one another.
namespace net {

// Where one kind of discovery sends its queries instead of its multicast or
// broadcast address (VANTROC_SSDP_DESTINATION, VANTROC_MDNS_DESTINATION,
// VANTROC_NETBIOS_DESTINATION: tests and hand-started builds).
struct DiscoveryDestination {
    enum class State {
        Unset,   // no override: the discovery uses its multicast or broadcast address
        Set,     // queries go to `address`:`port`, and nowhere else
        Invalid, // an override that could not be read or resolved: nothing is sent
    };
    State state = State::Unset;
    QHostAddress address;
    quint16 port = 0;
};

// Reads "host:port", the host a name, an IPv4 address or an IPv6 address in
// brackets ("[::1]:5353"); with a `defaultPort` the port may be left out.
// A name is resolved (its first IPv4 address, else its first address).
// `ipv4Only` refuses IPv6. Nothing for anything else: a port out of
// 1..65535, an IPv6 address without brackets, a name that does not resolve.
inline std::optional<DiscoveryDestination> parseDiscoveryDestination(const QString& input, quint16 defaultPort,
                                                                     bool ipv4Only = false)
{
    const QString text = input.trimmed();
    QString host;
    QString portText;
    bool bracketed = false;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = rest.mid(1);
            if (portText.isEmpty())
                return std::nullopt;
        }
        bracketed = true;
    } else {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon != text.lastIndexOf(QLatin1Char(':')))
            return std::nullopt; // an IPv6 address needs its brackets
        host = colon < 0 ? text : text.left(colon);
        if (colon >= 0) {
            portText = text.mid(colon + 1);
            if (portText.isEmpty())
                return std::nullopt;
        }
    }
    if (host.isEmpty())
        return std::nullopt;

    DiscoveryDestination result;
    result.state = DiscoveryDestination::State::Set;
    if (portText.isEmpty()) {
        if (defaultPort == 0)
            return std::nullopt;
        result.port = defaultPort;
    } else {
        if (portText.size() > 5)
            return std::nullopt;
        uint number = 0;
        for (QChar c : portText) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            number = number * 10 + uint(c.unicode() - '0');
        }
        if (number == 0 || number > 65535)
            return std::nullopt;
        result.port = quint16(number);
    }

    QHostAddress literal;
    if (bracketed) {
        if (!literal.setAddress(host) || literal.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        result.address = literal;
    } else {
        // Dotted quads only (no "10.1" shorthand), else a host name.
        const bool dotted = host.count(QLatin1Char('.')) == 3
            && std::all_of(host.cbegin(), host.cend(), [](QChar c) { return c == QLatin1Char('.') || c.isDigit(); });
        if (dotted) {
            if (!literal.setAddress(host) || literal.protocol() != QAbstractSocket::IPv4Protocol)
                return std::nullopt;
            result.address = literal;
        } else {
            for (QChar c : host)
                if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
                    return std::nullopt;
            const QHostInfo info = QHostInfo::fromName(host);
            for (const QHostAddress& address : info.addresses())
                if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                    result.address = address;
                    break;
                }
            if (result.address.isNull() && !ipv4Only && !info.addresses().isEmpty())
                result.address = info.addresses().first();
            if (result.address.isNull())
                return std::nullopt;
        }
    }
    if (ipv4Only && result.address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return result;
}

// The override in the environment variable `variable`: Unset when it is
// missing or empty, Set, or Invalid when parseDiscoveryDestination refuses
// it. An invalid value is reported once per process ("[tag] VARIABLE=value
// cannot be used: no discovery queries are sent"). Results are kept per value,
// so a name is resolved once.
inline DiscoveryDestination discoveryDestination(const char* variable, quint16 defaultPort, const char* tag,
                                                 bool ipv4Only = false)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return {};
    static QMutex mutex;
    static QHash<QString, DiscoveryDestination> known;
    const QString key = QString::fromLatin1(variable) + QLatin1Char('=') + value;
    {
        QMutexLocker lock(&mutex);
        const auto it = known.constFind(key);
        if (it != known.constEnd())
            return *it;
    }
    DiscoveryDestination result;
    if (const auto parsed = parseDiscoveryDestination(value, defaultPort, ipv4Only)) {
        result = *parsed;
    } else {
        result.state = DiscoveryDestination::State::Invalid;
        qWarning("[%s] %s=%s cannot be used: no discovery queries are sent", tag, variable, qPrintable(value));
    }
    QMutexLocker lock(&mutex);
    known.insert(key, result);
    return result;
}

} // namespace net
