// The peer link's wire format and identity: frames are read back whole and
// split anywhere; a zero length, an unknown type or a length above its type's
// cap makes the stream bad; a malformed Hello is refused; the pairing code
// is six digits that change with each certificate and nonce; the commitment
// binds the receiver's nonce and both certificates; the identity is made once,
// kept in the keychain and loaded again.
#include "platform/peer/PeerIdentity.h"
#include "platform/peer/PeerWire.h"
#include "platform/security/Keychain.h"
#include "support/TestHome.h"

#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace peer;

namespace {

// Builds only the front of a frame, four length bytes with the highest first and then the type, so
// a test can claim lengths and types that no payload backs up. header(1, 8) gives 00 00 00 01 08.
QByteArray header(quint32 length, quint8 type)
{
    QByteArray out(5, 0);
    qToBigEndian<quint32>(length, out.data());
    out[4] = char(type);
    return out;
}

} // namespace

TEST(PeerWire, FramesComeBackWholeWhereverTheStreamIsSplit)
{
    // Exactly at the cap, the longest message that must still pass; the next test goes one byte
    // beyond it.
    const QByteArray message(wire::kMessageCap, 'm');
    const QByteArray stream = wire::frame(wire::Hello, "hello") + wire::frame(wire::Accept) + wire::frame(wire::Message, message);
    // Step 1 cuts inside the length itself, while the last step hands over all three frames in one
    // append.
    for (const int step : {1, 7, 4096, int(stream.size())}) {
        wire::FrameReader reader;
        QList<wire::FrameReader::Frame> frames;
        for (qsizetype at = 0; at < stream.size(); at += step) {
            reader.append(stream.mid(at, step));
            // One append may complete several frames or none, so the reader is drained each time.
            while (const auto frame = reader.next())
                frames.append(*frame);
        }
        ASSERT_EQ(frames.size(), 3) << step;
        EXPECT_EQ(frames[0].type, wire::Hello);
        EXPECT_EQ(frames[0].payload, "hello");
        EXPECT_EQ(frames[1].type, wire::Accept);
        EXPECT_TRUE(frames[1].payload.isEmpty());
        EXPECT_EQ(frames[2].payload, message);
        EXPECT_FALSE(reader.isBad());
    }
}

TEST(PeerWire, BadLengthsAndTypesSpoilTheStream)
{
    // The length counts the type byte as well as the payload: an empty frame has length 1, which
    // is why 0 is bad, and cap + 2 means one payload byte too many. The two type cases use length
    // 1, so only their type can be at fault.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"zero length", header(0, wire::Accept)},
        {"control frame above its cap", header(wire::kControlCap + 2, wire::Hello)},
        {"message above its cap", header(wire::kMessageCap + 2, wire::Message)},
        {"unknown type", header(1, 0)},
        {"type past the last", header(1, 8)},
        {"huge length", header(0xffffffffu, wire::Message)},
    };
    for (const auto& c : cases) {
        wire::FrameReader reader;
        // A good frame follows the bad header, so a reader that skipped the bad one and went on
        // would be caught returning it.
        reader.append(c.bytes + wire::frame(wire::Accept));
        EXPECT_FALSE(reader.next()) << c.what;
        EXPECT_TRUE(reader.isBad()) << c.what;
        // Bad is final: once the frame bounds are lost, later bytes cannot be trusted to start a
        // frame, even when they do.
        reader.append(wire::frame(wire::Accept));
        EXPECT_FALSE(reader.next()) << c.what;
    }
}

TEST(PeerWire, HelloCarriesNameAndCertificateAndRefusesMalformedPayloads)
{
    const auto hello = wire::parseHello(wire::hello(QStringLiteral("Vantroc\u00a0Desktop (box)"), "DER"));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->first, QStringLiteral("Vantroc\u00a0Desktop (box)"));
    EXPECT_EQ(hello->second, "DER");
    // Sizes are given because the zero bytes would otherwise end the strings. In turn: nothing at
    // all, half of the two-byte name length, a length of 5 with only 4 name bytes, and a whole
    // name with no certificate after it.
    for (const QByteArray& bad : {QByteArray(), QByteArray("\x00", 1), QByteArray("\x00\x05name", 6),
                                  QByteArray("\x00\x04name", 6)})
        EXPECT_FALSE(wire::parseHello(bad)) << bad.toHex().constData();
}

TEST(PeerWire, CodeAndCommitmentDependOnEveryInput)
{
    const QByteArray a = "certificate of the inviter", b = "certificate of the receiver";
    const QByteArray ni = wire::randomNonce(), nr = wire::randomNonce();
    ASSERT_EQ(ni.size(), wire::kNonceSize);
    EXPECT_NE(ni, nr);
    const QString code = wire::pairingCode(a, b, ni, nr);
    EXPECT_EQ(code.size(), 6);
    // Small numbers need their leading zeros, so the code is text of fixed width, not a plain
    // number.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(code).hasMatch());
    // The same inputs must give the same code, or two sides working it out separately could never
    // compare theirs.
    EXPECT_EQ(wire::pairingCode(a, b, ni, nr), code);
    // A different certificate or nonce anywhere gives another code (a chance
    // of one in a million each to collide, with these fixed inputs none).
    const QByteArray fixedNi(16, 'i'), fixedNr(16, 'r');
    const QString fixed = wire::pairingCode(a, b, fixedNi, fixedNr);
    EXPECT_NE(wire::pairingCode("other", b, fixedNi, fixedNr), fixed);
    EXPECT_NE(wire::pairingCode(a, "other", fixedNi, fixedNr), fixed);
    EXPECT_NE(wire::pairingCode(a, b, QByteArray(16, 'j'), fixedNr), fixed);
    EXPECT_NE(wire::pairingCode(a, b, fixedNi, QByteArray(16, 's')), fixed);
    // Swapping the certificates changes the code, so inviter and receiver are not interchangeable
    // and both sides must pass them in the same order.
    EXPECT_NE(wire::pairingCode(b, a, fixedNi, fixedNr), fixed);

    const QByteArray commit = wire::commitment(nr, a, b);
    EXPECT_EQ(commit.size(), wire::kCommitSize);
    EXPECT_EQ(wire::commitment(nr, a, b), commit);
    // Each line changes one input, nonce or certificate, and keeps the other two.
    EXPECT_NE(wire::commitment(ni, a, b), commit);
    EXPECT_NE(wire::commitment(nr, "other", b), commit);
    EXPECT_NE(wire::commitment(nr, a, "other"), commit);
}

TEST(PeerIdentity, IsMadeOnceKeptInTheKeychainAndLoadedAgain)
{
    testsupport::TestHome home;
    // Shared objects left by an earlier test would still hold that test's state, so both are
    // dropped once the test home exists and before the first use.
    security::Keychain::resetShared();
    PeerIdentity::resetShared();
    const auto first = PeerIdentity::shared();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->key().isNull());
    EXPECT_EQ(first->key().algorithm(), QSsl::Ec);
    EXPECT_TRUE(first->certificate().isSelfSigned());
    EXPECT_EQ(PeerIdentity::shared(), first);

    // Only the identity is dropped here, not the keychain, so an equal certificate and key must
    // have been loaded from what was stored. The first pointer stays valid after the reset.
    PeerIdentity::resetShared();
    const auto again = PeerIdentity::shared();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->certificate(), first->certificate());
    EXPECT_EQ(again->key().toPem(), first->key().toPem());
    EXPECT_FALSE(security::Keychain::shared().password(QStringLiteral("Vantroc Peer Link"), QStringLiteral("identity key"))
                     .isEmpty());

    // Each identity made is new.
    const auto other = PeerIdentity::make(QStringLiteral("Receiver"));
    ASSERT_TRUE(other);
    EXPECT_NE(other->certificate(), first->certificate());
    EXPECT_NE(other->key().toPem(), first->key().toPem());
    // Later tests must not be handed objects made under this home, so both go before it does.
    PeerIdentity::resetShared();
    security::Keychain::resetShared();
}
