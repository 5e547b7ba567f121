// The DLNA renderer music queue end to end: minidlna serves three 3-second
// tones and gmediarender plays them, both in one namespace of a veth pair,
// the program's side (the test binary again, running the child case) in the
// other. Through the music router, [local A, DLNA B, local C, DLNA D] from D
// queues [B, D] and D plays on the renderer with the queue's screen shown;
// with repeat all the end of D starts B; a user's Next moves on to D; Stop
// leaves the renderer stopped. Then: only local records warn by the
// renderer's name and start nothing; two quick Next presses open one
// session, for the record two on; shuffle on and off keep the playing track
// and its session; deleting the playing record starts its follower. Skipped without root, network namespaces or
// the peers.
#include "sources/cast/DLNASearchRows.h"
#include "cast/FakeRenderer.h"

#include "browser/KDListViewElement.h"
#include "browser/KDPlainLoader.h"
#include "cast/KDDLNAMusicConroller.h"
#include "cast/KDDLNAMusicConrollerUI.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNURL.h"
#include "model/KNUtils.h"
#include "platform/ui/Label.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "sources/network/dlna/KDBrowseDLNALoader.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace rendertest;

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000000d1");
const QString kRenderer = QStringLiteral("6d656469-6172-656e-6465-0000000000d2");
constexpr int kWait = 60000;
using S = KDRemoteHelper::State;

// The records of a search for `text` on the media server, by title, once it lists `count`.
QList<KDMediaInfoPtr> search(const QString& text, int count)
{
    QList<KDMediaInfoPtr> found;
    for (const auto& row : searchRows(QStringLiteral("VT Music"), kServer, text, count, kWait))
        found.append(row->mediaInfo());
    std::sort(found.begin(), found.end(), [](const KDMediaInfoPtr& a, const KDMediaInfoPtr& b) { return a->title() < b->title(); });
    return found;
}

KDMediaInfoPtr local(const QString& name)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setLocation(KDMediaLocationDocuments);
    media->setFilename(name);
    media->setTitle(name);
    return media;
}

class DLNAMusicRealPeersChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VANTROC_TEST_DLNA_MUSIC_CHILD") != QLatin1String("1"))
            GTEST_SKIP() << "only run as a child in a network namespace";
        m_host = std::make_unique<ScreenHost>();
    }
    void TearDown() override
    {
        if (qEnvironmentVariable("VANTROC_TEST_DLNA_MUSIC_CHILD") != QLatin1String("1"))
            return;
        KDDLNAMusicConroller::resetShared();
        KDMusicPlayerUtils::shared().reset();
        m_host.reset();
        KDDLNABrowser::resetShared();
        KDRenderersList::resetShared();
        KDMusicPlayerSettings::resetShared();
    }
    static KDDLNARendererPtr renderer()
    {
        for (const auto& r : KDRenderersList::shared().allRenderers())
            if (r->uuid() == kRenderer)
                return std::dynamic_pointer_cast<KDDLNARenderer>(r);
        return nullptr;
    }
    // Whether the queue's session plays `record` on the renderer.
    static bool plays(const KDMediaInfoPtr& record)
    {
        const auto session = KDDLNAMusicConroller::shared().helper();
        return session && session->state() == S::playing && record->url() && session->url() == record->url()->string()
            && renderer()->state() == KDDLNARendererStatePlaying;
    }

    testsupport::TestHome m_home;
    std::unique_ptr<ScreenHost> m_host;
};

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST_F(DLNAMusicRealPeersChild, QueuePlaysMinidlnaTracksOnGmediarender)
{
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(waitFor([&] { return browser.isOnlineServerWithUUID(kServer) && renderer() && renderer()->mimeTypes(); }, kWait));
    KDRenderersList::shared().setCurrentRenderer(renderer());
    const QList<KDMediaInfoPtr> tones = search(QStringLiteral("Tone"), 3);
    ASSERT_EQ(tones.size(), 3);
    const KDMediaInfoPtr b = tones[0], d = tones[1];
    ASSERT_EQ(b->location(), KDMediaLocationDLNA);
    KDMusicPlayerSettings::shared().setRepeat(1);

    KDMusicPlayerUtils::shared().playOnRenderer(renderer(), {local(QStringLiteral("A")), b, local(QStringLiteral("C")), d}, 3);
    KDDLNAMusicConroller& queue = KDDLNAMusicConroller::shared();
    EXPECT_EQ(queue.items(), (QList<KDMediaInfoPtr>{b, d}));
    auto* screen = qobject_cast<KDDLNAMusicConrollerUI*>(KNUtils::topViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return plays(d); }, 30000)) << "D plays on the renderer";
    EXPECT_EQ(screen->rendererLabel()->text(), QStringLiteral("is playing on VT Renderer"));

    // The end of D (repeat all) starts B.
    ASSERT_TRUE(waitFor([&] { return plays(b); }, 30000)) << "the track's end starts the next";
    EXPECT_EQ(queue.current(), 0);
    EXPECT_EQ(screen->nameLabel()->text(), b->title());

    // The user's Next, then Stop.
    queue.remoteControlNextTrack();
    ASSERT_TRUE(waitFor([&] { return plays(d); }, 30000));
    screen->onStop();
    EXPECT_TRUE(waitFor([&] { return !queue.helper(); }, 15000));
    EXPECT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStateStopped; }, 15000));
    EXPECT_EQ(queue.current(), 1);

    // Only local records: the warning names the renderer and nothing starts.
    queue.playWithItems({local(QStringLiteral("A")), local(QStringLiteral("C"))}, 0, kRenderer);
    auto* warning = qobject_cast<KNAlertController*>(KNUtils::topViewController());
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->message(), QStringLiteral("This media file cannot be played by your DLNA renderer. "
                                                 "\"VT Renderer\" supports playback from DLNA servers only."));
    warning->performAction(0);
    EXPECT_TRUE(queue.items().isEmpty());
    EXPECT_FALSE(queue.helper());

    // Two quick Next presses with repeat off: one new session, for the record two on.
    KDMusicPlayerSettings::shared().setRepeat(0);
    queue.playWithItems(tones, 0, kRenderer);
    ASSERT_TRUE(waitFor([&] { return plays(tones[0]); }, 30000));
    QList<std::shared_ptr<KDRemoteHelper>> sessions{queue.helper()};
    queue.remoteControlNextTrack();
    queue.remoteControlNextTrack();
    ASSERT_TRUE(waitFor([&] {
        if (queue.helper() && !sessions.contains(queue.helper()))
            sessions.append(queue.helper());
        return plays(tones[2]);
    }, 30000));
    EXPECT_EQ(sessions.size(), 2) << "no session for the record in between";
    EXPECT_EQ(queue.current(), 2);

    // Shuffle on and off keep the playing track and its session.
    const std::shared_ptr<KDRemoteHelper> playing = queue.helper();
    queue.toggleShuffle();
    EXPECT_EQ(queue.items().first(), tones[2]);
    EXPECT_EQ(queue.current(), 0);
    queue.toggleShuffle();
    EXPECT_EQ(queue.items(), tones);
    EXPECT_EQ(queue.current(), 2);
    EXPECT_EQ(queue.helper(), playing);

    // Deleting the playing (last) record starts the new last one after the stop.
    queue.deleteItem(2);
    ASSERT_TRUE(waitFor([&] { return plays(tones[1]); }, 30000));
    EXPECT_EQ(queue.current(), 1);
    screen->onStop();
    EXPECT_TRUE(waitFor([&] { return !queue.helper(); }, 15000));
}

TEST(DLNAMusicRealPeers, QueueAgainstMinidlnaAndGmediarender)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString music = dir.path() + QStringLiteral("/media/Music");
    QDir().mkpath(music);
    for (int frequency : {440, 550, 660})
        ASSERT_TRUE(QFile::copy(fixtures::tone(frequency, 3), music + QStringLiteral("/tone-%1.mp3").arg(frequency)));
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);

    const QString link = pair.interfaceName(NetnsPair::A);
    const QString log = dir.path() + QStringLiteral("/peers.log");
    ASSERT_GT(pair.start(NetnsPair::A, dlnapeers::miniDlna(dir.path() + QStringLiteral("/db"), link, 8200, kServer,
                                                           QStringLiteral("VT Music"), dir.path() + QStringLiteral("/media")), log), 0);
    const pid_t renderer = pair.start(NetnsPair::A, dlnapeers::gmediarender(link, 49494, kRenderer, QStringLiteral("VT Renderer")), log);
    ASSERT_GT(renderer, 0);
    ASSERT_TRUE(dlnapeers::waitUntilRendererReady(log, renderer, 30000)) << "gmediarender did not start";

    const dlnapeers::ChildRun child =
        dlnapeers::runChild(pair, {QStringLiteral("VANTROC_TEST_DLNA_MUSIC_CHILD=1")}, QStringLiteral("DLNAMusicRealPeersChild.*"),
                            dir.path() + QStringLiteral("/child.log"), 200000);
    EXPECT_TRUE(child.ended);
    EXPECT_TRUE(child.passed) << child.output.right(12000).toStdString();
    if (HasFailure())
        dlnapeers::printPeerTrouble(log);
}
