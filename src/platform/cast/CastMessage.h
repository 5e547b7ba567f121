#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The Cast v2 wire format: every message is a 4-byte big-endian length
// followed by one CastMessage protocol buffer:
//   1 protocol_version (varint, 0), 2 source_id, 3 destination_id,
//   4 namespace (strings), 5 payload_type (varint: 0 string, 1 binary),
//   6 payload_utf8 (string), 7 payload_binary (bytes).
// The encoder writes exactly these fields; the decoder takes any bytes from
// the network: every read is bounds-checked, unknown fields are skipped, and
// a message missing a required field or with a payload of the wrong kind is
// unreadable. Frames above kMaxFrameSize are refused.
namespace cast::wire {

constexpr int kMaxFrameSize = 64 * 1024;

struct CastMessage {
    QString sourceId;
    QString destinationId;
    QString nameSpace;
    QByteArray payloadUtf8; // the JSON text (payload_type 0)
};

QByteArray encode(const CastMessage& message);
std::optional<CastMessage> decode(const QByteArray& bytes);

// The length prefix and the encoded message.
QByteArray frame(const CastMessage& message);

// Splits a byte stream into messages. After an error (a frame over the
// limit, an empty frame or one that does not decode) it stays failed.
class FrameReader {
public:
    // Appends received bytes and returns the messages they complete.
    QList<CastMessage> feed(const QByteArray& bytes);
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }

private:
    QByteArray m_buffer;
    bool m_failed = false;
    QString m_error;
};

} // namespace cast::wire
