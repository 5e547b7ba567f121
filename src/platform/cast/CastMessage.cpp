/*
 * Turns Cast messages into length-prefixed protocol buffer bytes and back, coding the fields by
 * hand. Going out, frame() puts a length before the body that encode() builds. Coming in,
 * FrameReader::feed() collects stream bytes in a buffer, cuts off each complete frame and hands it
 * to decode(), which walks the fields with a Reader. A bad frame ends this for good: the buffer is
 * dropped and later calls return nothing.
 */
#include "platform/cast/CastMessage.h"

#include <QtEndian>

namespace cast::wire {

namespace {

enum WireType { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

// The low seven bits go first, and every byte but the last has its top bit set: 300 becomes 0xAC
// 0x02. Zero still gives one byte, from the append after the loop.
void putVarint(QByteArray& out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// The key holds the field number above a three-bit wire type, so field 2 gives 2 << 3 | 2 = 0x12.
void putBytes(QByteArray& out, int field, const QByteArray& bytes)
{
    putVarint(out, quint64(field) << 3 | LengthDelimited);
    putVarint(out, quint64(bytes.size()));
    out.append(bytes);
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_data(bytes) {}
    bool atEnd() const { return m_pos >= m_data.size(); }
    bool varint(quint64& value)
    {
        value = 0;
        // Reads ten bytes at most (shifts 0 to 63); a tenth byte that still announces another one
        // makes the value unreadable.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_data.size())
                return false;
            const quint8 byte = quint8(m_data[m_pos++]);
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    bool bytes(QByteArray& out)
    {
        quint64 length = 0;
        // Comparing with the bytes left, instead of adding to m_pos, keeps a huge length from
        // overflowing the sum.
        if (!varint(length) || length > quint64(m_data.size() - m_pos))
            return false;
        out = m_data.mid(m_pos, qsizetype(length));
        m_pos += qsizetype(length);
        return true;
    }
    bool skip(qsizetype count)
    {
        if (count > m_data.size() - m_pos)
            return false;
        m_pos += count;
        return true;
    }

private:
    // Held by reference, so the byte array must outlive the Reader.
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

} // namespace

QByteArray encode(const CastMessage& message)
{
    QByteArray out;
    // Version and payload type are written even though both are 0, because decode() rejects a
    // message that lacks either field.
    putVarint(out, 1 << 3 | Varint);
    putVarint(out, 0);
    putBytes(out, 2, message.sourceId.toUtf8());
    putBytes(out, 3, message.destinationId.toUtf8());
    putBytes(out, 4, message.nameSpace.toUtf8());
    putVarint(out, 5 << 3 | Varint);
    putVarint(out, 0);
    putBytes(out, 6, message.payloadUtf8);
    return out;
}

std::optional<CastMessage> decode(const QByteArray& bytes)
{
    Reader reader(bytes);
    CastMessage message;
    bool seen[8] = {};
    quint64 payloadType = 0;
    while (!reader.atEnd()) {
        quint64 key = 0;
        if (!reader.varint(key))
            return std::nullopt;
        const quint64 field = key >> 3;
        const int wireType = int(key & 7);
        if (field == 0)
            return std::nullopt;
        if (wireType == Varint) {
            quint64 value = 0;
            if (!reader.varint(value))
                return std::nullopt;
            if (field == 5)
                payloadType = value;
            if (field == 1 && value != 0)
                return std::nullopt;
        } else if (wireType == LengthDelimited) {
            QByteArray value;
            if (!reader.bytes(value))
                return std::nullopt;
            // A repeated field overwrites the earlier value, so the last one wins.
            switch (field) {
            case 2: message.sourceId = QString::fromUtf8(value); break;
            case 3: message.destinationId = QString::fromUtf8(value); break;
            case 4: message.nameSpace = QString::fromUtf8(value); break;
            case 6: message.payloadUtf8 = value; break;
            default: break;
            }
        } else if (wireType == Fixed64) {
            if (!reader.skip(8))
                return std::nullopt;
        } else if (wireType == Fixed32) {
            if (!reader.skip(4))
                return std::nullopt;
        } else {
            return std::nullopt; // groups and reserved wire types
        }
        if (field < 8)
            seen[field] = true;
    }
    // Binary payloads belong to device authentication, which is not spoken.
    if (!seen[1] || !seen[2] || !seen[3] || !seen[4] || !seen[5] || payloadType != 0 || !seen[6])
        return std::nullopt;
    return message;
}

QByteArray frame(const CastMessage& message)
{
    const QByteArray body = encode(message);
    QByteArray out(4, Qt::Uninitialized);
    // The prefix counts the body alone: a body of 100 bytes gives 00 00 00 64.
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

QList<CastMessage> FrameReader::feed(const QByteArray& bytes)
{
    QList<CastMessage> messages;
    if (m_failed)
        return messages;
    m_buffer.append(bytes);
    while (m_buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
        // Checked before waiting for the body, so an oversized frame fails once its prefix is in.
        // Messages completed earlier in the same call are still returned.
        if (length == 0 || length > quint32(kMaxFrameSize)) {
            m_failed = true;
            m_error = QStringLiteral("frame of %1 bytes").arg(length);
            m_buffer.clear();
            return messages;
        }
        // A partial frame waits for the next call: with length 8 and 10 bytes held, 12 are needed.
        if (m_buffer.size() < qsizetype(4 + length))
            break;
        std::optional<CastMessage> message = decode(m_buffer.mid(4, length));
        m_buffer.remove(0, 4 + length);
        if (!message) {
            m_failed = true;
            m_error = QStringLiteral("malformed message");
            m_buffer.clear();
            return messages;
        }
        messages.append(std::move(*message));
    }
    return messages;
}

} // namespace cast::wire
