/*
 * Builds a NetBIOS node status request and reads the table of names from the reply.
 * nodeStatusRequest() and parseNodeStatusResponse() take the same transaction id, which ties a
 * reply to its request; serverName() then picks one name from the parsed list. Parsing moves a
 * single offset through the packet, so the fields must be read in wire order.
 */
#include "platform/net/NetbiosNodeStatus.h"

namespace net::netbios {

namespace {

void appendShort(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

// Leaves *at alone when fewer than two bytes remain. The quint8 casts keep bytes above 0x7f from
// being sign-extended.
bool readShort(const QByteArray& data, qsizetype* at, quint16* value)
{
    if (*at < 0 || *at + 2 > data.size())
        return false;
    *value = quint16((quint8(data[*at]) << 8) | quint8(data[*at + 1]));
    *at += 2;
    return true;
}

// Skips an encoded name (labels or one pointer) without following it.
bool skipName(const QByteArray& data, qsizetype* at)
{
    for (int labels = 0; labels < 64; ++labels) {
        // Also catches a label whose length carried *at past the end on the previous pass.
        if (*at >= data.size())
            return false;
        const quint8 length = quint8(data[*at]);
        if ((length & 0xc0) == 0xc0) {
            if (*at + 2 > data.size())
                return false;
            *at += 2;
            return true;
        }
        if (length & 0xc0)
            return false;
        *at += 1 + length;
        if (length == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray nodeStatusRequest(quint16 transactionId)
{
    QByteArray out;
    appendShort(out, transactionId);
    appendShort(out, 0x0000); // query, no flags
    appendShort(out, 1);
    appendShort(out, 0);
    appendShort(out, 0);
    appendShort(out, 0);
    QByteArray name(16, '\0');
    name[0] = '*';
    out.append(char(32));
    // Each byte becomes two letters, one per half, counted from 'A': '*' is 0x2A and gives "CK", a
    // zero byte gives "AA". The 16 bytes thus fill the 32 letters announced above.
    for (char c : std::as_const(name)) {
        const auto byte = static_cast<unsigned char>(c);
        out.append(char('A' + (byte >> 4)));
        out.append(char('A' + (byte & 0x0f)));
    }
    out.append(char(0));
    appendShort(out, 0x0021); // NBSTAT
    appendShort(out, 0x0001); // IN
    return out;
}

std::optional<QList<NameEntry>> parseNodeStatusResponse(const QByteArray& packet, quint16 transactionId)
{
    qsizetype at = 0;
    quint16 id = 0, flags = 0, questions = 0, answers = 0, authority = 0, additional = 0;
    if (!readShort(packet, &at, &id) || !readShort(packet, &at, &flags) || !readShort(packet, &at, &questions)
        || !readShort(packet, &at, &answers) || !readShort(packet, &at, &authority)
        || !readShort(packet, &at, &additional))
        return std::nullopt;
    // The low four flag bits are the result code; anything but 0 reports an error.
    if (id != transactionId || !(flags & 0x8000) || (flags & 0x000f) != 0 || answers < 1)
        return std::nullopt;
    for (int i = 0; i < questions; ++i) {
        quint16 skipped = 0;
        if (!skipName(packet, &at) || !readShort(packet, &at, &skipped) || !readShort(packet, &at, &skipped))
            return std::nullopt;
    }
    // Only the first answer is read; its class and TTL are passed over to reach the length.
    quint16 type = 0, cls = 0, ttlHigh = 0, ttlLow = 0, length = 0;
    if (!skipName(packet, &at) || !readShort(packet, &at, &type) || !readShort(packet, &at, &cls)
        || !readShort(packet, &at, &ttlHigh) || !readShort(packet, &at, &ttlLow) || !readShort(packet, &at, &length))
        return std::nullopt;
    if (type != 0x0021 || at + length > packet.size() || length < 1)
        return std::nullopt;
    const qsizetype end = at + length;
    // A count of 0 gives an empty list, not nullopt.
    const int count = quint8(packet[at]);
    at += 1;
    QList<NameEntry> names;
    for (int i = 0; i < count; ++i) {
        // An entry takes 18 bytes: 15 of name, 1 of suffix, 2 of flags. Three names need a length
        // of at least 1 + 54 = 55; bytes after the last entry are ignored.
        if (at + 18 > end)
            return std::nullopt;
        NameEntry entry;
        entry.name = QString::fromLatin1(packet.mid(at, 15)).trimmed();
        entry.suffix = quint8(packet[at + 15]);
        entry.group = quint8(packet[at + 16]) & 0x80;
        at += 18;
        names.append(entry);
    }
    return names;
}

QString serverName(const QList<NameEntry>& names)
{
    // Suffix is the outer loop, so a unique 0x20 name wins over a 0x00 name listed before it; 0x00
    // counts only when no 0x20 name fits.
    for (const quint8 suffix : {quint8(0x20), quint8(0x00)})
        for (const NameEntry& entry : names)
            if (!entry.group && entry.suffix == suffix && !entry.name.isEmpty())
                return entry.name;
    return QString();
}

} // namespace net::netbios
