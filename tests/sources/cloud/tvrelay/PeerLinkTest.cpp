// The desktop's side of the peer link against real receivers on loopback,
// found through a real mDNS responder: the sign-in messages and names; the
// peer list (found twice listed once, lost, unknown identities change
// nothing); an invitation whose codes match on both ends, connected only once
// the receiver accepted and the user confirmed, then the receiver holding the
// message and the log holding only its length; declines, time-outs and a
// receiver sending past its acceptance leave the peer not connected, and a
// new invitation is made each time; a receiver busy with another invitation
// declines; a receiver killed after the connection makes the send fail; an
// impostor accepting at once gets nothing without the confirmation; a relay
// in the middle shows different codes on the two ends; a message above the
// cap is refused; a message sent just before the client goes arrives whole.
#include "platform/peer/PeerBrowser.h"
#include "platform/peer/PeerIdentity.h"
#include "platform/peer/PeerSession.h"
#include "platform/peer/PeerWire.h"
#include "platform/security/Keychain.h"
#include "servers/PeerReceiver.h"
#include "settings/KDBundleInfo.h"
#include "sources/cloud/CloudTestSupport.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"
#include "sources/cloud/tvrelay/KNP2PUtils.h"
#include "support/TestHome.h"

#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

using peertest::PeerReceiver;

namespace {

// Upper bound in milliseconds for a wait. QTest::qWaitFor runs the event loop and returns as soon
// as its condition holds, so the full ten seconds pass only when something is failing.
constexpr int kWait = 10000;

// Reverses the message format: splits at '#', then decodes each field from base64 to UTF-8. Base64
// has no '#' in its alphabet, so a '#' inside a value cannot cut a field in two. A malformed field
// decodes to an empty string and then fails the comparison with a non-empty expected value.
QStringList decoded(const QString& message)
{
    QStringList fields;
    for (const QString& field : message.split(u'#'))
        fields.append(QString::fromUtf8(QByteArray::fromBase64(field.toLatin1(), QByteArray::AbortOnBase64DecodingErrors)));
    return fields;
}

// Keeps a copy of each list handed to the delegate, so the number of entries is the number of
// calls and earlier lists can still be compared after the client's own list has changed.
class Recorder : public KNP2PClientDelegate {
public:
    void remotePeersChanged(const QList<KNP2PRemotePeerPtr>& clients) override { lists.append(clients); }
    QList<QList<KNP2PRemotePeerPtr>> lists;
};

// Gives each test its own home, mDNS responder, receivers and clients. The keychain, the peer
// identity, the invitation time-out and the destination variable belong to the whole process, so
// they are put back between tests. In the states compared below, 0 is not connected, 1 connecting
// and 2 connected.
class PeerLink : public ::testing::Test {
protected:
    // Drops the shared keychain and identity, so that nothing cached under another test's home is
    // used here. The responder has to be started, and its destination put in the environment,
    // before a test makes a client, because the clients are meant to browse through it.
    void SetUp() override
    {
        security::Keychain::resetShared();
        peer::PeerIdentity::resetShared();
        m_responder.start();
        m_savedDestination = qgetenv("VANTROC_MDNS_DESTINATION");
        qputenv("VANTROC_MDNS_DESTINATION", m_responder.destination());
    }
    // Destroys the clients before the receivers they talk to, and both before the shared identity
    // and keychain are reset, so no live link is left when those go.
    void TearDown() override
    {
        peer::NearbyServiceBrowser::setInvitationTimeoutForTesting(std::nullopt);
        m_clients.clear();
        m_receivers.clear();
        qputenv("VANTROC_MDNS_DESTINATION", m_savedDestination);
        peer::PeerIdentity::resetShared();
        security::Keychain::resetShared();
    }

    // Starts a receiver and, when `listed`, publishes it under `name`. The start comes first
    // because the record needs the receiver's port. With `listed` false it runs but cannot be
    // found by browsing, which the relay test relies on. The fixture owns the receiver, and the
    // returned pointer holds until TearDown even when more are added, since the vector moves only
    // the unique_ptrs.
    PeerReceiver* announce(const QString& name, PeerReceiver::Policy policy, bool listed = true)
    {
        auto receiver = std::make_unique<PeerReceiver>(name, policy);
        QString error;
        EXPECT_TRUE(receiver->start(&error)) << error.toStdString();
        if (listed)
            m_responder.add(name, receiver->port(), 2);
        m_receivers.push_back(std::move(receiver));
        return m_receivers.back().get();
    }
    // The fixture owns the client. The pointer is good until `m_clients` is cleared, which one
    // test does itself before its end.
    KNP2PClient* client()
    {
        m_clients.push_back(std::make_unique<KNP2PClient>());
        return m_clients.back().get();
    }
    // Polls the client's list until a peer with this display name is in it. The result is null
    // after kWait, so callers assert on it before using the peer.
    static KNP2PRemotePeerPtr found(KNP2PClient* client, const QString& name)
    {
        KNP2PRemotePeerPtr result;
        (void)QTest::qWaitFor(
            [&] {
                for (const KNP2PRemotePeerPtr& peer : client->clients())
                    if (peer->peerID().displayName() == name)
                        result = peer;
                return result != nullptr;
            },
            kWait);
        return result;
    }
    // Sends the invitation through the browser and session of the client that listed the peer, so
    // that client must still exist. It returns without waiting for a code or an answer.
    static void invite(const KNP2PRemotePeerPtr& peer)
    {
        KNP2PClient* client = peer->parent();
        client->browser()->invitePeer(peer->peerID(), client->mcSession(), {}, KNP2PClient::kInvitationTimeout);
    }
    // Invites `peer` and returns the code it shows (empty when none came).
    static QString inviteForCode(const KNP2PRemotePeerPtr& peer, QStringList* codes = nullptr)
    {
        QStringList seen;
        // Takes the place of a code handler the test may have installed earlier.
        peer->setPairingCodeHandler([&seen](const QString& code) { seen.append(code); });
        invite(peer);
        (void)QTest::qWaitFor([&] { return !seen.isEmpty(); }, kWait);
        // The handler refers to the local `seen`, so it has to be removed before this function
        // returns; a later code report would otherwise write to a list that is gone.
        peer->setPairingCodeHandler(nullptr);
        if (codes)
            *codes = seen;
        // value(0) gives an empty string for an empty list, which is how a time-out is reported to
        // the caller.
        return seen.value(0);
    }
    // Invites, confirms the code at once; true once connected.
    static bool connectPeer(const KNP2PRemotePeerPtr& peer)
    {
        // Without a code there is nothing to confirm, so this stops here and does not wait a
        // second time for a connection that cannot come.
        if (inviteForCode(peer).isEmpty())
            return false;
        peer->confirmPairingCode();
        // The confirmation is only half of what state 2 needs. The receiver must accept too, so
        // this suits receivers that accept by themselves; with a Manual one it would wait out
        // kWait and return false.
        return QTest::qWaitFor([&] { return peer->state() == 2; }, kWait);
    }

    // Declared first and so destroyed last: the home is still there while the members below it are
    // torn down.
    testsupport::TestHome m_home;
    peertest::PeerMdnsResponder m_responder{peertest::serviceType(), QHostAddress::LocalHost};
    QByteArray m_savedDestination;
    std::vector<std::unique_ptr<PeerReceiver>> m_receivers;
    std::vector<std::unique_ptr<KNP2PClient>> m_clients;
};

} // namespace

// Checks how the names shown to the user and the service type are derived from the bundle
// information, including a missing name and a value of the wrong type.
TEST(KNP2PUtils, NamesComeFromTheBundle)
{
    // Each space becomes one no-break space, and runs are not collapsed: "A  B C" has two spaces
    // after the A and keeps two. Without a bundle name the display name falls back to "Vantroc".
    const struct {
        std::optional<QString> bundleName;
        QString displayName;
    } names[] = {
        {QStringLiteral("Vantroc Player"), QStringLiteral("Vantroc\u00a0Player")},
        {QStringLiteral("A  B C"), QStringLiteral("A\u00a0\u00a0B\u00a0C")},
        {std::nullopt, QStringLiteral("Vantroc")},
    };
    for (const auto& n : names) {
        KDBundleInfo::setBundleNameForTesting(n.bundleName);
        // The names are computed once and kept, so a changed bundle name shows only after this
        // reset.
        KNP2PUtils::resetForTesting();
        EXPECT_EQ(KNP2PUtils::displayName(), n.displayName);
        EXPECT_EQ(KNP2PUtils::displayName(), n.displayName); // computed once, same answer
    }
    KDBundleInfo::resetForTesting();
    KNP2PUtils::resetForTesting();
    EXPECT_EQ(KNP2PUtils::serviceType(), QStringLiteral("_vantroc-auth._tcp"));
    // A number where a string belongs gives an empty service type, not the text "42" and not the
    // default.
    KDBundleInfo::setInfoValueForTesting(QStringLiteral("KNP2PServiceType"), 42);
    KNP2PUtils::resetForTesting();
    EXPECT_EQ(KNP2PUtils::serviceType(), QString());
    KDBundleInfo::resetForTesting();
    KNP2PUtils::resetForTesting();

    // The client's own name: display name, " (", the host name, ")".
    KDBundleInfo::setBundleNameForTesting(QStringLiteral("Vantroc Player"));
    KNP2PUtils::resetForTesting();
    {
        // The inner scope ends the client before the bundle information is reset under it.
        KNP2PClient client;
        EXPECT_EQ(client.myPeerID().displayName(),
                  QStringLiteral("Vantroc\u00a0Player (") + QSysInfo::machineHostName() + u')');
    }
    KDBundleInfo::resetForTesting();
    KNP2PUtils::resetForTesting();
}

// Checks the encoding of the three messages with values chosen to break a careless one: separators
// inside values, an empty value next to an absent one, text outside ASCII, and binary data.
TEST(KNP2PUtils, MessagesAreBase64FieldsSeparatedByHash)
{
    // The fragment puts a '#' into the redirect itself. The message must still split into six
    // fields, and the fragment must come back with the rest of the address.
    const QUrl redirect(QStringLiteral("vantroc-db://2/token?code=abc#frag"));
    const QString absent = KNP2PUtils::dropboxMessage(redirect, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(decoded(absent), (QStringList{QStringLiteral("authvnv12"), redirect.toString(), QStringLiteral("nil"),
                                            QStringLiteral("nil"), QStringLiteral("nil"), QStringLiteral("nil")}));
    // Looks at the raw field: an absent value is the word "nil" in base64, "bmls", and not the
    // bare word.
    EXPECT_EQ(absent.split(u'#')[2], QStringLiteral("bmls"));
    // The second optional value is present but empty. It has to give an empty field, while
    // std::nullopt gives "nil", so the receiver can tell the two apart.
    const QString present = KNP2PUtils::dropboxMessage(redirect, QStringLiteral("n#once"), QString(""),
                                                       QStringLiteral("vérifier"), QStringLiteral("s"));
    EXPECT_EQ(decoded(present), (QStringList{QStringLiteral("authvnv12"), redirect.toString(), QStringLiteral("n#once"),
                                             QString(), QStringLiteral("vérifier"), QStringLiteral("s")}));

    // The length is passed because the ninth byte is zero and would end a C string: 8 letters and
    // digits, the zero, '#', two high bytes and two more '#' make 14.
    const QByteArray archive("bplist00\x00#\xff\xfe##", 14);
    // The third case has an empty archive. Its message still ends in a separator with an empty
    // field after it, so the count stays at two.
    for (const auto& [message, tag] : {std::pair{KNP2PUtils::googleDriveMessage(archive), QByteArray("authvnv2")},
                                       std::pair{KNP2PUtils::oneDriveMessage(archive), QByteArray("authvnv3")},
                                       std::pair{KNP2PUtils::oneDriveMessage({}), QByteArray("authvnv3")}}) {
        const QStringList fields = message.split(u'#');
        ASSERT_EQ(fields.size(), 2) << message.toStdString();
        EXPECT_EQ(QByteArray::fromBase64(fields[0].toLatin1()), tag);
    }
    EXPECT_EQ(QByteArray::fromBase64(KNP2PUtils::googleDriveMessage(archive).split(u'#')[1].toLatin1()), archive);
}

// Reports as the browser makes them: a second report of a listed identity
// keeps its object with its handler, and a loss of an identity not listed
// changes nothing; neither calls the delegate.
TEST(KNP2PClient, AFoundPeerIsListedOnceAndAnUnknownLossChangesNothing)
{
    // There is no responder here: the browser's signals are emitted by hand, and the list is
    // checked straight after each without running the event loop.
    testsupport::TestHome home;
    KNP2PClient c;
    Recorder recorder;
    c.setDelegate(&recorder);
    const peer::PeerID tv(QStringLiteral("Living Room"), QStringLiteral("living room._vantroc-auth._tcp.local"));
    emit c.browser()->foundPeer(tv);
    ASSERT_EQ(c.clients().size(), 1);
    const KNP2PRemotePeerPtr listed = c.clients()[0];
    // The handler marks this object. Had the second report replaced the entry, the listed peer
    // would be another pointer with no handler on it.
    listed->setSuccessHandler([] {});
    emit c.browser()->foundPeer(tv);
    emit c.browser()->lostPeer(peer::PeerID(QStringLiteral("Ghost"), QStringLiteral("ghost._vantroc-auth._tcp.local")));
    EXPECT_EQ(c.clients(), QList<KNP2PRemotePeerPtr>{listed});
    EXPECT_TRUE(listed->successHandler());
    // One call in all, from the first report; the repeated find and the unknown loss add none.
    EXPECT_EQ(recorder.lists.size(), 1);
    // The recorder is declared after the client and so destroyed first; the client must not keep a
    // pointer to it.
    c.setDelegate(nullptr);
}

TEST_F(PeerLink, PeersAreListedOnceInOrderAndDropOutWhenTheyStopAnswering)
{
    KNP2PClient* c = client();
    Recorder recorder;
    c->setDelegate(&recorder);
    announce(QStringLiteral("Living Room"), PeerReceiver::Ignore);
    // Waiting until the first peer is listed before announcing the second fixes the order that is
    // checked below.
    ASSERT_TRUE(found(c, QStringLiteral("Living Room")));
    announce(QStringLiteral("Bedroom"), PeerReceiver::Ignore);
    ASSERT_TRUE(found(c, QStringLiteral("Bedroom")));
    // Queries go on (the responder answers each): still listed once each.
    QTest::qWait(1500);
    ASSERT_EQ(c->clients().size(), 2);
    EXPECT_EQ(c->clients()[0]->peerID().displayName(), QStringLiteral("Living Room"));
    EXPECT_EQ(c->clients()[1]->peerID().displayName(), QStringLiteral("Bedroom"));
    // One call for each new peer and none for the repeated answers during the wait above.
    ASSERT_EQ(recorder.lists.size(), 2);
    EXPECT_EQ(recorder.lists[1], c->clients());
    // Kept to show later that the remaining entry is the same object, not one rebuilt when its
    // neighbour left.
    const KNP2PRemotePeerPtr bedroom = c->clients()[1];

    // A state report for an identity not listed changes nothing.
    c->mcSession()->connectPeer(peer::PeerID(QStringLiteral("Ghost"), QStringLiteral("ghost")), {}, 0, 1000);
    QTest::qWait(100);
    EXPECT_EQ(recorder.lists.size(), 2);

    m_responder.remove(QStringLiteral("Living Room"));
    // The drop is not immediate: the client has to notice that the answers have stopped, so this
    // polls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->clients().size() == 1; }, kWait));
    EXPECT_EQ(c->clients()[0], bedroom);
    // The loss of one peer makes exactly one more call, and that call already carries the
    // shortened list.
    ASSERT_EQ(recorder.lists.size(), 3);
    EXPECT_EQ(recorder.lists[2], c->clients());
    // The fixture's client outlives the local recorder, so the delegate is taken off first.
    c->setDelegate(nullptr);
}

TEST_F(PeerLink, ConnectsOnlyAfterAcceptanceAndConfirmationThenDeliversTheMessage)
{
    // A Manual receiver answers only when the test calls accept(), which allows a check of the
    // stretch between the user's confirmation and the acceptance.
    PeerReceiver* tv = announce(QStringLiteral("Living Room"), PeerReceiver::Manual);
    KNP2PClient* c = client();
    const KNP2PRemotePeerPtr peer = found(c, QStringLiteral("Living Room"));
    ASSERT_TRUE(peer);
    int successes = 0;
    peer->setSuccessHandler([&] { ++successes; });
    QStringList codes;
    peer->setPairingCodeHandler([&](const QString& code) { codes.append(code); });
    invite(peer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.isEmpty(); }, kWait));
    // The code is shown while the peer is still connecting, since comparing it is part of making
    // the connection.
    EXPECT_EQ(peer->state(), 1);
    ASSERT_EQ(tv->codes().size(), 1);
    EXPECT_EQ(codes[0], tv->codes()[0]);
    EXPECT_EQ(peer->pairingCode(), codes[0]);

    // Confirmed by the user but not yet accepted: still connecting.
    peer->confirmPairingCode();
    QTest::qWait(300);
    EXPECT_EQ(peer->state(), 1);
    // A send before the connection is refused and not queued. The check further down that the
    // first message received is the sign-in message would fail if "early" had been kept for later.
    EXPECT_FALSE(c->send(QStringLiteral("early"), peer->peerID()));
    tv->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->state() == 2; }, kWait));
    // Waited for separately, as the success report may run a little after the state has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return successes == 1; }, kWait));
    EXPECT_FALSE(peer->successHandler()); // run once, then cleared

    // Capturing starts only now, and the shared line list is emptied, so the log checked below
    // covers the send and not the pairing before it.
    cloudtest::LogCapture capture;
    cloudtest::LogCapture::lines().clear();
    // The values are easily recognised markers that are searched for afterwards in the log and in
    // the files under the home.
    const QString message =
        KNP2PUtils::dropboxMessage(QUrl(QStringLiteral("vantroc-db://2/token?code=SECRETCODE")), QStringLiteral("NONCE1"),
                                   std::nullopt, QStringLiteral("VERIFIER1"), std::nullopt);
    ASSERT_TRUE(c->send(message, peer->peerID()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tv->messages().size() == 1; }, kWait));
    EXPECT_EQ(tv->messages()[0], message.toUtf8());
    const QString log = cloudtest::LogCapture::lines().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("[KNP2PClient] Send completed! Living Room (%1 bytes)").arg(message.toUtf8().size())))
        << log.toStdString();
    // The plain markers alone would miss a leak of the encoded form, because base64 hides them.
    // The whole message and its encoded redirect field are therefore searched for as well.
    cloudtest::expectNoSecretOutsideKeychain(m_home.path(), {"SECRETCODE", "NONCE1", "VERIFIER1", message.toUtf8(),
                                                             message.split(u'#')[1].toLatin1()},
                                             log);
    // Our key is in the keychain and nowhere else.
    cloudtest::expectNoSecretOutsideKeychain(m_home.path(), {peer::PeerIdentity::shared()->key().toPem().mid(40, 40)}, log);
}

TEST_F(PeerLink, DeclineTimeOutAndTalkingAfterAcceptanceLeaveThePeerNotConnected)
{
    // Shortens the wait for an answer to 1.5 seconds, so that the silent receiver's attempt ends
    // well within kWait. TearDown removes the override.
    peer::NearbyServiceBrowser::setInvitationTimeoutForTesting(1500);
    const struct {
        const char* name;
        PeerReceiver::Policy policy;
        bool talks;
    } cases[] = {
        {"Declines", PeerReceiver::Decline, false},
        {"Silent", PeerReceiver::Ignore, false},
        {"Talks", PeerReceiver::AcceptThenTalk, true},
    };
    // One client serves the three cases, so peers of earlier cases may still be listed; each case
    // picks its own by name.
    KNP2PClient* c = client();
    for (const auto& k : cases) {
        cloudtest::LogCapture capture;
        cloudtest::LogCapture::lines().clear();
        PeerReceiver* tv = announce(QString::fromLatin1(k.name), k.policy);
        const KNP2PRemotePeerPtr peer = found(c, QString::fromLatin1(k.name));
        ASSERT_TRUE(peer) << k.name;
        int successes = 0;
        peer->setSuccessHandler([&] { ++successes; });
        // The second round shows that a failed attempt does not block the next: the receiver must
        // count a fresh invitation each time, 1 and then 2.
        for (int round = 1; round <= 2; ++round) {
            QStringList codes;
            // Confirms as soon as a code appears, so a missing confirmation cannot be the reason
            // that the peer stays unconnected. The empty code at the end of the attempt is
            // recorded but not confirmed.
            peer->setPairingCodeHandler([&](const QString& code) {
                codes.append(code);
                if (!code.isEmpty())
                    peer->confirmPairingCode();
            });
            invite(peer);
            // Two reports per attempt are expected: the code, then an empty string.
            ASSERT_TRUE(QTest::qWaitFor([&] { return codes.size() == 2; }, kWait)) << k.name << " " << codes.join(u',').toStdString();
            EXPECT_EQ(codes[0].size(), 6) << k.name;
            EXPECT_EQ(codes[1], QString()) << k.name; // the code goes when the attempt ends
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer->state() == 0; }, kWait)) << k.name;
            EXPECT_EQ(tv->invitations(), round) << k.name;
            EXPECT_FALSE(c->send(QStringLiteral("x"), peer->peerID())) << k.name;
        }
        // Lets reports that are still queued reach the log before the lines are counted.
        QTest::qWait(100);
        const QString log = cloudtest::LogCapture::lines().join(u'\n');
        EXPECT_EQ(log.count(QStringLiteral("[KNP2PClient] Not Connected: ") + QString::fromLatin1(k.name)), 2) << k.name;
        // Only the talking receiver sends data after accepting, once per round, which makes two
        // lines; for the others a single such line would be wrong.
        EXPECT_EQ(log.count(QStringLiteral("[KNP2PClient] didReceive data")), k.talks ? 2 : 0) << k.name;
        EXPECT_EQ(successes, 0) << k.name;
        EXPECT_TRUE(tv->messages().isEmpty()) << k.name;
        // The handler refers to variables of this iteration, so it is removed before they go.
        peer->setPairingCodeHandler(nullptr);
    }
}

TEST_F(PeerLink, AReceiverTakesOneInvitationAtATime)
{
    PeerReceiver* tv = announce(QStringLiteral("Living Room"), PeerReceiver::Manual);
    KNP2PClient* first = client();
    KNP2PClient* second = client();
    const KNP2PRemotePeerPtr a = found(first, QStringLiteral("Living Room"));
    const KNP2PRemotePeerPtr b = found(second, QStringLiteral("Living Room"));
    ASSERT_TRUE(a && b);
    // Once the first client has its code, the Manual receiver holds an open invitation and stays
    // busy, as nothing here accepts it.
    ASSERT_FALSE(inviteForCode(a).isEmpty());
    // Sent without waiting for a code: what matters is the refusal, counted by the receiver and
    // seen as state 0 by the second client.
    invite(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tv->declinedAsBusy() == 1; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->state() == 0; }, kWait));
    // The refusal must not disturb the first client's attempt, and the receiver must have shown a
    // code for that attempt alone.
    EXPECT_EQ(a->state(), 1);
    EXPECT_EQ(tv->codes().size(), 1);
}

TEST_F(PeerLink, AReceiverKilledAfterTheConnectionMakesTheSendFail)
{
    PeerReceiver* tv = announce(QStringLiteral("Living Room"), PeerReceiver::AcceptAtOnce);
    KNP2PClient* c = client();
    const KNP2PRemotePeerPtr peer = found(c, QStringLiteral("Living Room"));
    ASSERT_TRUE(peer && connectPeer(peer));
    tv->kill();
    // The client learns of the loss through its event loop. Waiting for state 0 makes the send
    // below meet a link already known to be down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->state() == 0; }, kWait));
    cloudtest::LogCapture capture;
    cloudtest::LogCapture::lines().clear();
    EXPECT_FALSE(c->send(KNP2PUtils::oneDriveMessage("ARCHIVE-TOKEN"), peer->peerID()));
    const QString log = cloudtest::LogCapture::lines().join(u'\n');
    // The failure has to show both in the return value and in the log, with no completion line
    // beside it.
    EXPECT_TRUE(log.contains(QStringLiteral("[KNP2PClient] Send error: "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Send completed")));
}

TEST_F(PeerLink, AnImpostorAcceptingAtOnceGetsNothingWithoutTheConfirmation)
{
    PeerReceiver* impostor = announce(QStringLiteral("Living Room"), PeerReceiver::AcceptAtOnce);
    KNP2PClient* c = client();
    const KNP2PRemotePeerPtr peer = found(c, QStringLiteral("Living Room"));
    ASSERT_TRUE(peer);
    bool connected = false;
    peer->setSuccessHandler([&] { connected = true; });
    // Gets the code but leaves out confirmPairingCode(), the one step that connectPeer adds.
    ASSERT_FALSE(inviteForCode(peer).isEmpty());
    // The impostor accepted at once; the user, seeing no code on the real
    // television, confirms nothing.
    QTest::qWait(500);
    EXPECT_EQ(peer->state(), 1);
    EXPECT_FALSE(connected);
    EXPECT_FALSE(c->send(KNP2PUtils::googleDriveMessage("ARCHIVE"), peer->peerID()));
    // Gives a message that had slipped out time to arrive, so that the empty list means something.
    QTest::qWait(200);
    EXPECT_TRUE(impostor->messages().isEmpty());
    // The receiver must not have been told of a confirmation either.
    EXPECT_EQ(impostor->confirmations(), 0);
}

TEST_F(PeerLink, ARelayInTheMiddleShowsDifferentCodesOnTheTwoEnds)
{
    // Left unannounced, so the client can reach this receiver only through the relay, which is
    // listed under the name that the user expects.
    PeerReceiver* tv = announce(QStringLiteral("Real TV"), PeerReceiver::AcceptAtOnce, false);
    peertest::PeerRelay relay(QStringLiteral("Living Room"), QHostAddress::LocalHost, QHostAddress::LocalHost, tv->port());
    ASSERT_TRUE(relay.start());
    m_responder.add(QStringLiteral("Living Room"), relay.port(), 2);
    KNP2PClient* c = client();
    const KNP2PRemotePeerPtr peer = found(c, QStringLiteral("Living Room"));
    ASSERT_TRUE(peer);
    const QString phoneCode = inviteForCode(peer);
    ASSERT_FALSE(phoneCode.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tv->codes().isEmpty(); }, kWait));
    // The relay holds two separate links. Its code on the inviter's side equals the one the client
    // shows, which proves that the client is paired with the relay; the television's code belongs
    // to the other link.
    EXPECT_EQ(relay.inviterCodes(), QStringList{phoneCode});
    EXPECT_NE(tv->codes()[0], phoneCode);
    // The user sees the codes differ and confirms nothing: nothing reaches the television.
    QTest::qWait(300);
    EXPECT_EQ(peer->state(), 1);
    EXPECT_FALSE(c->send(QStringLiteral("token"), peer->peerID()));
    EXPECT_TRUE(tv->messages().isEmpty());
}

TEST_F(PeerLink, AMessageAboveTheCapIsRefusedAndTheLinkStaysUsable)
{
    PeerReceiver* tv = announce(QStringLiteral("Living Room"), PeerReceiver::AcceptAtOnce);
    KNP2PClient* c = client();
    const KNP2PRemotePeerPtr peer = found(c, QStringLiteral("Living Room"));
    ASSERT_TRUE(peer && connectPeer(peer));
    // The text is ASCII, one byte per character in UTF-8, so this is exactly one byte above the
    // cap.
    EXPECT_FALSE(c->send(QString(peer::wire::kMessageCap + 1, u'a'), peer->peerID()));
    const QString atCap(peer::wire::kMessageCap, u'b');
    ASSERT_TRUE(c->send(atCap, peer->peerID()));
    // Only the message at the cap is counted. The refused one must not have been sent in part,
    // which would have spoiled what follows it on the link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tv->messages().size() == 1; }, kWait));
    EXPECT_EQ(tv->messages()[0].size(), peer::wire::kMessageCap);
    EXPECT_EQ(peer->state(), 2);
}

// A flow closes right after its send, releasing the client: what the send
// accepted still reaches the television whole.
TEST_F(PeerLink, AMessageSentJustBeforeTheClientGoesArrivesWhole)
{
    PeerReceiver* tv = announce(QStringLiteral("Living Room"), PeerReceiver::AcceptAtOnce);
    KNP2PClient* c = client();
    const KNP2PRemotePeerPtr peer = found(c, QStringLiteral("Living Room"));
    ASSERT_TRUE(peer && connectPeer(peer));
    // More than the kernel takes at once on loopback.
    const QString message(peer::wire::kMessageCap, u'm');
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(c->send(message, peer->peerID()));
    // Destroys the client while sent data may still be waiting. Nothing is called on `c` or `peer`
    // after this; only the receiver is looked at.
    m_clients.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tv->messages().size() == 4; }, kWait)) << tv->messages().size();
    // The last message is the one most likely to be still unsent when the client goes, so its
    // content is compared in full.
    EXPECT_EQ(tv->messages()[3], message.toUtf8());
}

TEST_F(PeerLink, ASuccessHandlerInstalledAfterTheConnectionWaitsForTheNextOne)
{
    announce(QStringLiteral("Living Room"), PeerReceiver::AcceptAtOnce);
    KNP2PClient* c = client();
    const KNP2PRemotePeerPtr peer = found(c, QStringLiteral("Living Room"));
    ASSERT_TRUE(peer && connectPeer(peer));
    QTest::qWait(100); // the report of this connection has run
    int runs = 0;
    peer->setSuccessHandler([&] { ++runs; });
    QTest::qWait(200);
    // Installing a handler on a connected peer does not run it for the connection that already
    // exists.
    EXPECT_EQ(runs, 0);
    // A new invitation replaces the link and connects again.
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, kWait));
    // Leaves time for a second, unwanted run to show itself.
    QTest::qWait(100);
    EXPECT_EQ(runs, 1);
}
