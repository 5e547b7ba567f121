// The renderer sessions and screens against real peers: minidlna and
// gmediarender in one namespace of a veth pair, the program's side in the
// other (the test binary again, running the child case below), with pictures
// and music served by the tests' HTTP server on the child's address so that
// the renderer's own fetches are seen. A 6 s mp3 goes activating, playing,
// finished, and follows a pause and a resume made on the renderer; picture
// changes reach the renderer one by one; picture rows of the media server
// open the remote picture player and rows added later reach it; a video row
// opens the remote video screen, whose volume, pause and resume (by the keys
// on its play button, which keeps the keyboard) and seek reach the renderer,
// whose end leaves it open at 0:00, whose Play then plays it
// again (gmediarender let the address go at the end), and whose Done stops it; a
// renderer killed mid-play leaves the estimate running and Done still closes
// at once. Skipped without root, network namespaces or the peers.
#include "sources/cast/DLNASearchRows.h"
#include "cast/FakeRenderer.h"

#include "browser/KDCommand.h"
#include "browser/KDListViewElement.h"
#include "browser/KDPlainLoader.h"
#include "cast/KDRemoteHelper.h"
#include "cast/RemoteImagePlayer.h"
#include "cast/RemoteMoviePlayer.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPURL.h"
#include "model/KNUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "sources/network/dlna/KDBrowseDLNALoader.h"
#include "support/MediaFixtures.h"
#include "support/KeyboardTour.h"
#include "support/RangeHttpServer.h"
#include "support/RealPeers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <csignal>

using namespace rendertest;

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-000000000041");
const QString kRenderer = QStringLiteral("6d656469-6172-656e-6465-000000000042");
constexpr int kWait = 60000;

// The rows of a search for `text` on the media server, once it lists `count`.
QList<KDListViewElementPtr> search(const QString& text, int count)
{
    return searchRows(QStringLiteral("VT Media"), kServer, text, count, kWait);
}

QList<KDMediaInfoPtr> records(const QList<KDListViewElementPtr>& rows)
{
    QList<KDMediaInfoPtr> list;
    for (const auto& row : rows)
        list.append(row->mediaInfo());
    return list;
}

RemoteImagePlayerItemPtr servedPicture(const RangeHttpServer& http, const QString& path)
{
    auto item = std::make_shared<RemoteImagePlayerItem>();
    item->name = path;
    item->url = KNHTTPURL::initWithString(http.url(path).toString());
    item->didl = QString();
    return item;
}

class RendererRealPeersChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VANTROC_TEST_RENDERER_CHILD") != QLatin1String("1"))
            GTEST_SKIP() << "only run as a child in a network namespace";
        m_host = std::make_unique<ScreenHost>();
        root = m_host->root;
    }
    void TearDown() override
    {
        if (qEnvironmentVariable("VANTROC_TEST_RENDERER_CHILD") != QLatin1String("1"))
            return;
        m_host.reset();
        KDDLNABrowser::resetShared();
        KDRenderersList::resetShared();
    }
    static KDDLNARendererPtr renderer()
    {
        for (const auto& r : KDRenderersList::shared().allRenderers())
            if (r->uuid() == kRenderer)
                return std::dynamic_pointer_cast<KDDLNARenderer>(r);
        return nullptr;
    }
    static int volume()
    {
        int answered = -2;
        KDDLNABrowser::shared().getVolume(kRenderer, [&](int v) { answered = v; });
        waitFor([&] { return answered != -2; });
        return answered;
    }
    RemoteMoviePlayer* movieScreen() const { return qobject_cast<RemoteMoviePlayer*>(root->presentedViewController()); }

    testsupport::TestHome m_home;
    std::unique_ptr<ScreenHost> m_host;
    ui::ViewController* root = nullptr;
};

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST_F(RendererRealPeersChild, SessionsAndScreensDriveGmediarender)
{
    const QString media = qEnvironmentVariable("VANTROC_TEST_RENDERER_MEDIA");
    const pid_t rendererPid = pid_t(qEnvironmentVariableIntValue("VANTROC_TEST_RENDERER_PID"));
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(waitFor([&] { return browser.isOnlineServerWithUUID(kServer) && renderer() && renderer()->mimeTypes(); }, kWait));
    KDRenderersList::shared().setCurrentRenderer(renderer());
    RangeHttpServer http;
    ASSERT_TRUE(http.start(QHostAddress(QStringLiteral("169.254.77.2"))));
    http.serveFile(QStringLiteral("/song.mp3"), media + QStringLiteral("/served/song.mp3"), "audio/mpeg");
    http.serveFile(QStringLiteral("/a.jpg"), media + QStringLiteral("/served/a.jpg"), "image/jpeg");
    http.serveFile(QStringLiteral("/b.jpg"), media + QStringLiteral("/served/b.jpg"), "image/jpeg");

    {
        SCOPED_TRACE("music session");
        auto session = KDRemoteHelper::create(kRenderer, http.url(QStringLiteral("/song.mp3")).toString(), QString());
        ASSERT_TRUE(session);
        using S = KDRemoteHelper::State;
        QList<S> states;
        class Owner : public KDRemoteHelperDelegate {
        public:
            Owner(KDRemoteHelper* s, QList<S>* l) : session(s), states(l) {}
            void remoteHelperStateChanged() override { states->append(session->state()); }
            void remoteHelperPositionChanged(qint64, qint64) override {}
            KDRemoteHelper* session;
            QList<S>* states;
        } owner(session.get(), &states);
        session->setDelegate(&owner);
        session->open();
        ASSERT_TRUE(waitFor([&] { return session->state() == S::playing; }, 30000));
        EXPECT_TRUE(waitFor([&] { return http.requestedPaths().contains(QStringLiteral("/song.mp3")); }))
            << "the renderer fetched it";
        ASSERT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStatePlaying; }));
        // Pause and Play: the renderer follows, and so does the session.
        session->togglePlayPause();
        EXPECT_TRUE(waitFor([&] { return session->state() == S::paused; }, 15000));
        EXPECT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStateOther; }, 15000));
        session->togglePlayPause();
        EXPECT_TRUE(waitFor([&] { return session->state() == S::playing; }, 15000));
        EXPECT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStatePlaying; }, 15000));
        EXPECT_TRUE(waitFor([&] { return session->state() == S::finished; }, 30000));
        EXPECT_EQ(states.mid(0, 2), (QList<S>{S::activating, S::playing}));
        session->stop();
        EXPECT_TRUE(waitFor([&] { return session->state() == S::stopped; }, 15000));
        session->setDelegate(nullptr);
    }

    {
        SCOPED_TRACE("picture player with served pictures");
        QList<qint32> states;
        foundation::NotificationCenter::defaultCenter().addObserver(
            KDRenderersList::rendererStateChangedNotification(), nullptr,
            [&](const foundation::Notification& n) {
                if (const auto r = std::dynamic_pointer_cast<KDDLNARenderer>(n.value.value<KDRendererPtr>()))
                    states.append(r->state());
            },
            &states);
        RemoteImagePlayer& player = RemoteImagePlayer::shared();
        player.playOn(kRenderer, {servedPicture(http, QStringLiteral("/a.jpg")), servedPicture(http, QStringLiteral("/b.jpg"))}, 0);
        EXPECT_TRUE(waitFor([&] { return http.requestedPaths().contains(QStringLiteral("/a.jpg")); }, 30000));
        // gmediarender shows a picture and is done with it within a moment.
        EXPECT_TRUE(waitFor([&] { return states.contains(KDDLNARendererStatePlaying) && states.last() == KDDLNARendererStateStopped; }, 15000));
        player.onNext();
        EXPECT_TRUE(waitFor([&] { return http.requestedPaths().contains(QStringLiteral("/b.jpg")); }, 30000));
        EXPECT_EQ(player.titleItem()->text(), QStringLiteral("2 / 2"));
        player.onBack();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        foundation::NotificationCenter::defaultCenter().removeObserver(&states);
    }

    {
        SCOPED_TRACE("picture rows of the media server");
        const QList<KDListViewElementPtr> rows = search(QStringLiteral("snap"), 3);
        ASSERT_EQ(rows.size(), 3);
        const QList<KDMediaInfoPtr> pictures = records(rows);
        KDCommandPtr command = rows[0]->command();
        ASSERT_TRUE(command);
        command->playMediaArray(pictures.mid(0, 2), 1);
        RemoteImagePlayer& player = RemoteImagePlayer::shared();
        // The server confirms the row first.
        ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == &player; }, kWait));
        EXPECT_EQ(player.titleItem()->text(), QStringLiteral("2 / 2"));
        EXPECT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStatePlaying
                                      || renderer()->state() == KDDLNARendererStateStopped; }, 30000));
        command->addToMediaArray(pictures.mid(2));
        EXPECT_EQ(player.images().size(), 3);
        EXPECT_EQ(player.titleItem()->text(), QStringLiteral("2 / 3"));
        EXPECT_TRUE(player.nextButton()->isEnabled());
        player.onBack();
        // gmediarender ends a picture at once, and an address handed to it
        // while that end is still on its way ends with it: the video below
        // waits until the renderer's own log has the picture ended (what the
        // program last heard of may be the end of the picture before).
        EXPECT_TRUE(waitFor([&] {
            QFile file(media + QStringLiteral("/peers.log"));
            const QByteArray said = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            const qsizetype handed = said.lastIndexOf("Set uri to");
            return handed >= 0 && said.lastIndexOf("TransportState: STOPPED") > handed;
        }, 30000));
    }

    {
        SCOPED_TRACE("video row");
        const QList<KDListViewElementPtr> rows = search(QStringLiteral("clipvid"), 1);
        ASSERT_EQ(rows.size(), 1);
        rows[0]->command()->playMediaArray(records(rows), 0);
        ASSERT_TRUE(waitFor([&] { return movieScreen() != nullptr; }, kWait));
        RemoteMoviePlayer* screen = movieScreen();
        EXPECT_EQ(screen->infoLabel()->text(), QStringLiteral("This video is playing on \"VT Renderer\""));
        ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled() && !screen->showsPlayImage(); }, 30000));
        EXPECT_TRUE(waitFor([&] { return screen->volume()->isEnabled(); }));
        EXPECT_EQ(int(screen->volume()->value()), volume());
        screen->volume()->setValue(37);
        screen->onSetVolume();
        EXPECT_TRUE(waitFor([&] { return volume() == 37; }));

        // Pause and resume by Space on the play button reach the renderer;
        // the button keeps the keyboard while the renderer answers.
        QWidget* window = m_host->window.widget();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(testsupport::tabTo(window, screen->playButton()));
        testsupport::pressKey(window, Qt::Key_Space);
        EXPECT_TRUE(waitFor([&] { return screen->showsPlayImage() && screen->playButton()->isEnabled(); }, 15000));
        EXPECT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStateOther; }, 15000));
        EXPECT_EQ(window->focusWidget(), screen->playButton());
        testsupport::pressKey(window, Qt::Key_Space);
        EXPECT_TRUE(waitFor([&] { return !screen->showsPlayImage() && screen->playButton()->isEnabled(); }, 15000));
        EXPECT_EQ(window->focusWidget(), screen->playButton());
        EXPECT_EQ(movieScreen(), screen);
        // Its length comes with the first position answer; then a seek to the start.
        EXPECT_TRUE(waitFor([&] { return screen->slider()->isEnabled(); }, 15000));
        screen->onSliderEditingDidBegin();
        screen->slider()->setValue(1);
        screen->onSliderEditingDidEnd();
        EXPECT_EQ(screen->helper()->estimatedPosition(), 0);

        // The end: the play image and 0:00, the screen stays.
        EXPECT_TRUE(waitFor([&] { return screen->showsPlayImage() && screen->playedTimeLabel()->text() == QStringLiteral("0:00"); }, 30000));
        EXPECT_EQ(movieScreen(), screen);
        // Play after the end plays it again, though gmediarender let the address go.
        ASSERT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStateStopped; }, 15000));
        screen->onPlay();
        EXPECT_TRUE(waitFor([&] { return !screen->showsPlayImage() && screen->playButton()->isEnabled(); }, 15000));
        EXPECT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStatePlaying; }, 15000));
        EXPECT_FALSE(qobject_cast<KNAlertController*>(KNUtils::topViewController())) << "no error is shown";
        EXPECT_EQ(movieScreen(), screen);
        screen->onDone();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(waitFor([&] { return renderer()->state() == KDDLNARendererStateStopped; }, 15000));

        // The renderer goes away mid-play: the estimate runs on, Done closes at once.
        rows[0]->command()->playMediaArray(records(rows), 0);
        ASSERT_TRUE(waitFor([&] { return movieScreen() != nullptr; }, kWait));
        screen = movieScreen();
        ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled() && !screen->showsPlayImage(); }, 30000));
        ASSERT_GT(rendererPid, 0);
        ::kill(rendererPid, SIGKILL);
        const QString before = screen->playedTimeLabel()->text();
        waitFor([] { return false; }, 2500);
        EXPECT_NE(screen->playedTimeLabel()->text(), before) << "the estimate keeps counting";
        screen->onDone();
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST(RendererRealPeers, SessionsAndScreensAgainstMinidlnaAndGmediarender)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    QDir().mkpath(media + QStringLiteral("/Videos"));
    QDir().mkpath(media + QStringLiteral("/Pictures"));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(6), media + QStringLiteral("/Videos/clipvid.mp4")));
    for (int i = 0; i < 3; ++i) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 100, 200, 220));
        ASSERT_TRUE(picture.save(media + QStringLiteral("/Pictures/snap-%1.jpg").arg(i)));
    }
    const QString served = dir.path() + QStringLiteral("/served");
    QDir().mkpath(served);
    ASSERT_TRUE(QFile::copy(fixtures::mp3(6), served + QStringLiteral("/song.mp3")));
    for (const char* name : {"a", "b"}) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(name[0] == 'a' ? Qt::darkCyan : Qt::darkMagenta);
        ASSERT_TRUE(picture.save(served + QStringLiteral("/%1.jpg").arg(QLatin1String(name))));
    }
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);

    const QString link = pair.interfaceName(NetnsPair::A);
    const QString log = dir.path() + QStringLiteral("/peers.log");
    ASSERT_GT(pair.start(NetnsPair::A, dlnapeers::miniDlna(dir.path() + QStringLiteral("/db"), link, 8200, kServer,
                                                           QStringLiteral("VT Media"), media), log), 0);
    const pid_t renderer = pair.start(NetnsPair::A, dlnapeers::gmediarender(link, 49494, kRenderer, QStringLiteral("VT Renderer")), log);
    ASSERT_GT(renderer, 0);
    ASSERT_TRUE(dlnapeers::waitUntilRendererReady(log, renderer, 30000)) << "gmediarender did not start";

    const QString childLog = dir.path() + QStringLiteral("/child.log");
    const pid_t child = pair.start(NetnsPair::B, {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION="),
                                                  QStringLiteral("VANTROC_TEST_RENDERER_CHILD=1"),
                                                  QStringLiteral("VANTROC_TEST_RENDERER_MEDIA=") + dir.path(),
                                                  QStringLiteral("VANTROC_TEST_RENDERER_PID=%1").arg(renderer),
                                                  QCoreApplication::applicationFilePath(),
                                                  QStringLiteral("--gtest_filter=RendererRealPeersChild.*")},
                                   childLog);
    ASSERT_GT(child, 0);
    const bool ended = testservers::reap(child, 280000);
    QFile file(childLog);
    const QByteArray output = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(12000).toStdString();
    if (HasFailure())
        dlnapeers::printPeerTrouble(log); // what the renderer did with each address
}
