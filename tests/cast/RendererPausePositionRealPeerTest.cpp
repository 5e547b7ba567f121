// The renderer's video screen after a Pause, against gmediarender: the song
// it plays is served by the tests' HTTP server, which stops sending a few
// seconds in, so the renderer stands still while the screen's estimate runs
// on between the renderer's answers. Paused then, the screen reads the
// renderer's own position once the Pause has landed, instead of keeping the
// estimate. gmediarender runs in one namespace of a veth pair, the program
// (this binary again, running the child case) in the other, where it serves
// the song. Skipped without root, network namespaces or gmediarender.
#include "cast/FakeRenderer.h"

#include "cast/RemoteHelper.h"
#include "cast/RemoteMoviePlayer.h"
#include "model/KNHTTPURL.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/RealPeers.h"

#include <QFile>
#include <QTemporaryDir>

using namespace rendertest;

namespace {

const QString kRenderer = QStringLiteral("6d656469-6172-656e-6465-000000000051");
constexpr int kWait = 60000;
// 128 kbit/s: the renderer gets about four seconds of sound.
constexpr qint64 kServedBytes = 64 * 1024;

KDDLNARendererPtr renderer()
{
    for (const auto& r : KDRenderersList::shared().allRenderers())
        if (r->uuid() == kRenderer)
            return std::dynamic_pointer_cast<KDDLNARenderer>(r);
    return nullptr;
}

// The renderer's position as it answers now; -1 without an answer.
qint32 rendererPosition()
{
    qint32 answered = -2;
    KDDLNABrowser::shared().getPositionInfo(kRenderer, [&](int position, int) { answered = position; });
    waitFor([&] { return answered != -2; }, kWait);
    return answered;
}

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST(RendererPausePositionChild, APauseShowsWhereTheRendererStopped)
{
    const QString song = qEnvironmentVariable("VANTROC_TEST_RENDERER_PAUSE_SONG");
    if (song.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    testsupport::TestHome home;
    {
        ScreenHost host;
        KDDLNABrowser::shared(); // searches for devices
        ASSERT_TRUE(waitFor([] { return renderer() && renderer()->mimeTypes(); }, kWait));
        RangeHttpServer http;
        ASSERT_TRUE(http.start(QHostAddress(QStringLiteral("169.254.77.2"))));
        http.serveFile(QStringLiteral("/song.mp3"), song, "audio/mpeg");
        RangeHttpServer::Behaviour stalls;
        stalls.stallAfter = kServedBytes;
        http.setBehaviour(QStringLiteral("/song.mp3"), stalls);

        auto* screen = new RemoteMoviePlayer;
        screen->playOn(renderer(), KNHTTPURL::initWithString(http.url(QStringLiteral("/song.mp3")).toString()),
                       QStringLiteral("Stalling"), QString());
        ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled() && !screen->showsPlayImage(); }, kWait));

        // The renderer stands still where the sound ran out; the estimate
        // runs on past it.
        qint32 stood = -1;
        ASSERT_TRUE(waitFor([&] {
            const qint32 at = rendererPosition();
            const bool still = at > 0 && at == stood;
            stood = at;
            return still && screen->helper()->estimatedPosition() >= stood + 3;
        }, kWait)) << "the renderer at " << stood << ", the estimate at " << screen->helper()->estimatedPosition();

        screen->onPlay(); // Pause
        ASSERT_TRUE(waitFor([&] { return screen->showsPlayImage() && screen->playButton()->isEnabled(); }, kWait));
        ASSERT_TRUE(waitFor([] { return renderer()->state() == KDDLNARendererStateOther; }, kWait));
        const qint32 paused = rendererPosition();
        ASSERT_GE(paused, 0);
        EXPECT_TRUE(waitFor([&] { return screen->playedTimeLabel()->text() == RemoteMoviePlayer::secondsToString(paused); },
                            10000))
            << "the screen reads " << screen->playedTimeLabel()->text().toStdString() << " while the renderer is paused at "
            << RemoteMoviePlayer::secondsToString(paused).toStdString();
        screen->onDone();
    }
    KDDLNABrowser::resetShared();
    KDRenderersList::resetShared();
}

TEST(RendererPausePositionRealPeer, APauseShowsWhereGmediarenderStopped)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.path() + QStringLiteral("/song.mp3");
    ASSERT_TRUE(QFile::copy(fixtures::made("pause-song.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=60",
                                                               "-ac", "2", "-b:a", "128k"}),
                            song));
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);

    const QString log = dir.path() + QStringLiteral("/peers.log");
    const pid_t tv = pair.start(NetnsPair::A, dlnapeers::gmediarender(pair.interfaceName(NetnsPair::A), 49494, kRenderer,
                                                                      QStringLiteral("VT Pause Renderer")),
                                log);
    ASSERT_GT(tv, 0);
    ASSERT_TRUE(dlnapeers::waitUntilRendererReady(log, tv, 30000)) << "gmediarender did not start";

    const dlnapeers::ChildRun child =
        dlnapeers::runChild(pair, {QStringLiteral("VANTROC_TEST_RENDERER_PAUSE_SONG=") + song},
                            QStringLiteral("RendererPausePositionChild.*"), dir.path() + QStringLiteral("/child.log"), 200000);
    EXPECT_TRUE(child.ended);
    EXPECT_TRUE(child.passed) << child.output.right(8000).toStdString();
    if (HasFailure())
        dlnapeers::printPeerTrouble(log);
}
