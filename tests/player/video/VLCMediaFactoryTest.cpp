// The engine media built for a playable address: smb, ftp and http(s) with
// a bearer token are read through the project's own readers, so credentials
// and tokens reach no engine option and no address the engine gets; the SMB1
// switch is the one option added here.
#include "player/video/KDVLCMediaFactory.h"

#include "access/smb/KNSMBSettings.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "support/FakeKeychainStore.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every message of the program's log (the engine's among them) while it lives.
class LogCapture {
public:
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QStringList lines()
    {
        QMutexLocker locker(&mutex());
        return captured();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& captured()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker locker(&mutex());
        captured() << text;
    }
    QtMessageHandler previous = nullptr;
};

// Records the states a player reports.
class StateRecorder : public vlc::MediaPlayerDelegate {
public:
    void mediaPlayerStateChanged(vlc::MediaPlayer* player) override { states << player->state(); }
    void mediaPlayerTimeChanged(vlc::MediaPlayer*) override {}
    bool saw(vlc::MediaPlayerState state) const { return states.contains(state); }
    QList<vlc::MediaPlayerState> states;
};

class VLCMediaFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VANTROC_VLC_ARGS", "--aout=dummy");
        home = std::make_unique<testsupport::TestHome>();
        KNSMBSettings::resetShared();
        testsupport::FakeKeychainStore::install();
    }
    void TearDown() override
    {
        KNSMBSettings::resetShared();
        security::Keychain::resetShared();
        home.reset();
    }
    std::unique_ptr<testsupport::TestHome> home;
};

TEST_F(VLCMediaFactoryTest, ReadsSmbFtpAndTokenHttpThroughOurReadersAndAddsTheSmbSwitch)
{
    struct Case {
        const char* name;
        QString url;
        QString token;
        bool smb2;
        QString expectedUrl;
        QStringList expectedOptions;
        bool reader;
    };
    const QString smbWithUser = "smb://alice:p%40ss%20word@nas.local:1445/share/movie.mkv";
    const QString smbPlain = "smb://nas.local/share/movie.mkv";
    const QString https = "https://content.example.test/files/movie.mp4?id=7";
    const QList<Case> cases{
        // smb is read through the project's SMB access: credentials leave the
        // address and go to no engine option.
        {"smb credentials, SMB2 on", smbWithUser, QString(), true, "smb://nas.local:1445/share/movie.mkv", {}, true},
        {"smb credentials, SMB2 off", smbWithUser, QString(), false, "smb://nas.local:1445/share/movie.mkv",
         {"smb-force-v1"}, true},
        {"smb without user-info", smbPlain, QString(), true, smbPlain, {}, true},
        {"smb user without password", "smb://bob@nas.local/share/a.mkv", QString(), true, "smb://nas.local/share/a.mkv",
         {}, true},
        // http(s) with a token is read through our http reader, which sends
        // the token; the engine never gets it.
        {"https with token, SMB2 on", https, "tok-123", true, https, {}, true},
        {"https with token, SMB2 off", https, "tok-123", false, https, {"smb-force-v1"}, true},
        {"http with token", "http://127.0.0.1:8200/a.mp4", "tok-123", true, "http://127.0.0.1:8200/a.mp4", {}, true},
        {"http without token", "http://192.168.1.5:8200/MediaItems/22.mkv", QString(), true,
         "http://192.168.1.5:8200/MediaItems/22.mkv", {}, false},
        {"file, SMB2 on", "file:///home/user/Movies/a%20b.mp4", QString(), true, "file:///home/user/Movies/a%20b.mp4",
         {}, false},
        {"file, SMB2 off", "file:///home/user/Movies/a%20b.mp4", QString(), false,
         "file:///home/user/Movies/a%20b.mp4", {"smb-force-v1"}, false},
        // ftp is read through the project's own FTP reader, whatever token comes with it.
        {"token on a non-http address", "ftp://host/a.mp4", "tok", true, "ftp://host/a.mp4", {}, true},
        {"token on a file", "file:///home/user/a.mp4", "tok", true, "file:///home/user/a.mp4", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KNSMBSettings::shared().setSmb2(c.smb2);
        const auto media = makeVLCMedia(QUrl(c.url), c.token);
        ASSERT_NE(media, nullptr);
        EXPECT_NE(media->handle(), nullptr);
        EXPECT_EQ(media->url(), QUrl(c.expectedUrl));
        EXPECT_EQ(media->options(), c.expectedOptions);
        EXPECT_EQ(media->usesReader(), c.reader);
        EXPECT_FALSE(media->url().toString().contains("alice"));
        EXPECT_FALSE(media->url().toString().contains("p%40ss"));
        if (!c.token.isEmpty()) {
            EXPECT_FALSE(media->url().toString().contains(c.token));
            for (const QString& option : media->options())
                EXPECT_FALSE(option.contains(c.token)) << option.toStdString();
        }
    }
}

// A token-bearing address plays, from a server that answers 401 without the
// token, while the token appears in no engine option, in no address the
// engine gets and in none of the engine's log lines (every level written).
// Audio in MP4 keeps the engine's libavformat demuxer on this path.
TEST_F(VLCMediaFactoryTest, ATokenBearingAddressPlaysThroughOurReaderAndTheEngineNeverSeesTheToken)
{
    qputenv("VANTROC_VLC_LOG", "full");
    const QString token = QStringLiteral("bearer-secret-5d1e");
    const QString video = fixtures::mp4(2);
    const QString audio = fixtures::tone(440, 2, QStringLiteral("m4a"));
    ASSERT_FALSE(video.isEmpty());
    ASSERT_FALSE(audio.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRequiredBearerToken(token);
    server.serveFile("/clip.mp4", video, "video/mp4");
    server.serveFile("/tone.m4a", audio, "audio/mp4");
    KNSMBSettings::shared().setSmb2(true);

    LogCapture log;
    struct Case {
        const char* path;
        QStringList options;
    };
    for (const Case& c : {Case{"/clip.mp4", {}}, Case{"/tone.m4a", {"demux=avformat"}}}) {
        SCOPED_TRACE(c.path);
        const QUrl address = server.url(QString::fromLatin1(c.path));
        const auto media = makeVLCMedia(address, token);
        ASSERT_NE(media, nullptr);
        EXPECT_TRUE(media->usesReader()) << "the engine gets a reader, not the address";
        EXPECT_EQ(media->url(), address);
        EXPECT_EQ(media->options(), c.options);
        for (const QString& option : media->options())
            EXPECT_FALSE(option.contains(token)) << option.toStdString();

        const int rejectedBefore = server.rejectedCount();
        const int requestsBefore = server.requestCount();
        vlc::MediaPlayer player;
        vlc::VideoView view;
        StateRecorder recorder;
        player.setDelegate(&recorder);
        player.setDrawable(&view);
        player.setMedia(media);
        player.setRate(4);
        player.play();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return recorder.saw(vlc::MediaPlayerState::Ended) || recorder.saw(vlc::MediaPlayerState::Error); },
            30000));
        player.stop();
        player.setDelegate(nullptr);
        EXPECT_TRUE(recorder.saw(vlc::MediaPlayerState::Playing));
        EXPECT_TRUE(recorder.saw(vlc::MediaPlayerState::Ended));
        EXPECT_FALSE(recorder.saw(vlc::MediaPlayerState::Error));
        EXPECT_GT(server.requestCount(), requestsBefore);
        EXPECT_EQ(server.rejectedCount(), rejectedBefore) << "every request carried the token";
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, 10000));
    for (const QByteArray& header : server.authorizationHeaders())
        EXPECT_EQ(header, "Bearer " + token.toUtf8());
    for (const QString& line : LogCapture::lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

TEST_F(VLCMediaFactoryTest, UnparsableAddressIsUsedUnchangedWithoutCredentialOptions)
{
    KNSMBSettings::shared().setSmb2(true);
    const QUrl broken("smb://user:pw@[bad-host/share");
    ASSERT_FALSE(broken.isValid());
    const auto media = makeVLCMedia(broken);
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->options().isEmpty());

    KNSMBSettings::shared().setSmb2(false);
    EXPECT_EQ(makeVLCMedia(QUrl())->options(), QStringList{"smb-force-v1"});
}

} // namespace
