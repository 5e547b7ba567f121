// The Cast manager against two test receivers: both become targets with
// their names, icons and MIME sets; refresh posts every removal first and the
// additions as they are found again; a device announced under two instance
// names is one target; a receiver that stops answering leaves the list; the
// session wrapper ends a connected session before it starts the next one,
// reports failures once and tells its player when a settled session ends.
#include "CastTestSupport.h"

#include "cast/KDChromecastSessionManager.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/foundation/UserDefaults.h"

using namespace casttest;

namespace {

class CastDiscoveryTest : public CastFixture {};

// Each callback appends one word, so comparing the whole list checks the order and the number of
// calls at once: a repeated report fails just like a missing one.
struct RecordingDelegate : KDChromecastSessionManagerDelegate {
    QStringList calls;
    void sessionManagerDidStartCastSession(KDChromecastSessionManager*) override { calls << "started"; }
    void sessionManagerDidFailToStartSession(KDChromecastSessionManager*) override { calls << "failed"; }
    void sessionManagerDidSuspendCastSession(KDChromecastSessionManager*) override { calls << "suspended"; }
    void sessionManagerDidResumeCastSession(KDChromecastSessionManager*) override { calls << "resumed"; }
    void sessionManagerDidEndCastSession(KDChromecastSessionManager*) override { calls << "ended"; }
};

} // namespace

TEST_F(CastDiscoveryTest, BothReceiversBecomeTargetsWithNamesIconsAndMimeSets)
{
    // The TV is announced a second time before discovery starts, which makes three announcements
    // for two devices.
    peers.responder->add(peers.tv.get(), QStringLiteral("Second name of the TV"));
    rendertest::NotificationRecorder recorder;
    discoverBoth();
    // The extra wait gives a late duplicate time to be posted; counting straight after discovery
    // could miss it.
    QTest::qWait(1500);
    EXPECT_EQ(recorder.names().count(KDRenderersList::rendererAddedNotification()), 2) << "one target per device";

    const struct {
        const CastReceiver* receiver;
        bool video;
    } cases[] = {{peers.tv.get(), true}, {peers.speaker.get(), false}};
    for (const auto& c : cases) {
        const auto target = std::dynamic_pointer_cast<KDChromecastRenderer>(castTarget(c.receiver->id()));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->name(), c.receiver->name());
        ASSERT_TRUE(target->cover());
        const auto cover = std::dynamic_pointer_cast<KNHTTPThumbnailURL>(target->cover()->url());
        ASSERT_TRUE(cover);
        // The icon address has the fixed port 8008, whatever port the receiver announces; the
        // announced one is compared with the device record further down.
        EXPECT_EQ(cover->url(),
                  QUrl(QStringLiteral("http://%1:8008/setup/icon.png").arg(c.receiver->address().toString())));
        EXPECT_TRUE(target->mimeTypes().contains(QStringLiteral("audio/mpeg")));
        // Both receivers take audio, so only the video and picture types tell them apart: present
        // for the TV, absent for the speaker.
        EXPECT_EQ(target->mimeTypes().contains(QStringLiteral("video/mp4")), c.video);
        EXPECT_EQ(target->mimeTypes().contains(QStringLiteral("image/png")), c.video);
        const auto device = KDChromecastManager::shared().deviceWithUUID(c.receiver->id());
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->port, c.receiver->port());
    }
    EXPECT_FALSE(KDChromecastManager::shared().deviceWithUUID(QStringLiteral("unknown")).has_value());
}

TEST_F(CastDiscoveryTest, RefreshRemovesEveryCastTargetFirstAndTheyComeBack)
{
    discoverBoth();
    // Created after discovery, so the first two additions are not recorded and the list starts
    // with what refresh posts.
    rendertest::NotificationRecorder recorder;
    KDChromecastManager::shared().refresh();
    // No event loop runs between refresh and this comparison, so both removals must be posted
    // before refresh returns, with no addition among them.
    EXPECT_EQ(recorder.names(), QStringList({KDRenderersList::rendererRemovedNotification(),
                                             KDRenderersList::rendererRemovedNotification()}));
    for (const auto& seen : recorder.seen())
        EXPECT_TRUE(seen.listedWhenPosted);
    EXPECT_FALSE(castTarget(peers.tv->id()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return castTarget(peers.tv->id()) && castTarget(peers.speaker->id()); }, 10000));
    EXPECT_EQ(recorder.names().count(KDRenderersList::rendererAddedNotification()), 2);
}

TEST_F(CastDiscoveryTest, AReceiverThatStopsAnsweringLeavesTheList)
{
    discoverBoth();
    peers.responder->setSilent(peers.speaker.get(), true);
    // Silence sends the manager no event, so the row has to leave by itself, hence a longer limit
    // than the 10 seconds used for discovery. The TV keeps answering and must stay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !castTarget(peers.speaker->id()); }, 15000));
    EXPECT_TRUE(castTarget(peers.tv->id()));
    EXPECT_FALSE(KDChromecastManager::shared().deviceWithUUID(peers.speaker->id()).has_value());
}

TEST_F(CastDiscoveryTest, ARelaunchDiscoversAtStartOnceTheFlagIsSet)
{
    KDChromecastManager::initShared();
    // On a fresh start initShared creates no manager; the discovery that follows is what changes
    // the outcome of the second call.
    EXPECT_FALSE(KDChromecastManager::hasShared());
    discoverBoth();
    // Dropping the manager, the target list and the loaded defaults stands in for quitting the
    // process, so the second initShared can act only on what was stored.
    KDChromecastManager::resetShared();
    KDRenderersList::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
    KDChromecastManager::initShared();
    ASSERT_TRUE(KDChromecastManager::hasShared());
    EXPECT_TRUE(QTest::qWaitFor([&] { return castTarget(peers.tv->id()) != nullptr; }, 10000));
}

TEST_F(CastDiscoveryTest, AStartWhileConnectedEndsTheOldSessionFirst)
{
    discoverBoth();
    // The delegates are declared before the wrappers and are therefore destroyed after them, so a
    // wrapper never outlives the delegate it was given.
    RecordingDelegate first, second;
    KDChromecastSessionManager firstWrapper, secondWrapper;
    firstWrapper.setDelegate(&first);
    secondWrapper.setDelegate(&second);
    firstWrapper.startSessionWithDevice(*KDChromecastManager::shared().deviceWithUUID(peers.tv->id()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.calls.isEmpty(); }, 10000));
    EXPECT_EQ(first.calls, QStringList{"started"});
    EXPECT_EQ(firstWrapper.state(), 2);

    secondWrapper.startSessionWithDevice(*KDChromecastManager::shared().deviceWithUUID(peers.speaker->id()));
    // Checked before the event loop runs again: the call returns while the new session is still to
    // come, and success is known only from the delegate.
    EXPECT_EQ(secondWrapper.state(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.calls.isEmpty(); }, 10000));
    EXPECT_EQ(second.calls, QStringList{"started"});
    // Exactly one STOP: the old session is ended on the receiver itself, not just dropped on this
    // side.
    EXPECT_EQ(peers.tv->receivedOfType(QStringLiteral("STOP")).size(), 1);
    EXPECT_FALSE(peers.tv->applicationRunning());
    EXPECT_TRUE(peers.speaker->applicationRunning());
    // The first player learns that its session is over.
    EXPECT_EQ(first.calls, QStringList({"started", "ended"}));

    // A session stopped from elsewhere is reported once to its player.
    peers.speaker->stopApplication();
    // Waits for the second entry, as "started" is already in the list and a check for non-empty
    // would pass at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.calls.size() == 2; }, 5000));
    EXPECT_EQ(second.calls, QStringList({"started", "ended"}));
}

TEST_F(CastDiscoveryTest, AFailedStartReachesTheDelegateOnce)
{
    discoverBoth();
    peers.tv->setRefuseLaunch(true);
    RecordingDelegate delegate;
    KDChromecastSessionManager wrapper;
    wrapper.setDelegate(&delegate);
    wrapper.startSessionWithDevice(*KDChromecastManager::shared().deviceWithUUID(peers.tv->id()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, 10000));
    // Leaves time for a second report, which would then show up in the comparison below.
    QTest::qWait(300);
    EXPECT_EQ(delegate.calls, QStringList{"failed"});
    // The state is 2 here just as after the successful start in the test above, so this value
    // alone does not tell a connected session from a failed one; the delegate call does.
    EXPECT_EQ(wrapper.state(), 2);
}
