// The peer link across a network namespace pair, as on a home network: the
// receiver announces itself on the mDNS group of its namespace, the desktop
// in the other namespace browses the group from an ephemeral port, invites,
// compares codes, confirms and sends each of the three sign-in messages, once
// to our own receiver and once to an independent one written in Python on
// zeroconf and ssl, which splits and decodes the message itself. Across the
// same pair, an impostor that accepts at once gets nothing while the user
// has not confirmed the code, and a relay in the middle shows the desktop a
// code other than the television's.
#include "platform/peer/PeerBrowser.h"
#include "platform/peer/PeerIdentity.h"
#include "servers/NetnsPair.h"
#include "servers/PeerReceiver.h"
#include "servers/ServerProcess.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"
#include "sources/cloud/tvrelay/KNP2PUtils.h"
#include "support/TestHome.h"
#include "support/TestPaths.h"
#include "support/RealPeers.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Longer than a wait within one process needs, since child processes have to start and find each
// other across the pair first.
constexpr int kWait = 30000;
// The name is shared by both sides: the children run this same binary, and the Python receiver is
// given it as an argument.
const QString kTv = QStringLiteral("Living Room");

// `kind` labels a message in the child's output and in failures, so that a line in a log can be
// matched to its sign-in.
struct Sent {
    const char* kind;
    QString message;
};

// The three messages the desktop sends, one per sign-in.
QList<Sent> messages()
{
    // Built separately in the desktop's child and in the parent test, which compares what arrived
    // with its own copy, so the result must not depend on time or chance. The archives are given
    // with a length because the first contains a zero byte, and both contain a '#' that must not
    // be taken for a separator.
    return {
        {"dropbox", KNP2PUtils::dropboxMessage(QUrl(QStringLiteral("vantroc-db://2/token?code=C0DE&state=S")),
                                               QStringLiteral("N1"), std::nullopt, QStringLiteral("V1"), std::nullopt)},
        {"gdrive", KNP2PUtils::googleDriveMessage(QByteArray("bplist00\x00#\xff archive of Drive", 26))},
        {"onedrive", KNP2PUtils::oneDriveMessage(QByteArray("bplist00\x01#\xfe archive of OneDrive", 29))},
    };
}

// A file that cannot be opened reads as empty, so a log that does not exist yet simply counts as
// "nothing printed" for the loops that poll it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text after `prefix` of each line that starts with it.
QList<QByteArray> linesAfter(const QByteArray& output, const QByteArray& prefix)
{
    // The prefix must stand at the very start of the line, so "CODE=" does not pick up
    // "RELAYCODE=" lines, and the test runner's own output is passed over. The order of the lines
    // is kept, which the tests use to pair up codes and messages.
    QList<QByteArray> values;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(prefix))
            values.append(line.mid(prefix.size()).trimmed());
    return values;
}

// The children report to the parent through lines in a log file. Output to a file is buffered in
// blocks, so without the flush the parent would not see READY in time, and lines of a child that
// is stopped would be lost.
void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Runs the desktop's side in namespace B to its end; its output.
QByteArray runPhone(NetnsPair& pair, const QString& folder, const QString& mode = QStringLiteral("send"))
{
    const QString log = folder + QStringLiteral("/phone.log");
    // Runs this test binary again with only the PeerPhoneChild tests. The mode decides which of
    // the two does its work while the other skips itself. The mDNS destination is emptied so that
    // a value inherited from the parent does not steer the browser away from the group.
    const pid_t phone =
        pair.start(NetnsPair::B,
                   {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_MDNS_DESTINATION="),
                    QStringLiteral("VANTROC_TEST_PEER_PHONE_CHILD=") + mode, QCoreApplication::applicationFilePath(),
                    QStringLiteral("--gtest_filter=PeerPhoneChild.*")},
                   log);
    EXPECT_GT(phone, 0);
    // Blocks until the child has ended, for at most 120 seconds, so the log read next is complete.
    EXPECT_TRUE(testservers::reap(phone, 120000));
    return readFile(log);
}

// Starts the receiver's side in namespace A ("tv": the television; "relay":
// the television unannounced behind a relay announced under its name);
// its process id once it is ready, or -1.
pid_t startReceiver(NetnsPair& pair, const QString& log, const QString& mode)
{
    // The receiver's test skips itself unless it is given an address, so the address serves both
    // as the place to listen and as the switch that turns the child on.
    const pid_t pid = pair.start(NetnsPair::A,
                                 {QStringLiteral("/usr/bin/env"),
                                  QStringLiteral("VANTROC_TEST_PEER_RECEIVER_CHILD=") + pair.address(NetnsPair::A),
                                  QStringLiteral("VANTROC_TEST_PEER_RECEIVER_MODE=") + mode,
                                  QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=PeerReceiverChild.*")},
                                 log);
    // READY is printed after the responder has been given the name and port, so a caller that gets
    // a process id back can start the desktop's side at once.
    if (pid <= 0 || !QTest::qWaitFor([&] { return readFile(log).contains("READY"); }, kWait))
        return -1;
    return pid;
}

} // namespace

// The receiver's side, run by the tests below in namespace A until stopped.
TEST(PeerReceiverChild, Serves)
{
    // In an ordinary run of the whole suite the variable is not set and this test does nothing.
    const QString address = qEnvironmentVariable("VANTROC_TEST_PEER_RECEIVER_CHILD");
    if (address.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    const bool relayed = qEnvironmentVariable("VANTROC_TEST_PEER_RECEIVER_MODE") == QLatin1String("relay");
    testsupport::TestHome home;
    // Accepts by itself in both modes, so whether a message arrives depends on the desktop's
    // confirmation alone.
    peertest::PeerReceiver tv(kTv, peertest::PeerReceiver::AcceptAtOnce, QHostAddress(address));
    // The callbacks are in place before start(), so no code or message can come in unreported. The
    // message is written in base64 to keep it on one line whatever bytes it holds.
    tv.onCode = [](const QString& code) { say("CODE=" + code.toLatin1()); };
    tv.onMessage = [](const QByteArray& message) { say("MESSAGE=" + message.toBase64()); };
    QString error;
    ASSERT_TRUE(tv.start(&error)) << error.toStdString();
    std::unique_ptr<peertest::PeerRelay> relay;
    if (relayed) {
        // The relay takes the television's name and forwards to its port. It is declared after the
        // receiver, so it is destroyed before it.
        relay = std::make_unique<peertest::PeerRelay>(kTv, QHostAddress(address), QHostAddress(address), tv.port());
        ASSERT_TRUE(relay->start(&error)) << error.toStdString();
    }
    peertest::PeerMdnsResponder responder(peertest::serviceType(), QHostAddress(address));
    ASSERT_TRUE(responder.start(true));
    // Only one port is announced: the relay's when there is one, otherwise the television's. In
    // relay mode the desktop therefore has no direct way to the receiver.
    responder.add(kTv, relay ? relay->port() : tv.port());
    say("READY");
    // Counts the relay codes already written. The condition below keeps it between polls, so each
    // new code is printed once.
    qsizetype printed = 0;
    (void)QTest::qWaitFor(
        [&] {
            // Does the printing inside the wait's condition, which returns false on purpose: the
            // event loop keeps serving until the parent stops the process or 170 seconds pass.
            // That is longer than the 120 seconds allowed to the desktop's child.
            for (; relay && printed < relay->inviterCodes().size(); ++printed)
                say("RELAYCODE=" + relay->inviterCodes()[printed].toLatin1());
            return false;
        },
        170000);
}

// The desktop's side, run by the tests below in namespace B: one client per
// sign-in, as each flow makes its own.
TEST(PeerPhoneChild, SendsEachSignInMessage)
{
    // Also skips in the "noconfirm" mode, which leaves exactly one test to pass in each child run.
    if (qEnvironmentVariable("VANTROC_TEST_PEER_PHONE_CHILD") != QLatin1String("send"))
        GTEST_SKIP() << "only run as a child in a network namespace";
    testsupport::TestHome home;
    for (const Sent& sent : messages()) {
        KNP2PClient client;
        KNP2PRemotePeerPtr peer;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Looks for the expected name instead of taking the first entry, and keeps polling
                // while the peer is not yet listed.
                for (const KNP2PRemotePeerPtr& candidate : client.clients())
                    if (candidate->peerID().displayName() == kTv)
                        peer = candidate;
                return peer != nullptr;
            },
            kWait));
        QString code;
        peer->setPairingCodeHandler([&](const QString& shown) { code = shown; });
        client.browser()->invitePeer(peer->peerID(), client.mcSession(), {}, KNP2PClient::kInvitationTimeout);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !code.isEmpty(); }, kWait)) << sent.kind;
        // Printed before confirming, with the kind in front, so the parent can set it beside the
        // code that the television showed for the same sign-in.
        say(QByteArray("CODE=") + sent.kind + ' ' + code.toLatin1());
        peer->confirmPairingCode();
        // A send is accepted only on a connected peer, and the connection also needs the
        // receiver's answer, so this waits after confirming.
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer->state() == 2; }, kWait)) << sent.kind;
        ASSERT_TRUE(client.send(sent.message, peer->peerID())) << sent.kind;
        say(QByteArray("SENT=") + sent.kind);
        QTest::qWait(300); // the bytes leave before the link closes
    }
}

// The user, seeing a code that the television does not show, confirms
// nothing: the peer stays connecting and a send is refused.
TEST(PeerPhoneChild, DoesNotConfirm)
{
    if (qEnvironmentVariable("VANTROC_TEST_PEER_PHONE_CHILD") != QLatin1String("noconfirm"))
        GTEST_SKIP() << "only run as a child in a network namespace";
    testsupport::TestHome home;
    KNP2PClient client;
    KNP2PRemotePeerPtr peer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Takes whichever peer is listed first; value(0) gives null while the list is empty,
            // and the wait goes on.
            peer = client.clients().value(0);
            return peer != nullptr;
        },
        kWait));
    QString code;
    peer->setPairingCodeHandler([&](const QString& shown) { code = shown; });
    client.browser()->invitePeer(peer->peerID(), client.mcSession(), {}, KNP2PClient::kInvitationTimeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !code.isEmpty(); }, kWait));
    say("CODE=" + code.toLatin1());
    QTest::qWait(1000); // the receiver has answered by now
    // The state and the result of the send are printed, not asserted, and the parent judges them:
    // "STATE=1" is still connecting and "SENT=0" is a refused send.
    say("STATE=" + QByteArray::number(peer->state()));
    say("SENT=" + QByteArray::number(int(client.send(messages()[0].message, peer->peerID()))));
    // If the send had gone out after all, its bytes would have time to leave and show up in the
    // receiver's log.
    QTest::qWait(300);
}

// Runs both sides from this binary and joins them through their logs: the codes must agree for
// each sign-in, and the messages must arrive unchanged.
TEST(PeerNamespace, EachSignInMessageReachesOurReceiverAcrossTheVethPair)
{
    NetnsPair pair;
    // Where the namespaces cannot be made, the skip macro takes over with the reason.
    if (!pair.setUp())
        VT_SKIP_WITHOUT_REAL_PEERS(pair.error().toStdString());
    QTemporaryDir dir;
    const QString receiverLog = dir.filePath(QStringLiteral("receiver.log"));
    const pid_t receiver = startReceiver(pair, receiverLog, QStringLiteral("tv"));
    ASSERT_GT(receiver, 0) << readFile(receiverLog).toStdString();

    const QByteArray phone = runPhone(pair, dir.path());
    // The filter selects two tests and the mode lets one of them run, so exactly one has to pass;
    // a run in which both skipped would not match this text.
    EXPECT_TRUE(phone.contains("[  PASSED  ] 1 test")) << phone.right(4000).toStdString();
    // The desktop's child has already ended, but the receiver may still be reading or writing, so
    // its log is polled for the third message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesAfter(readFile(receiverLog), "MESSAGE=").size() == 3; }, 5000))
        << readFile(receiverLog).right(3000).toStdString();
    const QByteArray received = readFile(receiverLog);
    pair.stop(receiver);

    const QList<QByteArray> phoneCodes = linesAfter(phone, "CODE=");
    const QList<QByteArray> tvCodes = linesAfter(received, "CODE=");
    const QList<QByteArray> delivered = linesAfter(received, "MESSAGE=");
    const QList<Sent> sent = messages();
    ASSERT_EQ(phoneCodes.size(), 3);
    ASSERT_EQ(tvCodes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Pairs the lines by position, as the sign-ins run one after the other. If the
        // television's first line is "CODE=X", the desktop's first line must be "CODE=dropbox X".
        EXPECT_EQ(phoneCodes[i], sent[i].kind + QByteArray(" ") + tvCodes[i]);
        EXPECT_EQ(QByteArray::fromBase64(delivered[i]), sent[i].message.toUtf8()) << sent[i].kind;
    }
}

TEST(PeerNamespace, AnIndependentReceiverOnZeroconfSplitsAndDecodesEachMessage)
{
    NetnsPair pair;
    if (!pair.setUp())
        VT_SKIP_WITHOUT_REAL_PEERS(pair.error().toStdString());
    QTemporaryDir dir;
    // The Python receiver reads its certificate and key from files, so an identity is made here
    // and written out in PEM form.
    const auto identity = peer::PeerIdentity::make(QStringLiteral("Python receiver"));
    ASSERT_TRUE(identity);
    const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
    for (const auto& [path, pem] : {std::pair{cert, identity->certificate().toPem()}, std::pair{key, identity->key().toPem()}}) {
        // The file object ends with each round of the loop, which flushes and closes it before the
        // receiver is started.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pem);
    }
    const QString receiverLog = dir.filePath(QStringLiteral("python.log"));
    // Started directly, since startReceiver() launches this binary; the wait for READY is
    // therefore repeated below.
    const pid_t receiver = pair.start(
        NetnsPair::A,
        {QStringLiteral("/usr/bin/python3"), testpaths::sourceDir() + QStringLiteral("/tests/servers/peer_receiver.py"), kTv,
         pair.address(NetnsPair::A), cert, key},
        receiverLog);
    ASSERT_GT(receiver, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(receiverLog).contains("READY"); }, kWait))
        << readFile(receiverLog).toStdString();

    const QByteArray phone = runPhone(pair, dir.path());
    EXPECT_TRUE(phone.contains("[  PASSED  ] 1 test")) << phone.right(4000).toStdString();
    // This receiver puts a space after its keywords where our own uses '=', hence the different
    // prefixes here and below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesAfter(readFile(receiverLog), "FIELDS ").size() == 3; }, 5000))
        << readFile(receiverLog).right(3000).toStdString();
    const QByteArray received = readFile(receiverLog);
    pair.stop(receiver);

    const QList<QByteArray> phoneCodes = linesAfter(phone, "CODE=");
    const QList<QByteArray> tvCodes = linesAfter(received, "CODE ");
    const QList<QByteArray> fields = linesAfter(received, "FIELDS ");
    const QList<Sent> sent = messages();
    ASSERT_EQ(phoneCodes.size(), 3);
    ASSERT_EQ(tvCodes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(phoneCodes[i], sent[i].kind + QByteArray(" ") + tvCodes[i]);
        // Does independently what the receiver reports: split at '#', decode from base64, write as
        // hex. Hex lets the bytes of the archives pass through JSON unchanged; "nil", for example,
        // becomes "6e696c".
        QList<QByteArray> expected;
        for (const QString& field : sent[i].message.split(u'#'))
            expected.append(QByteArray::fromBase64(field.toLatin1()).toHex());
        QList<QByteArray> decoded;
        for (const QJsonValue& value : QJsonDocument::fromJson(fields[i]).array())
            decoded.append(value.toString().toLatin1());
        EXPECT_EQ(decoded, expected) << sent[i].kind;
    }
    // Dropbox: six fields, the absent ones "nil".
    ASSERT_EQ(QJsonDocument::fromJson(fields[0]).array().size(), 6);
    // The fields are the tag, the redirect and then the four optional values. The second and
    // fourth of those are absent in the message, which puts them at positions 3 and 5.
    EXPECT_EQ(QByteArray::fromHex(QJsonDocument::fromJson(fields[0]).array()[3].toString().toLatin1()), "nil");
    EXPECT_EQ(QByteArray::fromHex(QJsonDocument::fromJson(fields[0]).array()[5].toString().toLatin1()), "nil");
}

TEST(PeerNamespace, AnImpostorAcceptingAtOnceGetsNothingWithoutTheConfirmation)
{
    NetnsPair pair;
    if (!pair.setUp())
        VT_SKIP_WITHOUT_REAL_PEERS(pair.error().toStdString());
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("impostor.log"));
    // The same receiver as in the delivery test, accepting at once. Only the desktop's mode
    // differs, so the missing confirmation is what keeps the message back.
    const pid_t impostor = startReceiver(pair, log, QStringLiteral("tv"));
    ASSERT_GT(impostor, 0) << readFile(log).toStdString();
    const QByteArray phone = runPhone(pair, dir.path(), QStringLiteral("noconfirm"));
    EXPECT_TRUE(phone.contains("[  PASSED  ] 1 test")) << phone.right(4000).toStdString();
    QTest::qWait(300);
    const QByteArray received = readFile(log);
    pair.stop(impostor);
    EXPECT_EQ(linesAfter(phone, "STATE="), QList<QByteArray>{"1"});
    EXPECT_EQ(linesAfter(phone, "SENT="), QList<QByteArray>{"0"});
    // There is no relay here, so the codes do agree. The link itself works, and the empty message
    // list cannot be put down to a failed pairing.
    EXPECT_EQ(linesAfter(received, "CODE="), linesAfter(phone, "CODE="));
    EXPECT_TRUE(linesAfter(received, "MESSAGE=").isEmpty()) << received.toStdString();
}

TEST(PeerNamespace, ARelayInTheMiddleShowsDifferentCodesOnTheTwoEnds)
{
    NetnsPair pair;
    if (!pair.setUp())
        VT_SKIP_WITHOUT_REAL_PEERS(pair.error().toStdString());
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("relay.log"));
    // In this mode the log carries codes from both of the relay's links: "RELAYCODE=" for the side
    // facing the desktop and "CODE=" from the television behind it.
    const pid_t relay = startReceiver(pair, log, QStringLiteral("relay"));
    ASSERT_GT(relay, 0) << readFile(log).toStdString();
    const QByteArray phone = runPhone(pair, dir.path(), QStringLiteral("noconfirm"));
    EXPECT_TRUE(phone.contains("[  PASSED  ] 1 test")) << phone.right(4000).toStdString();
    // The television's code belongs to the relay's second link and may be logged later than the
    // desktop's, so it is waited for before the log is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linesAfter(readFile(log), "CODE=").isEmpty(); }, 5000))
        << readFile(log).toStdString();
    const QByteArray received = readFile(log);
    pair.stop(relay);
    const QList<QByteArray> phoneCode = linesAfter(phone, "CODE=");
    ASSERT_EQ(phoneCode.size(), 1);
    // The desktop's code matches the relay's and not the television's, which shows that the
    // desktop really was paired with the relay and did not merely show some other code.
    EXPECT_EQ(linesAfter(received, "RELAYCODE="), phoneCode);
    const QList<QByteArray> tvCode = linesAfter(received, "CODE=");
    ASSERT_EQ(tvCode.size(), 1);
    EXPECT_NE(tvCode[0], phoneCode[0]);
    EXPECT_EQ(linesAfter(phone, "SENT="), QList<QByteArray>{"0"});
    EXPECT_TRUE(linesAfter(received, "MESSAGE=").isEmpty());
}
