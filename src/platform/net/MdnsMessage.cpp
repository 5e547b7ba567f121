/*
 * Writes DNS messages to bytes and reads them back. query() and response() put out a 12-byte
 * header of six big-endian 16-bit fields, then their entries, through the append helpers. parse()
 * walks a packet with a Reader that keeps no position of its own: the caller holds the offset and
 * the multi-byte reads move it on, so they must follow the order of the fields on the wire. The
 * first read that fails ends parse() with nothing, so no partly read message gets out.
 */
#include "platform/net/MdnsMessage.h"

#include <QtEndian>

namespace net::mdns {

namespace {

// Counted on the decoded text with its dots, not on the bytes of the wire form.
constexpr int kMaxName = 255;
constexpr int kMaxRecords = 64;

// Keeps a reference to the packet, not a copy, so the bytes must outlive the Reader. Offsets count
// from the start of the whole message, as compression pointers do.
class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    // Takes the offset by value and leaves moving on to the caller, unlike u16 and u32, which
    // advance only when the read fits.
    bool u8(int at, quint8* value) const
    {
        if (at < 0 || at >= m_data.size())
            return false;
        *value = quint8(m_data[at]);
        return true;
    }
    bool u16(int* at, quint16* value) const
    {
        if (*at < 0 || *at + 2 > m_data.size())
            return false;
        *value = qFromBigEndian<quint16>(m_data.constData() + *at);
        *at += 2;
        return true;
    }
    bool u32(int* at, quint32* value) const
    {
        if (*at < 0 || *at + 4 > m_data.size())
            return false;
        *value = qFromBigEndian<quint32>(m_data.constData() + *at);
        *at += 4;
        return true;
    }
    // A possibly compressed name starting at *at; *at moves past its bytes
    // in place (not past the targets of pointers).
    bool name(int* at, QString* out) const
    {
        QByteArray text;
        int position = *at;
        int end = -1; // where reading resumes after the first pointer
        int lowestPointerTarget = *at;
        while (true) {
            quint8 length = 0;
            if (!u8(position, &length))
                return false;
            // Both top bits set mark a two-byte pointer whose other 14 bits are an offset: C0 0C
            // gives 12, the first byte after the header.
            if ((length & 0xC0) == 0xC0) {
                quint8 low = 0;
                if (!u8(position + 1, &low))
                    return false;
                const int target = ((length & 0x3F) << 8) | low;
                // Strictly backwards from everything read so far: no loops.
                if (target >= lowestPointerTarget)
                    return false;
                // Only the first jump fixes where the caller resumes: with that pointer at offset
                // 40, *at becomes 42 however many jumps follow.
                if (end < 0)
                    end = position + 2;
                lowestPointerTarget = target;
                position = target;
                continue;
            }
            if (length & 0xC0)
                return false; // reserved label types
            // The zero-length root label ends the name; a name of that byte alone gives an empty
            // string.
            if (length == 0) {
                position += 1;
                break;
            }
            if (position + 1 + length > m_data.size())
                return false;
            if (!text.isEmpty())
                text += '.';
            text += m_data.mid(position + 1, length);
            // Checked after each label, so a name that pointers stretch out of few packet bytes is
            // stopped early.
            if (text.size() > kMaxName)
                return false;
            position += 1 + length;
        }
        *at = end >= 0 ? end : position;
        *out = QString::fromUtf8(text);
        return true;
    }
    int size() const { return int(m_data.size()); }
    QByteArray bytes(int at, int length) const { return m_data.mid(at, length); }

private:
    const QByteArray& m_data;
};

void appendU16(QByteArray* out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out->append(bytes, 2);
}

void appendU32(QByteArray* out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out->append(bytes, 4);
}

void appendName(QByteArray* out, const QString& name)
{
    // An empty label would be written as a zero byte and end the name early. Skipping them also
    // gives "nas.local." and "nas.local" the same bytes.
    for (const QString& label : name.split(u'.', Qt::SkipEmptyParts)) {
        // A length above 63 would set the top bits that mark pointers and reserved types, so
        // longer labels are cut.
        const QByteArray bytes = label.toUtf8().left(63);
        out->append(char(bytes.size()));
        out->append(bytes);
    }
    out->append('\0');
}

} // namespace

// One question for "_smb._tcp.local" makes 33 bytes: 12 of header, 17 of name, 4 of type and
// class.
QByteArray query(const QList<QPair<QString, quint16>>& questions, bool unicastResponse)
{
    QByteArray out;
    appendU16(&out, 0); // id
    appendU16(&out, 0); // flags: standard query
    appendU16(&out, quint16(questions.size()));
    appendU16(&out, 0);
    appendU16(&out, 0);
    appendU16(&out, 0);
    for (const auto& question : questions) {
        appendName(&out, question.first);
        appendU16(&out, question.second);
        appendU16(&out, quint16(unicastResponse ? 0x8001 : 0x0001));
    }
    return out;
}

std::optional<Message> parse(const QByteArray& packet)
{
    const Reader reader(packet);
    int at = 0;
    quint16 id = 0, flags = 0, questions = 0, answers = 0, authority = 0, additional = 0;
    if (!reader.u16(&at, &id) || !reader.u16(&at, &flags) || !reader.u16(&at, &questions)
        || !reader.u16(&at, &answers) || !reader.u16(&at, &authority) || !reader.u16(&at, &additional))
        return std::nullopt;
    Message message;
    message.id = id;
    message.isResponse = flags & 0x8000;
    // Questions are read only to get past them. Each takes at least 5 bytes, so a false count runs
    // into the end of the packet and fails there.
    for (int i = 0; i < questions; ++i) {
        QString name;
        quint16 type = 0, cls = 0;
        if (!reader.name(&at, &name) || !reader.u16(&at, &type) || !reader.u16(&at, &cls))
            return std::nullopt;
    }
    // The limit covers the three sections together; the sum is an int because three 16-bit counts
    // can exceed 65535.
    const int records = int(answers) + authority + additional;
    if (records > kMaxRecords)
        return std::nullopt;
    for (int i = 0; i < records; ++i) {
        Record record;
        quint16 length = 0;
        if (!reader.name(&at, &record.name) || !reader.u16(&at, &record.type) || !reader.u16(&at, &record.recordClass)
            || !reader.u32(&at, &record.ttl) || !reader.u16(&at, &length))
            return std::nullopt;
        // Clears the top bit, so that 0x8001 and 1 both come out as class 1.
        record.recordClass &= 0x7FFF;
        const int start = at;
        const int end = at + length;
        if (end > reader.size())
            return std::nullopt;
        switch (record.type) {
        case PTR: {
            int p = start;
            // The name is read against the whole packet, since pointers may lead to earlier
            // records; only the test of p against end keeps its in-place bytes within this
            // record's data.
            if (!reader.name(&p, &record.target) || p > end)
                return std::nullopt;
            break;
        }
        case SRV: {
            int p = start;
            if (!reader.u16(&p, &record.priority) || !reader.u16(&p, &record.weight) || !reader.u16(&p, &record.port)
                || !reader.name(&p, &record.target) || p > end)
                return std::nullopt;
            break;
        }
        case TXT: {
            int p = start;
            while (p < end) {
                quint8 size = 0;
                if (!reader.u8(p, &size) || p + 1 + size > end)
                    return std::nullopt;
                // Empty strings are dropped, so data of a single zero byte gives an empty list.
                if (size > 0)
                    record.txt.append(reader.bytes(p + 1, size));
                p += 1 + size;
            }
            break;
        }
        case A:
            if (length != 4)
                return std::nullopt;
            record.address = reader.bytes(start, 4);
            break;
        case AAAA:
            if (length != 16)
                return std::nullopt;
            record.address = reader.bytes(start, 16);
            break;
        default:
            break;
        }
        // Goes by the stated length, which steps over the data of types not read here and any
        // bytes left after a name.
        at = end;
        message.records.append(record);
    }
    return message;
}

QByteArray response(const QList<Record>& records)
{
    QByteArray out;
    appendU16(&out, 0);
    appendU16(&out, 0x8400); // response, authoritative
    appendU16(&out, 0);
    appendU16(&out, quint16(records.size()));
    appendU16(&out, 0);
    appendU16(&out, 0);
    for (const Record& record : records) {
        appendName(&out, record.name);
        appendU16(&out, record.type);
        // Class 0, the default of Record, goes out as 1 (Internet).
        appendU16(&out, record.recordClass ? record.recordClass : 1);
        appendU32(&out, record.ttl);
        // Built apart because its length has to be written before it.
        QByteArray data;
        switch (record.type) {
        case PTR:
            appendName(&data, record.target);
            break;
        case SRV:
            appendU16(&data, record.priority);
            appendU16(&data, record.weight);
            appendU16(&data, record.port);
            appendName(&data, record.target);
            break;
        case TXT:
            for (const QByteArray& string : record.txt) {
                data.append(char(qMin<qsizetype>(string.size(), 255)));
                data.append(string.left(255));
            }
            // TXT data holds at least one string, so an empty list becomes one empty string, which
            // parse() turns back into an empty list.
            if (record.txt.isEmpty())
                data.append('\0');
            break;
        default:
            data = record.address;
            break;
        }
        appendU16(&out, quint16(data.size()));
        out.append(data);
    }
    return out;
}

} // namespace net::mdns
