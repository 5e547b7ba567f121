// From the list of an SMB folder to the engine player, against a real Samba
// server on loopback reached through a manual server "127.0.0.1:PORT/share":
// tapping a video's row plays the file through our own SMB access (the
// engine gets neither the user nor the password, in the address or in an
// option), and the second play resumes where the first stopped, which makes
// the engine seek inside the remote file. The same with the SMB2 switch off
// against a server that speaks SMB1 only. A subtitle chosen beside a video
// comes back when it is played again. Closing a video whose server has
// stopped answering leaves the window answering, and a server lost during
// playback ends it with an alert instead of playing the next video.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBSettings.h"
#include "browser/KDCollectionView.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/security/Keychain.h"
#include "platform/smb/KNSMB2.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "servers/SambaServer.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "support/FakeKeychainStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <iostream>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

constexpr int kWait = 30000;

// A video of 40 s at some 12 Mbit/s (60 MB): far more than the engine reads
// ahead, so it reads from the server all through playback.
QString largeVideo()
{
    return fixtures::made(QStringLiteral("large.mpg"),
                          {"-f", "lavfi", "-i", "testsrc=duration=40:size=320x240:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=40", "-c:v", "mpeg2video", "-b:v", "12M", "-minrate", "12M",
                           "-maxrate", "12M", "-bufsize", "2M", "-c:a", "mp2", "-shortest"});
}

// Tells when a log line containing `text` has been written while it lives.
class LogWatch {
public:
    explicit LogWatch(QString text)
    {
        watched() = std::move(text);
        flag() = false;
        m_previous = qInstallMessageHandler(&LogWatch::handler);
    }
    ~LogWatch() { qInstallMessageHandler(m_previous); }
    bool seen() const { return flag(); }
    void reset() { flag() = false; }

private:
    static QString& watched()
    {
        static QString text;
        return text;
    }
    static std::atomic<bool>& flag()
    {
        static std::atomic<bool> value{false};
        return value;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (message.contains(watched()))
            flag() = true;
    }
    QtMessageHandler m_previous;
};

// The longest time the main thread went without running its event loop,
// sampled every 10 ms while it lives.
class MainThreadWatch {
public:
    MainThreadWatch()
    {
        m_clock.start();
        m_last = 0;
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(10);
    }
    qint64 longestGapMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

class BrowseSMBPlayTest : public VideoPlayerFixture, public ::testing::WithParamInterface<SambaServer::Generation> {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
        testsupport::FakeKeychainStore::install();
        KDVideoPlayerSettings::shared().setNativePlayer(false);
    }
    void TearDown() override
    {
        VideoPlayerFixture::TearDown();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        KNSMBCredentials::resetNoted();
        // Engines stopped aside let go of their readers before the SMB access goes.
        EXPECT_TRUE(QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, kWait));
        KNSMB::resetShared();
        KNSMBSettings::resetShared();
        KNSMB2::setTimeLimitMs(KNSMB2::defaultTimeLimitMs);
        security::Keychain::resetShared();
    }

    KDPlainCollectionViewHolder* openFolder(const QString& uuid, const QString& folder)
    {
        auto command = KDBrowseSMBCommand::commandWithServerUuid(uuid, folder);
        if (!command)
            return nullptr;
        view.reset(command->controllerWithFrame(QRectF(0, 0, 400, 600)));
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
        if (!holder)
            return nullptr;
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        if (!QTest::qWaitFor([holder] { return holder->loader()->result() != KDLoaderResultLoading; }, kWait))
            return nullptr;
        return holder->loader()->result() == KDLoaderResultDone ? holder : nullptr;
    }
    static bool waitPlaying(KDVLCVideoPlayer* player) { return browseplaytest::waitPlaying(player, kWait); }
    static QString alertMessage()
    {
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        return alert ? alert->message() : QString();
    }
    // A manual server for the private share of `server`, its folder `folder`
    // listed; the player of the row `name` once it plays.
    KDVLCVideoPlayer* playRow(SambaServer& server, const QString& folder, const QString& name)
    {
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                        QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                        QStringLiteral("NAS"), server.user(), server.password());
        KDPlainCollectionViewHolder* holder =
            openFolder(KDCustomServersList::shared().servers().constLast()->uuid(), folder);
        if (!holder)
            return nullptr;
        const int index = rowNamed(holder, name);
        if (index < 0)
            return nullptr;
        holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
        if (!QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait))
            return nullptr;
        KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
        return waitPlaying(player) ? player : nullptr;
    }

    OneColumnStack stack;
    std::unique_ptr<QWidget> view;
};

TEST_P(BrowseSMBPlayTest, AVideoRowPlaysFromTheShareAndResumesOnTheSecondPlay)
{
    const bool smb1 = GetParam() == SambaServer::Generation::SMB1;
    KNSMBSettings::shared().setSmb2(!smb1);
    SambaServer server(GetParam());
    const QString clip = fixtures::mp4(20);
    ASSERT_FALSE(clip.isEmpty());
    QDir().mkpath(server.privatePath() + QStringLiteral("/Films"));
    ASSERT_TRUE(QFile::copy(clip, server.privatePath() + QStringLiteral("/Films/clip.mp4")));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                    QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                    QStringLiteral("NAS"), server.user(), server.password());
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();

    KDPlainCollectionViewHolder* holder = openFolder(uuid, QStringLiteral("Films"));
    ASSERT_TRUE(holder);
    const int index = rowNamed(holder, QStringLiteral("clip.mp4"));
    ASSERT_GE(index, 0);
    const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
    ASSERT_TRUE(record && record->videoID());

    holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
    ASSERT_TRUE(waitPlaying(player));
    EXPECT_TRUE(player->vlcPlayer()->media()->usesReader());
    EXPECT_FALSE(player->vlcPlayer()->media()->url().toString().contains(server.user()));
    for (const QString& option : player->vlcPlayer()->media()->options()) {
        EXPECT_FALSE(option.contains(server.password())) << option.toStdString();
        EXPECT_FALSE(option.startsWith(QLatin1String("smb-user"))) << option.toStdString();
    }
    EXPECT_EQ(KNSMB::shared().serversCache().value(QStringLiteral("127.0.0.1"), !smb1), !smb1);
    pauseStopAndResume(
        player, record->videoID(),
        [&] { holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index}); },
        [this](KDVLCVideoPlayer* p) { return presented(p); }, kWait, true);
    if (HasFatalFailure())
        return;

    KDVLCVideoPlayer::stop();
    holder->setHierarchyDelegate(nullptr);
}

TEST_F(BrowseSMBPlayTest, ASubtitleBesideTheVideoOnAPrivateShareBecomesATrack)
{
    SambaServer server(SambaServer::Generation::SMB2);
    QDir().mkpath(server.privatePath() + QStringLiteral("/Talks"));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(kSubtitleClipSeconds), server.privatePath() + QStringLiteral("/Talks/lecture.mp4")));
    fixtures::writeSrt(server.privatePath() + QStringLiteral("/Talks"), QStringLiteral("lecture.srt"),
                       QStringLiteral("Hello"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                    QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                    QStringLiteral("NAS"), server.user(), server.password());
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();

    KDPlainCollectionViewHolder* holder = openFolder(uuid, QStringLiteral("Talks"));
    ASSERT_TRUE(holder);
    const int index = rowNamed(holder, QStringLiteral("lecture.mp4"));
    ASSERT_GE(index, 0);
    holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    QPointer<KDVLCVideoPlayer> player(KDVLCVideoPlayer::currentPlayer());
    ASSERT_EQ(player->subtitlesURLs().size(), 1);
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->videoSubTitlesIndexes().size() >= 2; }, kWait));
    EXPECT_TRUE(player->vlcPlayer()->videoSubTitlesNames().join(u'|').contains(QStringLiteral("lecture.srt")))
        << player->vlcPlayer()->videoSubTitlesNames().join(QLatin1String(", ")).toStdString();
    // A private copy, gone with the player; the log-on is in no path.
    const QStringList copies = player->subtitleCopyPaths();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_FALSE(QFile::permissions(copies.first())
                 & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_FALSE(copies.first().contains(server.password()));
    const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
    ASSERT_TRUE(record && record->videoID());
    chooseSubtitlesAndReopen(
        player, record->videoID(), QStringLiteral("lecture.srt"),
        [&] { holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index}); },
        [this](KDVLCVideoPlayer* p) { return presented(p); }, kWait);
    if (HasFatalFailure())
        return;
    KDVLCVideoPlayer::stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player; }, kWait));
    EXPECT_FALSE(QFile::exists(copies.first()));
    holder->setHierarchyDelegate(nullptr);
}

// A NAS that hangs (smbd stopped) while a video plays from it: closing the
// video returns at once and the window goes on answering; the engine's
// pending read ends with the close, and its file is closed soon after.
TEST_P(BrowseSMBPlayTest, ClosingAVideoOfAServerThatStoppedAnsweringKeepsTheWindowAnswering)
{
    const bool smb1 = GetParam() == SambaServer::Generation::SMB1;
    KNSMBSettings::shared().setSmb2(!smb1);
    constexpr int kTimeLimitMs = 10000;
    KNSMB2::setTimeLimitMs(kTimeLimitMs);
    SambaServer server(GetParam());
    const QString video = largeVideo();
    ASSERT_FALSE(video.isEmpty());
    QDir().mkpath(server.privatePath() + QStringLiteral("/Films"));
    ASSERT_TRUE(QFile::copy(video, server.privatePath() + QStringLiteral("/Films/large.mpg")));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const auto resumeServer = qScopeGuard([&server] { server.resume(); });
    QPointer<KDVLCVideoPlayer> player = playRow(server, QStringLiteral("Films"), QStringLiteral("large.mpg"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 1000; }, kWait));

    // The server stops answering; a jump far ahead makes the engine read
    // from it, and that read waits on the stopped server.
    server.pause();
    LogWatch seek(QStringLiteral("[KNSMB][Seek]"));
    player->vlcPlayer()->setPosition(0.9f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seek.seen(); }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([] { return KNSMB::shared().readsUnderWay() > 0; }, kWait))
        << "no read was sent to the stopped server";

    MainThreadWatch watch;
    QElapsedTimer timer;
    timer.start();
    player->dismiss();
    const qint64 closeMs = timer.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presented(player); }, kWait));
    // The engine stops aside: its read ends with the close (or at the time
    // limit), its file closes.
    EXPECT_TRUE(QTest::qWaitFor([] { return KNSMB::shared().openFileCount() == 0; }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, kWait));
    const qint64 gapMs = watch.longestGapMs();
    std::cout << "[ measure  ] close took " << closeMs << " ms; longest main-thread gap " << gapMs << " ms"
              << std::endl;
    RecordProperty("closeMs", int(closeMs));
    RecordProperty("longestGapMs", int(gapMs));
    // A main thread that waited for the stuck read would stand still for
    // most of the read's time limit (SMB1's own is 3 s); a busy machine only
    // delays it briefly.
    const qint64 stuckMs = smb1 ? 3000 : kTimeLimitMs;
    EXPECT_LT(closeMs, stuckMs / 2);
    EXPECT_LT(gapMs, stuckMs / 2);
}

// The server goes away while a video plays from it: playback ends with an
// alert that says so, and the next video of the list does not start.
TEST_F(BrowseSMBPlayTest, AServerLostDuringPlaybackEndsWithAnAlertAndNothingPlaysNext)
{
    SambaServer server(SambaServer::Generation::SMB2);
    const QString video = largeVideo();
    ASSERT_FALSE(video.isEmpty());
    QDir().mkpath(server.privatePath() + QStringLiteral("/Films"));
    ASSERT_TRUE(QFile::copy(video, server.privatePath() + QStringLiteral("/Films/a-large.mpg")));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(3), server.privatePath() + QStringLiteral("/Films/b-next.mp4")));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    QPointer<KDVLCVideoPlayer> player = playRow(server, QStringLiteral("Films"), QStringLiteral("a-large.mpg"));
    ASSERT_TRUE(player);
    player->vlcPlayer()->setRate(4.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 2000; }, kWait));

    server.kill();
    ASSERT_TRUE(QTest::qWaitFor([] { return !alertMessage().isEmpty(); }, 3 * kWait));
    EXPECT_EQ(alertMessage().toStdString(), "The connection to the server was lost.");
    EXPECT_TRUE(!player || !presented(player));
    const QString shot = saveScreenshot(window.widget(), QStringLiteral("smb-connection-lost-alert.png"));
    EXPECT_FALSE(shot.isEmpty());
    std::cout << "[ screen   ] " << shot.toStdString() << std::endl;
    QTest::qWait(500);
    EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), nullptr) << "the next video started";
}

INSTANTIATE_TEST_SUITE_P(Generations, BrowseSMBPlayTest,
                         ::testing::Values(SambaServer::Generation::SMB2, SambaServer::Generation::SMB1),
                         [](const auto& info) {
                             return info.param == SambaServer::Generation::SMB1 ? std::string("SMB1")
                                                                                : std::string("SMB2");
                         });

} // namespace
