// From a real media server's folders to the engine player: minidlna in one
// namespace of a veth pair serves a 20-second clip with a subtitle beside
// it; in the other namespace (the test binary again, running the child case
// below) the server is discovered, its folders are opened row by row as a
// user would, the clip's row plays it, and the second play resumes where the
// first stopped. Skipped without root, network namespaces or minidlna.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/dlna/KDDLNABrowser.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/upnp/ControlPoint.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "settings/KDDLNASettings.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "support/RealPeers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

// The parent case passes this id to minidlna, and the child waits for it to come online. Both
// processes are the same binary, so they agree on it.
const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-000000000021");
// Milliseconds for one wait, not for the whole case. The parent gives the child 240000, which is
// four of these.
constexpr int kWait = 60000;

class DLNAPlayChild : public VideoPlayerFixture {
protected:
    void SetUp() override
    {
        // The flag is set only by the parent case, so an ordinary run of the whole binary skips
        // here before any player is set up.
        if (qEnvironmentVariable("VANTROC_TEST_DLNA_PLAY_CHILD") != QLatin1String("1"))
            GTEST_SKIP() << "only run as a child in a network namespace";
        VideoPlayerFixture::SetUp();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        // The case follows playback through KDVLCVideoPlayer::currentPlayer(), so the row has to
        // open that player.
        KDVideoPlayerSettings::shared().setNativePlayer(false);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp skipped. Nothing was set up then, so there is
        // nothing to undo.
        if (qEnvironmentVariable("VANTROC_TEST_DLNA_PLAY_CHILD") != QLatin1String("1"))
            return;
        if (m_view)
            m_view->setHierarchyDelegate(nullptr);
        // open() parented the list to root->view(), so the list goes before the base fixture is
        // torn down.
        m_view.reset();
        VideoPlayerFixture::TearDown();
        KDDLNABrowser::resetShared();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
    }

    // Opens the list a folder row (or the root command) opens and waits for
    // all its rows; retried while minidlna is still reading the folder.
    KDPlainCollectionViewHolder* open(const std::shared_ptr<KDBrowseDLNACommand>& command, const QString& wanted)
    {
        QElapsedTimer timer;
        timer.start();
        // The limit is checked only between attempts. An attempt begun just before it can still
        // wait a further kWait for its rows.
        while (timer.elapsed() < kWait) {
            // On entry m_view is still the previous folder's list, and the command usually came
            // from one of its rows. The caller's shared pointer keeps that command alive while the
            // list is destroyed here.
            if (m_view)
                m_view->setHierarchyDelegate(nullptr);
            m_view.reset(qobject_cast<KDPlainCollectionViewHolder*>(
                command->controllerWithFrame(QRectF(0, 0, 400, 600), QVariant())));
            if (!m_view)
                return nullptr;
            m_view->setHierarchyDelegate(&m_stack);
            m_view->setParent(root->view());
            m_view->show();
            // Any result other than loading ends this wait, a failed load included. The row lookup
            // below decides whether the attempt was good.
            if (!QTest::qWaitFor([&] { return m_view->loader()->result() != KDLoaderResultLoading; }, kWait))
                return nullptr;
            if (rowNamed(wanted) >= 0)
                return m_view.get();
            // The list loaded without the wanted row, so after half a second the loop builds a new
            // one from the same command.
            QTest::qWait(500);
        }
        return nullptr;
    }
    int rowNamed(const QString& name) const { return browseplaytest::rowNamed(m_view.get(), name); }
    // Null both when the row is missing and when its command is of another type, so one assertion
    // in the caller covers both.
    std::shared_ptr<KDBrowseDLNACommand> folderCommand(const QString& name) const
    {
        const int index = rowNamed(name);
        return index < 0 ? nullptr
                         : std::dynamic_pointer_cast<KDBrowseDLNACommand>(m_view->displayArray()[index]->value()->command());
    }
    static bool waitPlaying(KDVLCVideoPlayer* player) { return browseplaytest::waitPlaying(player, kWait); }

    // Declared before m_view and therefore destroyed after it, because the list holds a pointer to
    // this stack as its delegate.
    OneColumnStack m_stack;
    std::unique_ptr<KDPlainCollectionViewHolder> m_view;
};

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST_F(DLNAPlayChild, AClipRowPlaysFromTheServerAndResumesOnTheSecondPlay)
{
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(kServer); }, kWait));

    // Root, then "Browse Folders", then "Clips", as a user taps them.
    ASSERT_TRUE(open(KDBrowseDLNACommand::commandWithServerName(QStringLiteral("VT Play"), kServer, QStringLiteral("0"),
                                                                QString()),
                     QStringLiteral("Browse Folders")));
    EXPECT_EQ(m_view->displayArray()[0]->value()->name(), QStringLiteral("(Search)"));
    // Kept in a local because the next open() destroys the list this row belongs to.
    const auto folders = folderCommand(QStringLiteral("Browse Folders"));
    ASSERT_TRUE(folders);
    ASSERT_TRUE(open(folders, QStringLiteral("Clips")));
    const auto clips = folderCommand(QStringLiteral("Clips"));
    ASSERT_TRUE(clips);
    // The root command started with an empty path, and each folder row opened added its name.
    EXPECT_EQ(clips->fullPath(), QStringLiteral("Browse Folders/Clips"));
    ASSERT_TRUE(open(clips, QStringLiteral("Film")));
    // Cannot be negative, since open() returns a list only once this row is in it. It stays valid
    // for both plays, as the list is not rebuilt.
    const int index = rowNamed(QStringLiteral("Film"));
    const KDMediaInfoPtr record = m_view->displayArray()[index]->value()->mediaInfo();
    ASSERT_TRUE(record && record->videoID() && record->url());
    EXPECT_EQ(record->location(), KDMediaLocationDLNA);
    // The one subtitle is Film.srt, which the parent wrote next to Film.mp4.
    EXPECT_EQ(record->subtitles().size(), 1);
    EXPECT_TRUE(record->url()->string().startsWith(QStringLiteral("http://169.254.77.1:8200/")))
        << record->url()->string().toStdString();

    // First play: from the start.
    m_view->didSelectItemAtIndexPath(m_view->collectionView(), ui::IndexPath {0, index});
    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
    EXPECT_EQ(player->url(), record->url());
    ASSERT_TRUE(waitPlaying(player));
    // The first lambda taps the same row again. The helper calls it for the second play, which has
    // to find the position stored under this video id.
    pauseStopAndResume(
        player, record->videoID(),
        [&] { m_view->didSelectItemAtIndexPath(m_view->collectionView(), ui::IndexPath {0, index}); },
        [this](KDVLCVideoPlayer* p) { return presented(p); }, kWait, false);
    // A fatal assertion inside a helper leaves only the helper, so the case has to check for it
    // and stop by itself.
    if (HasFatalFailure())
        return;
    KDVLCVideoPlayer::stop();
}

TEST(DLNAPlay, AClipFromMinidlnaPlaysAndResumesAcrossTheVethPair)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    QDir().mkpath(media + QStringLiteral("/Clips"));
    // The copy fails if the folder is missing, so this assertion also covers the mkpath above. All
    // media is in place before minidlna starts.
    ASSERT_TRUE(QFile::copy(fixtures::mp4(20), media + QStringLiteral("/Clips/Film.mp4")));
    ASSERT_FALSE(
        fixtures::writeSrt(media + QStringLiteral("/Clips"), QStringLiteral("Film.srt"), QStringLiteral("Hello")).isEmpty());

    const QString log = dir.path() + QStringLiteral("/peers.log");
    ASSERT_GT(pair.start(NetnsPair::A,
                         dlnapeers::miniDlna(dir.path() + QStringLiteral("/db"), pair.interfaceName(NetnsPair::A), 8200,
                                             kServer, QStringLiteral("VT Play"), media),
                         log),
              0);
    const QString childLog = dir.path() + QStringLiteral("/child.log");
    // The env tool hands the variables to the child without changing this process. The filter
    // keeps the child from running this parent case again, and it must match the child case's name
    // exactly, as must the check of the output below.
    const pid_t child = pair.start(
        NetnsPair::B,
        {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION="),
         QStringLiteral("VANTROC_TEST_DLNA_PLAY_CHILD=1"), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=DLNAPlayChild.AClipRowPlaysFromTheServerAndResumesOnTheSecondPlay")},
        childLog);
    ASSERT_GT(child, 0);
    // Tells only that the child ended in time. Whether its case passed is read from its log.
    const bool ended = testservers::reap(child, 240000);
    QFile file(childLog);
    // A log that cannot be opened gives an empty array, and the check for the OK line then fails.
    const QByteArray output = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(output.contains("[       OK ] DLNAPlayChild.AClipRowPlaysFromTheServerAndResumesOnTheSecondPlay"))
        << output.right(6000).toStdString();
    // A child that did not get its flag would skip and end normally, which must not pass for
    // success.
    EXPECT_FALSE(output.contains("SKIPPED")) << output.right(6000).toStdString();
    // The temporary folder is deleted with this test, so the end of the peers' log is printed
    // while it still exists.
    if (HasFailure()) {
        QFile peers(log);
        peers.open(QIODevice::ReadOnly);
        printf("%s\n", peers.readAll().right(4000).constData());
    }
}
