// Cast frames: what the sender writes decodes again, a stream split anywhere
// gives the same messages, and every kind of damaged or oversized frame
// fails the reader instead of crashing or waiting for more.
#include "platform/cast/CastMessage.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace cast::wire;

namespace {

// The four-byte big-endian length that precedes each frame body: 3 becomes 00 00 00 03. Writing it
// by hand lets a case claim a length that its body does not have.
QByteArray lengthPrefix(quint32 length)
{
    QByteArray out(4, 0);
    qToBigEndian(length, out.data());
    return out;
}

CastMessage sample()
{
    return {QStringLiteral("sender-0"), QStringLiteral("receiver-0"),
            QStringLiteral("urn:x-cast:com.google.cast.receiver"), QByteArray(R"({"type":"GET_STATUS","requestId":7})")};
}

} // namespace

TEST(CastWire, FramesRoundTripWhateverTheChunking)
{
    CastMessage big = sample();
    big.payloadUtf8 = QByteArray(R"({"type":"LOAD","x":")") + QByteArray(3000, 'a') + "\"}";
    const QByteArray stream = frame(sample()) + frame(big) + frame(sample());
    // Chunks of 1 and 3 bytes split even the four-byte length prefix, while 4096 is more than the
    // whole stream, so a single feed must return all three messages.
    for (int chunk : {1, 3, 7, 4096}) {
        FrameReader reader;
        QList<CastMessage> messages;
        for (qsizetype i = 0; i < stream.size(); i += chunk)
            messages += reader.feed(stream.mid(i, chunk));
        ASSERT_FALSE(reader.failed()) << chunk;
        ASSERT_EQ(messages.size(), 3) << chunk;
        EXPECT_EQ(messages[1].payloadUtf8, big.payloadUtf8);
        EXPECT_EQ(messages[2].sourceId, QStringLiteral("sender-0"));
        EXPECT_EQ(messages[2].destinationId, QStringLiteral("receiver-0"));
        EXPECT_EQ(messages[2].nameSpace, sample().nameSpace);
    }
}

TEST(CastWire, DamagedFramesFailTheReader)
{
    // The body without its length prefix, so that two cases below can append fields to a valid
    // message and state the new length themselves.
    const QByteArray good = encode(sample());
    // A field starts with a tag byte, number * 8 + wire type. 0x12 is field 2 as a string, here
    // claiming 127 bytes with one left; 0xff 0xff are varint bytes that both announce another;
    // 0x0b is wire type 3, a group. The first two cases send a bare prefix, so the reader must
    // fail on the length alone and not wait for a body.
    const struct {
        const char* what;
        QByteArray stream;
    } cases[] = {
        {"over 64 KiB", lengthPrefix(64 * 1024 + 1)},
        {"huge length", lengthPrefix(0xffffffffu)},
        {"empty frame", lengthPrefix(0)},
        {"string longer than the frame", lengthPrefix(3) + QByteArray("\x12\x7f\x41", 3)},
        {"unterminated varint", lengthPrefix(3) + QByteArray("\x08\xff\xff", 3)},
        {"group wire type", lengthPrefix(2) + QByteArray("\x0b\x00", 2)},
        {"field number 0", lengthPrefix(2) + QByteArray("\x02\x00", 2)},
        {"no namespace", lengthPrefix(8) + QByteArray("\x08\x00\x12\x01s\x1a\x01r", 8)},
        {"binary payload", lengthPrefix(good.size() + 4) + good + QByteArray("\x28\x01\x3a\x00", 4)},
        {"unknown protocol version", lengthPrefix(good.size() + 2) + good + QByteArray("\x08\x05", 2)},
    };
    for (const auto& c : cases) {
        // A fresh reader for each case, since a failure outlasts the feed that caused it.
        FrameReader reader;
        EXPECT_TRUE(reader.feed(c.stream).isEmpty()) << c.what;
        EXPECT_TRUE(reader.failed()) << c.what;
        // Once failed, nothing more is read.
        EXPECT_TRUE(reader.feed(frame(sample())).isEmpty()) << c.what;
    }
}

TEST(CastWire, UnknownFieldsAreSkipped)
{
    // Field 15 as varint, fixed32 and fixed64 before the message's own fields.
    const QByteArray extra = QByteArray("\x78\x01\x7d\x01\x02\x03\x04\x79", 8) + QByteArray(8, '\x01');
    // The first literal ends with the tag 0x79, whose eight data bytes are the run of 0x01.
    // Skipping a wrong width would take data bytes for tags and lose the real fields that follow.
    const auto message = decode(extra + encode(sample()));
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->payloadUtf8, sample().payloadUtf8);
}
