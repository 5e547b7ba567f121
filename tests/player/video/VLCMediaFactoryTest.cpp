// The engine media built for a playable address: smb, ftp, https and http
// with a bearer token are read through the project's own readers, so
// credentials and tokens reach no engine option and no address the engine
// gets, and an https address never goes on to plain http; the SMB1 switch is
// the one option added here.
#include "player/video/KDVLCMediaFactory.h"

#include "VideoPlayerTestSupport.h"

#include "access/smb/KNSMBSettings.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/vlc/HttpMediaReader.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "servers/FakeHttpsService.h"
#include "support/FakeKeychainStore.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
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
        // https is read through our http reader with or without a token: the
        // engine's own http access would follow a redirect down to http.
        {"https without token", https, QString(), true, https, {}, true},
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

// ---- redirects of https addresses, and https playlists naming http ----

// Real servers on loopback: plain http, and https with a certificate of its
// own that the project's http reader and the engine are both told to trust,
// so that an engine reading an https address itself would reach its redirect.
// The https server also serves playlists that name plain http addresses (the
// plain server's own playlist and segment), at the first level or below an
// https master, as HLS, DASH, M3U and PLS.
// The engine takes its trust when its instance is made, the first time in a
// process: the tests run in a child process of their own (the test at the end).
class SecureAddressRedirectTest : public videoplayertest::VideoPlayerFixture {
protected:
    // The engine reads its trust folder when its instance is made, before the
    // first media of the process.
    static void SetUpTestSuite()
    {
        trustFolder = new QTemporaryDir;
        QFile::copy(FakeHttpsService::certificateFile(), trustFolder->filePath(QStringLiteral("test-ca.pem")));
        qputenv("VANTROC_VLC_ARGS", "--aout=dummy --gnutls-dir-trust=" + trustFolder->path().toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        delete trustFolder;
        trustFolder = nullptr;
    }

    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        video = fixtures::mp4(10);
        ASSERT_FALSE(video.isEmpty());
        ASSERT_TRUE(plain.start());
        subtitle = fixtures::writeSrt(subtitleFolder.path(), QStringLiteral("clip.srt"), QStringLiteral("Hello"));
        ASSERT_FALSE(subtitle.isEmpty());
        // A live stream's playlist with its one segment beside it.
        const QString segment = fixtures::made(
            QStringLiteral("hls-segment.ts"), {"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25", "-c:v",
                                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"});
        ASSERT_FALSE(segment.isEmpty());
        const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                    "#EXTINF:6.0,\nsegment.ts\n#EXT-X-ENDLIST\n";
        plain.serveFile(QStringLiteral("/ok.mp4"), video);
        plain.serveFile(QStringLiteral("/clip.srt"), subtitle, "application/x-subrip");
        const QByteArray toPlain = plain.url(QStringLiteral("/ok.mp4")).toEncoded();
        const QByteArray subtitleToPlain = plain.url(QStringLiteral("/clip.srt")).toEncoded();
        plain.redirect(QStringLiteral("/start"), toPlain);
        // The plain server's live stream: a playlist and its segment.
        const QString plainPlaylist = subtitleFolder.filePath(QStringLiteral("plain.m3u8"));
        {
            QFile written(plainPlaylist);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly));
            written.write(playlist);
        }
        plain.serveFile(QStringLiteral("/plain/live.m3u8"), plainPlaylist, "application/vnd.apple.mpegurl");
        plain.serveFile(QStringLiteral("/plain/segment.ts"), segment, "video/mp2t");
        const QByteArray plainLive = plain.url(QStringLiteral("/plain/live.m3u8")).toEncoded();
        const QByteArray plainSegment = plain.url(QStringLiteral("/plain/segment.ts")).toEncoded();
        const QByteArray plainBase = plain.url(QStringLiteral("/")).toEncoded();
        const QHash<QString, FakeHttpAnswer> mixed{
            {"/mixed/master.m3u8",
             {200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000\n" + plainLive + "\n",
              {"Content-Type: application/vnd.apple.mpegurl"}}},
            {"/mixed/media.m3u8",
             {200, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\n" + plainSegment + "\n#EXT-X-ENDLIST\n",
              {"Content-Type: application/vnd.apple.mpegurl"}}},
            {"/mixed/variant.m3u8",
             {200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000\nmedia.m3u8\n",
              {"Content-Type: application/vnd.apple.mpegurl"}}},
            {"/mixed/rendition.m3u8",
             {200, "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"" + plainLive
                       + "\"\n#EXT-X-STREAM-INF:BANDWIDTH=200000,AUDIO=\"a\"\n/streams/live\n",
              {"Content-Type: application/vnd.apple.mpegurl"}}},
            {"/mixed/manifest.mpd",
             {200, "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                   "mediaPresentationDuration=\"PT10S\" minBufferTime=\"PT2S\" "
                   "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n<BaseURL>" + plainBase
                       + "</BaseURL>\n<Period><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" "
                         "bandwidth=\"200000\" width=\"160\" height=\"120\"><BaseURL>ok.mp4</BaseURL>"
                         "</Representation></AdaptationSet></Period>\n</MPD>\n",
              {"Content-Type: application/dash+xml"}}},
            {"/mixed/list.m3u", {200, "#EXTM3U\n#EXTINF:10,Clip\n" + toPlain + "\n", {"Content-Type: audio/x-mpegurl"}}},
            {"/mixed/list.pls",
             {200, "[playlist]\nNumberOfEntries=1\nFile1=" + toPlain + "\n", {"Content-Type: audio/x-scpls"}}},
            {"/streams/master.m3u8",
             {200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000\nlive\n", {"Content-Type: application/vnd.apple.mpegurl"}}},
        };
        const QString file = video;
        const QString srt = subtitle;
        secure = std::make_unique<FakeHttpsService>(
            [toPlain, subtitleToPlain, file, srt, segment, playlist, mixed](const FakeHttpRequest& request) -> FakeHttpAnswer {
                if (mixed.contains(request.path))
                    return mixed.value(request.path);
                if (request.path == u"/down")
                    return FakeHttpAnswer{302, QByteArray(), {"Location: " + toPlain}};
                if (request.path == u"/up")
                    return FakeHttpAnswer{302, QByteArray(), {"Location: /ok.mp4"}};
                if (request.path == u"/ok.mp4")
                    return FakeHttpAnswer::file(request, file);
                if (request.path == u"/subtitle-down")
                    return FakeHttpAnswer{302, QByteArray(), {"Location: " + subtitleToPlain}};
                if (request.path == u"/subtitle-up")
                    return FakeHttpAnswer{302, QByteArray(), {"Location: /clip.srt"}};
                if (request.path == u"/clip.srt")
                    return FakeHttpAnswer::file(request, srt);
                if (request.path == u"/live-up")
                    return FakeHttpAnswer{302, QByteArray(), {"Location: /streams/live"}};
                if (request.path == u"/streams/live")
                    return FakeHttpAnswer{200, playlist, {"Content-Type: application/vnd.apple.mpegurl"}};
                if (request.path == u"/streams/segment.ts")
                    return FakeHttpAnswer::file(request, segment);
                return FakeHttpAnswer{404, QByteArray(), {}};
            });
        ASSERT_TRUE(secure->start());
        vlc::HttpMediaReader::setCaFileForTesting(FakeHttpsService::certificateFile());
    }
    void TearDown() override
    {
        VideoPlayerFixture::TearDown();
        EXPECT_TRUE(QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, 20000));
        vlc::HttpMediaReader::setCaFileForTesting(QString());
        secure.reset();
    }

    struct Case {
        const char* name;
        QUrl address;
        bool plays;
    };
    QList<Case> cases() const
    {
        const QString base = secure->baseUrl().toString();
        return {
            {"https to http", QUrl(base + QLatin1String("/down")), false},
            {"https to https", QUrl(base + QLatin1String("/up")), true},
            {"http to http", plain.url(QStringLiteral("/start")), true},
            {"HLS master naming an http variant", QUrl(base + QLatin1String("/mixed/master.m3u8")), false},
            {"HLS playlist naming an http segment", QUrl(base + QLatin1String("/mixed/media.m3u8")), false},
            {"HLS master naming an https variant that names an http segment",
             QUrl(base + QLatin1String("/mixed/variant.m3u8")), false},
            {"HLS master naming an http audio rendition", QUrl(base + QLatin1String("/mixed/rendition.m3u8")), false},
            {"DASH manifest with an http base", QUrl(base + QLatin1String("/mixed/manifest.mpd")), false},
            {"M3U naming an http video", QUrl(base + QLatin1String("/mixed/list.m3u")), false},
            {"PLS naming an http video", QUrl(base + QLatin1String("/mixed/list.pls")), false},
        };
    }
    // The video player's cases: a live stream's playlist too, which the
    // engine reads by address to reach its segments, by itself and below a
    // master playlist.
    QList<Case> playerCases() const
    {
        return cases() << Case{"https playlist to https", QUrl(secure->baseUrl().toString() + "/live-up"), true}
                       << Case{"https master naming an https variant",
                               QUrl(secure->baseUrl().toString() + "/streams/master.m3u8"), true};
    }
    int plainVideoRequests() const { return plain.requestCount(); }
    // The http server's count before a case, once the engines of the case
    // before have stopped: one still stopping aside may read on meanwhile.
    static bool enginesStopped()
    {
        return QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, 20000);
    }
    int plainSubtitleRequests() const { return int(plain.requestedPaths().count(QStringLiteral("/clip.srt"))); }
    static QString alertMessage()
    {
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        return alert ? alert->message() : QString();
    }
    // A reason that ends with the refusal of a redirect to http, or of a
    // playlist naming addresses read in the clear.
    static bool refusesInsecureAddresses(const QString& reason)
    {
        return reason.endsWith(
                   QLatin1String("Redirect refused: the secure (https) address leads on to an insecure (http) one"))
               || reason.endsWith(QLatin1String(
                   "Playlist refused: the secure (https) playlist names insecure (unencrypted) addresses"));
    }

    static QTemporaryDir* trustFolder;
    QTemporaryDir subtitleFolder;
    QString video;
    QString subtitle;
    RangeHttpServer plain;
    std::unique_ptr<FakeHttpsService> secure;
};

QTemporaryDir* SecureAddressRedirectTest::trustFolder = nullptr;

// The engine media that the video and the music players make of an address,
// played on the engine: the https address sent on to http, and the https
// playlists naming http addresses at any level, fail before the http server
// is asked, and the media names the refusal; the others play and move far
// ahead at once.
TEST_F(SecureAddressRedirectTest, DISABLED_TheEngineMediaOfAnHttpsAddressNeverReadsPlainHttp)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(enginesStopped());
        const int plainBefore = plainVideoRequests();
        const std::shared_ptr<vlc::Media> media = makeVLCMedia(c.address);
        vlc::MediaPlayer player;
        vlc::VideoView view;
        StateRecorder recorder;
        player.setDelegate(&recorder);
        player.setDrawable(&view);
        player.setMedia(media);
        player.play();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return recorder.saw(vlc::MediaPlayerState::Playing) || recorder.saw(vlc::MediaPlayerState::Ended)
                       || recorder.saw(vlc::MediaPlayerState::Error);
            },
            20000));
        EXPECT_EQ(recorder.saw(vlc::MediaPlayerState::Playing), c.plays);
        if (c.plays) {
            player.setTime(7000);
            EXPECT_TRUE(QTest::qWaitFor([&] { return player.time().intValue() >= 7000; }, 4000))
                << player.time().intValue();
        }
        player.stop();
        player.setDelegate(nullptr);
        if (c.plays) {
            EXPECT_EQ(media->failureReason(), QString());
        } else {
            EXPECT_TRUE(recorder.saw(vlc::MediaPlayerState::Error));
            EXPECT_EQ(plainVideoRequests(), plainBefore) << "the http copy was read";
            EXPECT_TRUE(refusesInsecureAddresses(media->failureReason())) << media->failureReason().toStdString();
        }
    }
}

// "Open Network Stream", DLNA and every other video opened by address: the
// player refuses the https address sent on to http, and the https playlists
// naming http addresses at any level, says why, and the http server is never
// asked; the others play.
TEST_F(SecureAddressRedirectTest, DISABLED_TheVideoPlayerRefusesAnHttpsAddressSentOnToHttpAndSaysWhy)
{
    for (const Case& c : playerCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(enginesStopped());
        const int plainBefore = plainVideoRequests();
        auto url = std::make_shared<videoplayertest::ScriptedURL>(
            QList<videoplayertest::Answer>{videoplayertest::Answer{c.address, QString()}});
        KDVLCVideoPlayer* player = makePlayer(url, QStringLiteral("Stream"));
        QPointer<KDVLCVideoPlayer> guard(player);
        ASSERT_TRUE(present(player));
        if (c.plays) {
            // The engine reports playing before it has read anything: its time moves.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return guard && guard->vlcPlayer() && guard->playbackStarted() && guard->vlcPlayer()->isPlaying()
                           && guard->vlcPlayer()->time().intValue() >= 1000;
                },
                20000));
            EXPECT_EQ(alertMessage(), QString());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !alertMessage().isEmpty(); }, 20000));
            const QString message = alertMessage();
            EXPECT_TRUE(message.startsWith(QLatin1String("Initialization failed: "))) << message.toStdString();
            EXPECT_TRUE(refusesInsecureAddresses(message)) << message.toStdString();
            EXPECT_TRUE(!guard || !presented(guard));
            EXPECT_EQ(plainVideoRequests(), plainBefore) << "the http copy was read";
        }
        EXPECT_EQ(completions, 0);
        KDVLCVideoPlayer::stop();
        if (root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
    }
}

// Subtitle files by address, which the engine would open itself: one sent on
// from https to http is never read, one sent on to https becomes a track.
TEST_F(SecureAddressRedirectTest, DISABLED_AnHttpsSubtitleSentOnToHttpIsNotReadAndOneSentOnToHttpsIs)
{
    const QString base = secure->baseUrl().toString();
    const auto subtitleAt = [&base](const char* path) -> KNURLPtr {
        return std::make_shared<videoplayertest::ScriptedURL>(
            QList<videoplayertest::Answer>{videoplayertest::Answer{QUrl(base + QLatin1String(path)), QString()}});
    };
    KDVLCVideoPlayer* player = makePlayer(videoplayertest::ScriptedURL::withFile(video), QStringLiteral("Clip"),
                                          {subtitleAt("/subtitle-down"), subtitleAt("/subtitle-up")});
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->vlcPlayer() && player->vlcPlayer()->videoSubTitlesIndexes().size() >= 2; }, 20000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return plainSubtitleRequests() > 0; }, 2000)) << "the http copy was read";
    EXPECT_EQ(player->vlcPlayer()->videoSubTitlesIndexes().size(), 2); // "Disable" and the https copy
    EXPECT_EQ(player->subtitleCopyPaths().size(), 1);
    KDVLCVideoPlayer::stop();
}

// Runs the tests above in a process of their own, whose engine is made
// trusting the test authority.
TEST(SecureAddressRedirects, HoldOnAnEngineThatTrustsTheTestAuthority)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SecureAddressRedirectTest.DISABLED_*")});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.toStdString();
}

} // namespace
