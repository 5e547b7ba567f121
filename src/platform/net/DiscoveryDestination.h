#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <QStringList>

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
        Invalid, // an override that could not be read: nothing is sent
    };
    State state = State::Unset;
    QHostAddress address;
    quint16 port = 0;
};

// A dotted quad written out in full: four decimal fields of 0..255 in ASCII
// digits, without leading zeros ("010" would read as octal elsewhere).
// Nothing for any other form, so "10.1" is not 10.0.0.1.
inline std::optional<QHostAddress> parseDottedQuad(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    if (fields.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString& field : fields) {
        if (field.isEmpty() || field.size() > 3 || (field.size() > 1 && field.front() == QLatin1Char('0')))
            return std::nullopt;
        uint number = 0;
        for (QChar c : field) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            number = number * 10 + uint(c.unicode() - '0');
        }
        if (number > 255)
            return std::nullopt;
        value = (value << 8) | number;
    }
    return QHostAddress(value);
}

// An IPv6 literal (the text between the brackets): hexadecimal groups and
// colons, a last part that may be a full dotted quad, and an optional zone
// ("%lo") of letters, digits, '.', '_' and '-'.
inline std::optional<QHostAddress> parseIpv6Literal(const QString& text)
{
    const qsizetype percent = text.indexOf(QLatin1Char('%'));
    const QString body = percent < 0 ? text : text.left(percent);
    if (percent >= 0) {
        const QString zone = text.mid(percent + 1);
        if (zone.isEmpty())
            return std::nullopt;
        for (QChar c : zone)
            if (!(c.unicode() < 128 && c.isLetterOrNumber()) && c != QLatin1Char('.') && c != QLatin1Char('_')
                && c != QLatin1Char('-'))
                return std::nullopt;
    }
    if (!body.contains(QLatin1Char(':')))
        return std::nullopt;
    for (QChar c : body) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex && u != u':' && u != u'.')
            return std::nullopt;
    }
    if (body.contains(QLatin1Char('.')) && !parseDottedQuad(body.mid(body.lastIndexOf(QLatin1Char(':')) + 1)))
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return address;
}

// Reads "address:port": a full dotted-quad IPv4 address, or an IPv6 address
// in brackets ("[::1]:5353"); with a `defaultPort` the port may be left out.
// Only numeric addresses are taken, and nothing is ever resolved, so reading
// an override never waits on a name server. `ipv4Only` refuses IPv6.
// Nothing for anything else: a host name, a shortened IPv4 address ("10.1"),
// a port out of 1..65535, an IPv6 address without brackets.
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

    const std::optional<QHostAddress> address = bracketed ? parseIpv6Literal(host) : parseDottedQuad(host);
    if (!address || (ipv4Only && address->protocol() != QAbstractSocket::IPv4Protocol))
        return std::nullopt;
    result.address = *address;
    return result;
}

// The override in the environment variable `variable`: Unset when it is
// missing or empty, Set, or Invalid when parseDiscoveryDestination refuses
// it. An invalid value is reported once per process ("[tag] VARIABLE=value
// cannot be used: no discovery queries are sent"). Results are kept per value,
// so that report comes once.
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
