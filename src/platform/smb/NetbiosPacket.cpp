/*
 * Builds the name query and reads the answer to it, both in network byte order. A host name is
 * first made into a 16-byte name by netbiosName; that same name goes into the query and is
 * compared with the name in the answer. The answer is read front to back through Reader, whose
 * methods check the remaining length before they touch a byte, and the first failure rejects the
 * whole packet.
 */
#include "platform/smb/NetbiosPacket.h"

namespace smb::netbios {

namespace {

constexpr quint16 kTypeNB = 0x0020;
constexpr quint16 kClassIN = 0x0001;

void appendShort(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

// The name as it sits on the wire: length 32, the first-level encoding
// (each half byte as 'A' + value), and the empty scope.
QByteArray encodedName(const QByteArray& name)
{
    QByteArray out;
    out.append(char(32));
    // Each byte becomes two letters: 'A' (0x41) gives "EB" and a space (0x20) gives "CA". The 16
    // bytes of a name thus fill the 32 announced above.
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        out.append(char('A' + (byte >> 4)));
        out.append(char('A' + (byte & 0x0f)));
    }
    out.append(char(0));
    return out;
}

class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    {
    }
    // Written as a subtraction because adding a large count to m_pos could overflow.
    bool has(qsizetype count) const { return count >= 0 && m_pos <= m_data.size() - count; }
    qsizetype position() const { return m_pos; }
    bool skip(qsizetype count)
    {
        if (!has(count))
            return false;
        m_pos += count;
        return true;
    }
    bool readShort(quint16* value)
    {
        if (!has(2))
            return false;
        *value = quint16((quint8(m_data[m_pos]) << 8) | quint8(m_data[m_pos + 1]));
        m_pos += 2;
        return true;
    }
    // A failure may leave the first half consumed, so the caller must give up on the packet, as
    // the parser does.
    bool readLong(quint32* value)
    {
        quint16 high = 0;
        quint16 low = 0;
        if (!readShort(&high) || !readShort(&low))
            return false;
        *value = (quint32(high) << 16) | low;
        return true;
    }
    // A domain name: labels, or a pointer to labels earlier in the packet.
    // Gives the labels' bytes (length bytes included) up to the end.
    bool readName(QByteArray* labels)
    {
        // pos follows the pointers, while m_pos moves only to the end of the name as it stands in
        // the record.
        qsizetype pos = m_pos;
        bool jumped = false;
        int jumps = 0;
        for (;;) {
            if (pos >= m_data.size())
                return false;
            const quint8 length = quint8(m_data[pos]);
            if ((length & 0xc0) == 0xc0) {
                // Going back alone does not rule out a loop, since labels read after a jump can
                // lead to the same pointer again; the limit of 8 jumps ends it.
                if (pos + 1 >= m_data.size() || ++jumps > 8)
                    return false;
                // The low 14 bits are an offset from the start of the packet: C0 0C points to byte
                // 12.
                const qsizetype target = ((length & 0x3f) << 8) | quint8(m_data[pos + 1]);
                // The record goes on after the first pointer's two bytes, wherever that pointer
                // leads.
                if (!jumped)
                    m_pos = pos + 2;
                jumped = true;
                if (target >= pos)
                    return false; // pointers only go back
                pos = target;
                continue;
            }
            if (length & 0xc0)
                return false;
            // The 255 bytes include the length bytes and the closing zero, which also bounds what
            // a packet can make this append.
            if (pos + 1 + length > m_data.size() || labels->size() + 1 + length > 255)
                return false;
            labels->append(m_data.mid(pos, 1 + length));
            pos += 1 + length;
            if (length == 0)
                break;
        }
        if (!jumped)
            m_pos = pos;
        return true;
    }

private:
    // A reference, not a copy: the packet must outlive the reader.
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

} // namespace

QByteArray netbiosName(const QString& host)
{
    // The limit of 15 counts UTF-8 bytes, not characters. "srv" becomes "SRV", twelve spaces and
    // the type byte.
    const QByteArray bytes = host.toUtf8().toUpper();
    if (bytes.isEmpty() || bytes.size() > 15)
        return {};
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e || c == '.' || c == ':')
            return {};
    }
    QByteArray name = bytes.leftJustified(15, ' ');
    name.append(char(0x20));
    return name;
}

QByteArray nameQuery(quint16 transactionId, const QByteArray& name, bool broadcast)
{
    // The query comes to 50 bytes: 12 of header, 34 of encoded name, 4 of type and class.
    QByteArray out;
    appendShort(out, transactionId);
    appendShort(out, broadcast ? 0x0110 : 0x0100); // query, recursion desired, [broadcast]
    appendShort(out, 1);                            // one question
    appendShort(out, 0);
    appendShort(out, 0);
    appendShort(out, 0);
    out.append(encodedName(name));
    appendShort(out, kTypeNB);
    appendShort(out, kClassIN);
    return out;
}

std::optional<quint32> parseNameQueryResponse(const QByteArray& packet, quint16 transactionId, const QByteArray& name)
{
    Reader reader(packet);
    quint16 id = 0, flags = 0, questions = 0, answers = 0;
    // The four bytes skipped are the authority and additional counts, which are not needed.
    if (!reader.readShort(&id) || !reader.readShort(&flags) || !reader.readShort(&questions)
        || !reader.readShort(&answers) || !reader.skip(4))
        return std::nullopt;
    // A response (R bit) to a query (opcode 0) without error (RCODE 0).
    if (id != transactionId || !(flags & 0x8000) || ((flags >> 11) & 0x0f) != 0 || (flags & 0x000f) != 0 || answers == 0)
        return std::nullopt;
    // A false question count does no harm: the loop ends at the first question the packet does not
    // hold.
    for (quint16 i = 0; i < questions; ++i) {
        QByteArray ignored;
        if (!reader.readName(&ignored) || !reader.skip(4))
            return std::nullopt;
    }
    QByteArray labels;
    quint16 type = 0, klass = 0, length = 0;
    quint32 ttl = 0;
    if (!reader.readName(&labels) || !reader.readShort(&type) || !reader.readShort(&klass) || !reader.readLong(&ttl)
        || !reader.readShort(&length))
        return std::nullopt;
    // Both sides hold the length byte and the closing zero, so this compares the whole name, scope
    // included. Only the first answer record is looked at.
    if (type != kTypeNB || klass != kClassIN || labels.toUpper() != encodedName(name))
        return std::nullopt;
    // NB records: two bytes of flags and four of address each.
    if (length < 6 || !reader.has(length))
        return std::nullopt;
    // Passes the two flag bytes; the length check above covers the four read next. C0 A8 01 05
    // gives 0xC0A80105, which is 192.168.1.5.
    const qsizetype at = reader.position() + 2;
    quint32 address = 0;
    for (int i = 0; i < 4; ++i)
        address = (address << 8) | quint8(packet[at + i]);
    if (address == 0)
        return std::nullopt;
    return address;
}

} // namespace smb::netbios
