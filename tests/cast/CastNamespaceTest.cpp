// Discovery and a session across a network namespace pair, as on a home
// network: the receivers and their mDNS responder (port 5353 on the veth
// address) run in one namespace, the sender in the other, both as children
// of this test binary. The sender finds both receivers with their names and
// icons, starts a session with the TV (the receiver launches the default
// media receiver) and ends it.
#include "CastTestSupport.h"

#include "cast/KDChromecastSessionManager.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "servers/NetnsPair.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <QProcessEnvironment>

using namespace casttest;

namespace {

// Both children are started from the same test binary, so these ids need no passing between them:
// the receiver child announces them and the sender child looks its targets up by them.
const QString kTvId = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
const QString kSpeakerId = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// Keeps the answer to a session start. The outcome stays empty until a start succeeds or fails,
// which is what the sender waits on; suspend, resume and end leave it alone, so a later end cannot
// overwrite "started".
struct StartedDelegate : KDChromecastSessionManagerDelegate {
    QString outcome;
    void sessionManagerDidStartCastSession(KDChromecastSessionManager*) override { outcome = "started"; }
    void sessionManagerDidFailToStartSession(KDChromecastSessionManager*) override { outcome = "failed"; }
    void sessionManagerDidSuspendCastSession(KDChromecastSessionManager*) override {}
    void sessionManagerDidResumeCastSession(KDChromecastSessionManager*) override {}
    void sessionManagerDidEndCastSession(KDChromecastSessionManager*) override {}
};

// Does not build on CastFixture, whose SetUp starts receivers in the same process; here they must
// be on the other side of the pair. The teardown therefore repeats the order used there: session
// manager, Cast manager, then the base fixture.
class CastSenderChild : public rendertest::RendererFixture {
protected:
    void TearDown() override
    {
        cast::SessionManager::resetShared();
        KDChromecastManager::resetShared();
        rendertest::RendererFixture::TearDown();
    }
};

} // namespace

// The receivers' side, run by the test below in namespace A until stopped.
TEST(CastReceiverChild, Serves)
{
    // The variable carries both the role and the address to bind to. In an ordinary run it is
    // unset, reads as empty, and the test skips itself.
    const QString address = qEnvironmentVariable("VANTROC_TEST_CAST_RECEIVER_CHILD");
    if (address.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    CastReceiver tv(kTvId, QStringLiteral("Living Room TV"), 5, QHostAddress(address));
    CastReceiver speaker(kSpeakerId, QStringLiteral("Kitchen Speaker"), 4, QHostAddress(address));
    QString error;
    ASSERT_TRUE(tv.start(&error)) << error.toStdString();
    ASSERT_TRUE(speaker.start(&error)) << error.toStdString();
    CastMdnsResponder responder{QHostAddress(address)};
    ASSERT_TRUE(responder.start(5353));
    responder.add(&tv);
    responder.add(&speaker);
    // Printed after both receivers have started and been added to the responder, because the
    // parent starts the sender on seeing it. The flush matters: stdout goes to a log file here and
    // would otherwise sit in the buffer.
    std::printf("READY\n");
    std::fflush(stdout);
    (void)QTest::qWaitFor([&] { return tv.receivedOfType(QStringLiteral("STOP")).size() > 0; }, 110000);
    // Reached on a STOP or after 110 s, which outlasts the sender's 90 s limit. A timeout prints
    // 0, and the parent's check for STOPPED=1 then fails.
    std::printf("STOPPED=%d\n", int(tv.receivedOfType(QStringLiteral("STOP")).size()));
    std::fflush(stdout);
    QTest::qWait(1000);
}

// The sender's side, run by the test below in namespace B.
TEST_F(CastSenderChild, FindsAndConnects)
{
    if (!qEnvironmentVariableIsSet("VANTROC_TEST_CAST_SENDER_CHILD"))
        GTEST_SKIP() << "only run as a child in a network namespace";
    KDChromecastManager::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return castTarget(kTvId) && castTarget(kSpeakerId); }, 30000));
    for (const QString& id : {kTvId, kSpeakerId}) {
        const KDRendererPtr target = castTarget(id);
        // Prints "-" when the cover is not an HTTP thumbnail, so a missing icon shows up as a
        // failed text match in the parent.
        const auto cover = std::dynamic_pointer_cast<KNHTTPThumbnailURL>(target->cover()->url());
        std::printf("FOUND=%s %s\n", qPrintable(target->name()), cover ? qPrintable(cover->url().toString()) : "-");
    }
    // Declared before the wrapper and so destroyed after it; the wrapper's delegate pointer stays
    // valid for the wrapper's whole life.
    StartedDelegate delegate;
    KDChromecastSessionManager wrapper;
    wrapper.setDelegate(&delegate);
    wrapper.startSessionWithDevice(*KDChromecastManager::shared().deviceWithUUID(kTvId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.outcome.isEmpty(); }, 15000));
    std::printf("SESSION=%s\n", qPrintable(delegate.outcome));
    wrapper.setDelegate(nullptr);
    wrapper.endSession();
    // Lets the event loop run so that the STOP can leave before the process exits; the receiver
    // child is waiting for it.
    QTest::qWait(500);
    std::fflush(stdout);
}

TEST(CastNamespace, TheSenderFindsReceiversOnTheOtherSideAndStartsASession)
{
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString receiverAddress = pair.address(NetnsPair::A);
    // This start() call is given no environment, so the variable is placed in the test's own one
    // for the child to inherit and removed again straight afterwards.
    qputenv("VANTROC_TEST_CAST_RECEIVER_CHILD", receiverAddress.toUtf8());
    const QString log = dir.filePath(QStringLiteral("receivers.log"));
    const pid_t receivers = pair.start(
        NetnsPair::A, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=CastReceiverChild.*")},
        log);
    qunsetenv("VANTROC_TEST_CAST_RECEIVER_CHILD");
    ASSERT_GT(receivers, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The log is opened afresh on every poll, and a file that cannot be opened yet counts
            // as not ready.
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("READY");
        },
        30000));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VANTROC_TEST_CAST_RECEIVER_CHILD"));
    environment.insert(QStringLiteral("VANTROC_TEST_CAST_SENDER_CHILD"), QStringLiteral("1"));
    // Points the sender's mDNS queries at the receiver address and port 5353, the port on which
    // the responder was started.
    environment.insert(QStringLiteral("VANTROC_MDNS_DESTINATION"), receiverAddress + QStringLiteral(":5353"));
    const NetnsPair::Result result = pair.run(
        NetnsPair::B, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=CastSenderChild.*")},
        environment, 90000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
    const QByteArray icon = "http://" + receiverAddress.toUtf8() + ":8008/setup/icon.png";
    EXPECT_TRUE(result.output.contains("FOUND=Living Room TV " + icon)) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("FOUND=Kitchen Speaker")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("SESSION=started")) << result.output.toStdString();
    // The sender has exited by now, but the STOP line may reach the log a little later, so it is
    // polled for rather than read once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("STOPPED=1");
        },
        10000));
    pair.stop(receivers);
}
