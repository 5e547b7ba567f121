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
#include "sources/network/ServerPlayFixture.h"

#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBSettings.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/smb/KNSMB2.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "servers/SambaServer.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <iostream>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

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

class BrowseSMBPlayTest : public ServerPlayFixture, public ::testing::WithParamInterface<SambaServer::Generation> {
protected:
    // The test's server, speaking `generation`: its private share is what the
    // manual server reaches.
    SambaServer& useServer(SambaServer::Generation generation)
    {
        server = std::make_unique<SambaServer>(generation);
        return *server;
    }

    bool putFile(const QString& path, const QString& localFile) override
    {
        const QString target = server->privatePath() + u'/' + path;
        QDir().mkpath(QFileInfo(target).path());
        return QFile::copy(localFile, target);
    }
    ::testing::AssertionResult startServer() override
    {
        if (server->start())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << server->error().toStdString();
    }
    void stopServer() override { server.reset(); }
    QString addServer(const QString&) override
    {
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                        QStringLiteral("127.0.0.1:%1/private").arg(server->port()),
                                                        QStringLiteral("NAS"), server->user(), server->password());
        return KDCustomServersList::shared().servers().constLast()->uuid();
    }
    KDCommandPtr browseCommand(const QString& uuid, const QString& folder) override
    {
        return KDBrowseSMBCommand::commandWithServerUuid(uuid, folder);
    }
    QString user() const override { return server->user(); }
    QString password() const override { return server->password(); }
    void resetAccess() override
    {
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
    }
    void releaseAccess() override
    {
        KNSMBCredentials::resetNoted();
        // Engines stopped aside let go of their readers before the SMB access goes.
        EXPECT_TRUE(QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, kWait));
        KNSMB::resetShared();
        KNSMBSettings::resetShared();
        KNSMB2::setTimeLimitMs(KNSMB2::defaultTimeLimitMs);
    }

    std::unique_ptr<SambaServer> server;
};

TEST_P(BrowseSMBPlayTest, AVideoRowPlaysFromTheShareAndResumesOnTheSecondPlay)
{
    const bool smb1 = GetParam() == SambaServer::Generation::SMB1;
    KNSMBSettings::shared().setSmb2(!smb1);
    useServer(GetParam());
    const QString clip = fixtures::mp4(20);
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(putFile(QStringLiteral("Films/clip.mp4"), clip));
    ASSERT_TRUE(startServer());
    playTwiceResuming(QStringLiteral("Films"), QStringLiteral("clip.mp4"),
                      [&](KDVLCVideoPlayer* player, const KDMediaInfoPtr&) {
                          for (const QString& option : player->vlcPlayer()->media()->options())
                              EXPECT_FALSE(option.startsWith(QLatin1String("smb-user"))) << option.toStdString();
                          EXPECT_EQ(KNSMB::shared().serversCache().value(
                                        QStringLiteral("127.0.0.1:%1").arg(server->port()), !smb1),
                                    !smb1);
                      });
}

TEST_F(BrowseSMBPlayTest, ASubtitleBesideTheVideoOnAPrivateShareBecomesATrack)
{
    useServer(SambaServer::Generation::SMB2);
    ASSERT_TRUE(putFile(QStringLiteral("Talks/lecture.mp4"), fixtures::mp4(kSubtitleClipSeconds)));
    ASSERT_TRUE(putSubtitle(QStringLiteral("Talks/lecture.srt"), QStringLiteral("Hello")));
    ASSERT_TRUE(startServer());
    // Handed over as a private copy.
    const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    playWithSubtitleTwice(QStringLiteral("Talks"), QStringLiteral("lecture.mp4"), QStringLiteral("lecture.srt"),
                          [&](const QString& copy) { EXPECT_FALSE(QFile::permissions(copy) & others); });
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
    SambaServer& server = useServer(GetParam());
    const QString video = largeVideo();
    ASSERT_FALSE(video.isEmpty());
    ASSERT_TRUE(putFile(QStringLiteral("Films/large.mpg"), video));
    ASSERT_TRUE(startServer());
    const auto resumeServer = qScopeGuard([&server] { server.resume(); });
    QPointer<KDVLCVideoPlayer> player = playRow(QStringLiteral("Films"), QStringLiteral("large.mpg"));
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
    SambaServer& server = useServer(SambaServer::Generation::SMB2);
    const QString video = largeVideo();
    ASSERT_FALSE(video.isEmpty());
    ASSERT_TRUE(putFile(QStringLiteral("Films/a-large.mpg"), video));
    ASSERT_TRUE(putFile(QStringLiteral("Films/b-next.mp4"), fixtures::mp4(3)));
    ASSERT_TRUE(startServer());
    QPointer<KDVLCVideoPlayer> player = playRow(QStringLiteral("Films"), QStringLiteral("a-large.mpg"));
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

// A file on the share that holds no video fails with an alert that says so,
// not with what the engine logs while it tries its readers on every play.
TEST_F(BrowseSMBPlayTest, AFileThatIsNotAVideoSaysSo)
{
    useServer(SambaServer::Generation::SMB2);
    ASSERT_TRUE(putFile(QStringLiteral("Films/noise.mp4"), fixtures::brokenFile()));
    ASSERT_TRUE(startServer());
    const ListedRow row = openRow(QStringLiteral("Films"), QStringLiteral("noise.mp4"));
    ASSERT_TRUE(row);
    expectNotAVideoAlert([&] { row.tap(); }, window.widget(), QStringLiteral("smb-not-a-video-alert.png"), kWait);
    row.holder->setHierarchyDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Generations, BrowseSMBPlayTest,
                         ::testing::Values(SambaServer::Generation::SMB2, SambaServer::Generation::SMB1),
                         [](const auto& info) {
                             return info.param == SambaServer::Generation::SMB1 ? std::string("SMB1")
                                                                                : std::string("SMB2");
                         });

} // namespace
