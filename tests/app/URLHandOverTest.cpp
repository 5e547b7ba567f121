// Addresses handed to the application: sign-in redirects taken first, files
// played where they lie or imported from Documents/Inbox, the TV server's
// stream hand-over, and the hand-over from a second start of the program to
// the one already running.
#include "support/TestPaths.h"
#include "app/KDAppDelegate.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/local/KDiDocumentURL.h"
#include "access/local/KDLocalURL.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/app/InstanceChannel.h"
#include "platform/cloud/BrowserCodeFlow.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/video/KDMoviePlayer.h"
#include "player/video/KDVideoPlayerSettings.h"
#include "player/video/KDVLCVideoPlayer.h"
#include "settings/KDURLOpener.h"
#include "sources/local/KDBrowseDocumentsCommand.h"
#include "support/FullDisk.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalServer>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QUrlQuery>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kWait = 20000;

bool writeFile(const QString& path, const QByteArray& data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class URLHandOverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("VANTROC_VLC_ARGS", "--aout=dummy"); }

    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        KDVideoPlayerSettings::resetShared();
        KDVideoPlayerSettings::shared().setNativePlayer(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        KDAppDelegate::setMusicStopperForTesting([this] { ++musicStops; });
        KDURLOpener::setOpenerForTesting([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        ASSERT_TRUE(QDir().mkpath(home.documents()));
    }
    void TearDown() override
    {
        KDAppDelegate::setMusicStopperForTesting({});
        KDURLOpener::setOpenerForTesting({});
        KDBrowseDocumentsCommand::setPlayersForTesting({});
        KNDropboxManager::resetShared();
        KNGoogleDriveManager::resetShared();
        KDOneDriveManager::resetShared();
        KDVLCVideoPlayer::stop();
        KDMoviePlayer::shared().stop();
        if (root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
        KDVideoPlayerSettings::resetShared();
    }

    QString documents(const QString& relative) const { return home.documents() + QLatin1Char('/') + relative; }
    QUrl inboxFile(const QString& name, const QByteArray& data = "new")
    {
        const QString path = documents(QStringLiteral("Inbox/") + name);
        EXPECT_TRUE(writeFile(path, data));
        return QUrl::fromLocalFile(path);
    }
    // Hands `url` over as the desktop does for an address given to the program.
    bool handOver(const QUrl& url) { return delegate.openURL(url, KDAppDelegate::optionsForAddress(url)); }

    KDVLCVideoPlayer* enginePlayer() const { return qobject_cast<KDVLCVideoPlayer*>(root->presentedViewController()); }
    ui::AlertController* alert() const { return qobject_cast<ui::AlertController*>(KNUtils::topViewController()); }
    void closeAlert()
    {
        if (ui::AlertController* a = alert())
            a->performAction(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    KDAppDelegate delegate;
    int musicStops = 0;
    QList<QUrl> opened;
};

} // namespace

TEST_F(URLHandOverTest, ASignInThatTakesTheAddressEndsTheHandOver)
{
    // Real sign-ins in progress (the scripted browser does not follow them);
    // each takes only its own loopback redirect, asked in the order Dropbox,
    // Google Drive, OneDrive.
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("key"), KNDropboxManager::appKeySetting());
    defaults.setInteger(0, KNDropboxManager::redirectPortSetting());
    defaults.setObject(QStringLiteral("id.apps.example"), KNGoogleDriveManager::clientIdSetting());
    defaults.setObject(QStringLiteral("secret"), KNGoogleDriveManager::clientSecretSetting());
    defaults.setObject(QStringLiteral("00000000-0000-0000-0000-0000000000aa"),
                       KDOneDriveAuthenticationManager::clientIdSetting());
    ScriptedBrowser::setFollows(false);

    bool cancelled = false;
    KNDropboxManager::shared().authorize(nullptr, [&](const cloud::DropboxAuthResult& result) {
        cancelled = result.kind == cloud::DropboxAuthResult::Kind::Cancel;
    });
    KNGoogleDriveManager::shared().authorize(nullptr, KNGoogleDriveManager::Mode::Phone);
    KDOneDriveAuthenticationManager::shared().signIn(nullptr, [](const QString&, const QString&) {});
    ASSERT_TRUE(KNDropboxManager::shared().pendingSignIn());
    ASSERT_TRUE(KNGoogleDriveManager::shared().iOSAuthorizationFlow());
    ASSERT_TRUE(KDOneDriveAuthenticationManager::shared().pendingSignIn());
    QUrl dropbox = KNDropboxManager::shared().pendingSignIn()->redirectUri();
    dropbox.setQuery(QStringLiteral("error=access_denied&state=")
                     + defaults.stringForKey(cloud::DropboxSignIn::csrfStateKey()));
    auto answerTo = [](const cloud::BrowserCodeFlow* flow) {
        QUrl url = flow->redirectUri();
        const QString state = QUrlQuery(flow->authorizationUrl()).queryItemValue(QStringLiteral("state"));
        url.setQuery(QStringLiteral("error=access_denied&state=") + state);
        return url;
    };
    const QUrl google = answerTo(KNGoogleDriveManager::shared().iOSAuthorizationFlow());
    const QUrl onedrive = answerTo(KDOneDriveAuthenticationManager::shared().pendingSignIn());

    const QVariantMap options{{KDAppDelegate::openURLOptionsSourceApplicationKey(), QStringLiteral("org.example.browser")}};
    EXPECT_TRUE(delegate.openURL(onedrive, options));
    // Google's flow was asked first and did not take OneDrive's redirect.
    EXPECT_TRUE(KNGoogleDriveManager::shared().iOSAuthorizationFlow());
    EXPECT_TRUE(delegate.openURL(google, options));
    EXPECT_FALSE(KNGoogleDriveManager::shared().iOSAuthorizationFlow());
    EXPECT_TRUE(delegate.openURL(dropbox, {}));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(musicStops, 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(alert(), nullptr);
    ScriptedBrowser::reset();
    KDOneDriveAuthenticationManager::resetShared();
}

TEST_F(URLHandOverTest, WithoutASignInInProgressNothingIsTakenAndOtherAddressesAreIgnored)
{
    const QList<QUrl> addresses = {
        QUrl(QStringLiteral("vantrocapp://oauth/callback?code=abc")),
        QUrl(QStringLiteral("https://example.invalid/film.mkv")),
        QUrl(QStringLiteral("vantrocapp://other/host:8100/path")),
        QUrl(QStringLiteral("dvblink://restore")),
    };
    for (const QUrl& url : addresses) {
        musicStops = 0;
        EXPECT_TRUE(delegate.openURL(url, {})) << qPrintable(url.toString());
        // The music stops for every address no sign-in took, even one ignored.
        EXPECT_EQ(musicStops, 1) << qPrintable(url.toString());
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(alert(), nullptr);
        EXPECT_TRUE(opened.isEmpty());
    }
    // Every desktop address carries no options but the in-place mark of files.
    EXPECT_TRUE(KDAppDelegate::optionsForAddress(QUrl(QStringLiteral("https://example.invalid/a.mkv"))).isEmpty());
}

TEST_F(URLHandOverTest, AFileOutsideTheInboxPlaysWhereItLiesAndIsNeverMoved)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("holiday film.mkv"));
    ASSERT_TRUE(writeFile(outside, "mine"));
    ASSERT_TRUE(writeFile(documents(QStringLiteral("kept.mkv")), "kept"));
    // An address that walks out of the Inbox is outside it.
    ASSERT_TRUE(QDir().mkpath(documents(QStringLiteral("Inbox"))));
    const QUrl escaping(QStringLiteral("file://") + documents(QStringLiteral("Inbox/../kept.mkv")));

    struct Case {
        QUrl url;
        QString path;
    };
    for (const Case& c : {Case{QUrl::fromLocalFile(outside), outside},
                          Case{QUrl::fromLocalFile(documents(QStringLiteral("kept.mkv"))), documents("kept.mkv")},
                          Case{escaping, documents("kept.mkv")}}) {
        EXPECT_TRUE(KDAppDelegate::optionsForAddress(c.url).value(KDAppDelegate::openURLOptionsOpenInPlaceKey()).toBool());
        // Even without the in-place mark, such a file is never taken.
        EXPECT_TRUE(delegate.openURL(c.url, {}));
        KDVLCVideoPlayer* player = enginePlayer();
        ASSERT_TRUE(player) << qPrintable(c.url.toString());
        auto address = std::dynamic_pointer_cast<KDiDocumentURL>(player->url());
        ASSERT_TRUE(address);
        EXPECT_EQ(address->url(), c.url);
        EXPECT_TRUE(player->subtitlesURLs().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(c.path));
        KDVLCVideoPlayer::stop();
    }
    EXPECT_EQ(readFile(outside), QByteArray("mine"));
    EXPECT_EQ(QDir(home.documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"Inbox", "kept.mkv"}));
}

TEST_F(URLHandOverTest, AnInboxThatIsALinkToAnotherFolderTakesNothingFromThere)
{
    QTemporaryDir elsewhere;
    const QString theirs = elsewhere.filePath(QStringLiteral("theirs.mkv"));
    ASSERT_TRUE(writeFile(theirs, "theirs"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), documents(QStringLiteral("Inbox"))));
    const QUrl url = QUrl::fromLocalFile(documents(QStringLiteral("Inbox/theirs.mkv")));
    EXPECT_TRUE(handOver(url));
    ASSERT_TRUE(enginePlayer());
    EXPECT_TRUE(std::dynamic_pointer_cast<KDiDocumentURL>(enginePlayer()->url()));
    EXPECT_EQ(readFile(theirs), QByteArray("theirs"));
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("theirs.mkv"))));
}

TEST_F(URLHandOverTest, AFileOfTheInboxOpenedInPlaceStaysInTheInbox)
{
    const QUrl url = inboxFile(QStringLiteral("film.mkv"));
    EXPECT_TRUE(delegate.openURL(url, {{KDAppDelegate::openURLOptionsOpenInPlaceKey(), true}}));
    ASSERT_TRUE(enginePlayer());
    EXPECT_TRUE(std::dynamic_pointer_cast<KDiDocumentURL>(enginePlayer()->url()));
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("film.mkv"))));
}

TEST_F(URLHandOverTest, AVideoOfTheInboxMovesIntoDocumentsAndPlaysFromThere)
{
    const QUrl url = inboxFile(QStringLiteral("film.mkv"));
    EXPECT_FALSE(KDAppDelegate::optionsForAddress(url).value(KDAppDelegate::openURLOptionsOpenInPlaceKey()).toBool());
    EXPECT_TRUE(handOver(url));
    EXPECT_EQ(musicStops, 1);
    EXPECT_EQ(readFile(documents(QStringLiteral("film.mkv"))), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    // Nothing else was in the Inbox, so it is gone too.
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("Inbox"))));
    KDVLCVideoPlayer* player = enginePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->name(), QStringLiteral("film.mkv"));
    auto address = std::dynamic_pointer_cast<KDLocalURL>(player->url());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->string(), KDLocalURL::initWithFilePath(QStringLiteral("film.mkv"))->string());
}

TEST_F(URLHandOverTest, AnImportWhoseNameIsTakenGetsAFreeNameAndTheNewFilePlays)
{
    ASSERT_TRUE(writeFile(documents(QStringLiteral("film.mkv")), "old"));
    ASSERT_TRUE(writeFile(documents(QStringLiteral("film (1).mkv")), "older"));
    const QUrl other = inboxFile(QStringLiteral("waiting.mp4"), "waiting");

    EXPECT_TRUE(handOver(inboxFile(QStringLiteral("film.mkv"), "new")));
    EXPECT_EQ(readFile(documents(QStringLiteral("film.mkv"))), QByteArray("old"));
    EXPECT_EQ(readFile(documents(QStringLiteral("film (1).mkv"))), QByteArray("older"));
    EXPECT_EQ(readFile(documents(QStringLiteral("film (2).mkv"))), QByteArray("new"));
    ASSERT_TRUE(enginePlayer());
    EXPECT_EQ(enginePlayer()->name(), QStringLiteral("film (2).mkv"));
    // Only the moved file left the Inbox.
    EXPECT_EQ(readFile(other.toLocalFile()), QByteArray("waiting"));
    KDVLCVideoPlayer::stop();

    // A name without an extension is numbered at its end.
    ASSERT_TRUE(writeFile(documents(QStringLiteral("notes")), "old"));
    EXPECT_TRUE(handOver(inboxFile(QStringLiteral("notes"), "new")));
    EXPECT_EQ(readFile(documents(QStringLiteral("notes (1)"))), QByteArray("new"));
    EXPECT_EQ(readFile(documents(QStringLiteral("notes"))), QByteArray("old"));
    closeAlert();
}

TEST_F(URLHandOverTest, APictureOrSongOfTheInboxMovesIntoDocumentsAndIsUnsupported)
{
    for (const QString& name : {QStringLiteral("photo.JPG"), QStringLiteral("song.mp3")}) {
        EXPECT_TRUE(handOver(inboxFile(name)));
        EXPECT_EQ(readFile(documents(name)), QByteArray("new"));
        EXPECT_EQ(enginePlayer(), nullptr);
        ui::AlertController* shown = alert();
        ASSERT_TRUE(shown) << qPrintable(name);
        EXPECT_EQ(shown->title(), QStringLiteral("Error"));
        EXPECT_EQ(shown->message(), QStringLiteral("Unsupported format"));
        closeAlert();
    }
}

TEST_F(URLHandOverTest, AnInboxFileThatCannotBeMovedStaysAndNothingElsePlays)
{
    // The address names a file the Inbox does not hold: the move fails, and
    // the Documents file of that name is not played in its place.
    ASSERT_TRUE(writeFile(documents(QStringLiteral("film.mkv")), "old"));
    const QUrl other = inboxFile(QStringLiteral("other.mkv"));
    EXPECT_TRUE(handOver(QUrl::fromLocalFile(documents(QStringLiteral("Inbox/film.mkv")))));
    EXPECT_EQ(enginePlayer(), nullptr);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(readFile(documents(QStringLiteral("film.mkv"))), QByteArray("old"));
    EXPECT_EQ(readFile(other.toLocalFile()), QByteArray("new"));
}

// Two files opened at once from outside, a video and then a picture (or a
// song): what opens second opens over the video screen, so the video stops
// first instead of playing on unseen beneath it.
TEST_F(URLHandOverTest, AFileOpenedOverAPlayingVideoStopsTheVideoFirst)
{
    const QString video = fixtures::mp4(10);
    ASSERT_FALSE(video.isEmpty());
    QTemporaryDir elsewhere;
    const QString picture = elsewhere.filePath(QStringLiteral("photo.jpg"));
    const QString song = elsewhere.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(writeFile(picture, "picture"));
    ASSERT_TRUE(writeFile(song, "song"));
    // What plays when the picture or the song is asked to open.
    QList<QUrl> asked;
    bool videoPlayedOn = false;
    const auto record = [&](const QList<QUrl>& urls) {
        asked += urls;
        videoPlayedOn = KDVLCVideoPlayer::currentPlayer() != nullptr || enginePlayer() != nullptr;
    };
    KDBrowseDocumentsCommand::setPlayersForTesting({record, {}, record});

    for (const QString& other : {picture, song}) {
        SCOPED_TRACE(other.toStdString());
        asked.clear();
        EXPECT_TRUE(handOver(QUrl::fromLocalFile(video)));
        QPointer<KDVLCVideoPlayer> player = enginePlayer();
        ASSERT_TRUE(player);
        ASSERT_TRUE(QTest::qWaitFor([&] { return player && player->vlcPlayer() && player->vlcPlayer()->isPlaying(); },
                                    kWait));
        EXPECT_TRUE(handOver(QUrl::fromLocalFile(other)));
        EXPECT_EQ(asked, QList<QUrl>{QUrl::fromLocalFile(other)});
        EXPECT_FALSE(videoPlayedOn) << "the video still played when the other file opened";
        EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), nullptr);
        EXPECT_EQ(enginePlayer(), nullptr) << "the video screen is still open";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(URLHandOverTest, TheTVServerStreamPlaysOverHttpAndItsEndReturnsToTheTVServer)
{
    // The address object is made from exactly the text after the prefix.
    EXPECT_TRUE(delegate.openURL(QUrl(QStringLiteral("vantrocapp://dvblink/127.0.0.1:9/path/live.ts?ch=2")), {}));
    ASSERT_TRUE(enginePlayer());
    EXPECT_EQ(enginePlayer()->url()->string(), QStringLiteral("http://127.0.0.1:9/path/live.ts?ch=2"));
    EXPECT_TRUE(enginePlayer()->name().isEmpty());
    EXPECT_EQ(enginePlayer()->videoID(), nullptr);
    KDVLCVideoPlayer::stop();
    EXPECT_TRUE(opened.isEmpty()); // closing is not an end

    const QString clip = fixtures::mp4(1);
    ASSERT_FALSE(clip.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile(QStringLiteral("/stream/clip.mp4"), clip);
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server.port());
    EXPECT_TRUE(delegate.openURL(QUrl(QStringLiteral("vantrocapp://dvblink/") + hostPort + "/stream/clip.mp4"), {}));
    KDVLCVideoPlayer* player = enginePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->url()->string(), QStringLiteral("http://") + hostPort + "/stream/clip.mp4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kWait));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("dvblink://restore"))});
    EXPECT_GT(server.requestCount(), 0);
}

// ---- the program itself: addresses on the command line and from a second start ----

namespace {

QUdpSocket& ssdpSink()
{
    static QUdpSocket* sink = [] {
        auto* socket = new QUdpSocket;
        EXPECT_TRUE(socket->bind(QHostAddress::LocalHost, 0));
        return socket;
    }();
    return *sink;
}

void prepareProcess(QProcess& p, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_SSDP_DESTINATION", QStringLiteral("127.0.0.1:%1").arg(ssdpSink().localPort()));
    p.setProcessEnvironment(env);
}

} // namespace

// The program itself starts here, with sanitizers on a loaded machine among
// others: its waits are bounded by what it does, with room for a slow start.
constexpr int kProgramWait = 60000;

TEST(URLHandOverProgram, AddressesOfTheCommandLineAndOfASecondStartReachTheRunningInstance)
{
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    const QString inbox = home + "/Documents/Inbox";
    ASSERT_TRUE(writeFile(inbox + "/first.png", "first"));
    ASSERT_TRUE(writeFile(inbox + "/second.png", "second"));
    ASSERT_TRUE(writeFile(inbox + "/third.mp3", "third"));

    QProcess first;
    prepareProcess(first, home);
    first.setWorkingDirectory(inbox);
    // A relative path is taken from the working directory.
    first.start(testpaths::binary(), {"first.png"});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home + "/Documents/first.png"); }, kProgramWait))
        << first.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(inbox + "/first.png"));

    // The second start hands both addresses over in order and ends at once;
    // the running instance moves them in.
    QProcess second;
    prepareProcess(second, home);
    second.start(testpaths::binary(), {inbox + "/second.png", QUrl::fromLocalFile(inbox + "/third.mp3").toString()});
    ASSERT_TRUE(second.waitForFinished(kProgramWait));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home + "/Documents/third.mp3"); }, kProgramWait));
    EXPECT_EQ(readFile(home + "/Documents/second.png"), QByteArray("second"));
    EXPECT_EQ(readFile(home + "/Documents/third.mp3"), QByteArray("third"));
    // The Inbox went once it was empty.
    EXPECT_FALSE(QFileInfo::exists(inbox));
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished(10000);
    // The socket of the killed instance is not left behind.
    QLocalServer::removeServer(app::InstanceChannel::serverName(home));
}

// An address whose password holds a space or a "/" does not parse, and the
// command line takes it for a local file: the full engine log (and every
// other line of the program's log) names that file, without the password.
TEST(URLHandOverProgram, APasswordOfAnAddressTakenForAFileStaysOutOfTheFullLog)
{
    struct Case {
        const char* address;
        const char* named; // the file the engine is given, below the working folder
    };
    const Case cases[] = {
        {"smb://user:S3cr1t W0rd@host/share/film.mkv", "/smb:/host/share/film.mkv"},
        {"ftp://user:S3cr1t W0rd@host/song.mp3", "/ftp:/host/song.mp3"},
        {"http://user:S3cr1t/W0rd@host/film.mkv", "/http:/host/film.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        QTemporaryDir tmp;
        const QString home = tmp.path() + "/home";
        QProcess program;
        prepareProcess(program, home);
        QProcessEnvironment env = program.processEnvironment();
        env.insert("VANTROC_VLC_LOG", "full");
        env.insert("VANTROC_VLC_ARGS", "--aout=dummy");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(tmp.path());
        program.start(testpaths::binary(), {QString::fromUtf8(c.address)});
        ASSERT_TRUE(program.waitForStarted(10000));
        QByteArray log;
        const bool tried = QTest::qWaitFor(
            [&] {
                log += program.readAllStandardError();
                return log.contains("VLC is unable to open the MRL") || program.state() == QProcess::NotRunning;
            },
            kProgramWait);
        program.kill();
        program.waitForFinished(10000);
        log += program.readAllStandardError();
        QLocalServer::removeServer(app::InstanceChannel::serverName(home));
        ASSERT_TRUE(tried) << log.toStdString();
        EXPECT_TRUE(log.contains("VLC is unable to open the MRL")) << log.toStdString();
        EXPECT_TRUE(log.contains("cannot open file " + (tmp.path() + QLatin1String(c.named)).toUtf8()))
            << log.toStdString();
        for (const char* secret : {"S3cr1t", "W0rd"})
            EXPECT_FALSE(log.contains(secret)) << secret << " in:\n" << log.toStdString();
    }
}

// What a desktop passes: a session manager restoring a session names it
// with "-session NAME", which is Qt's and names no file, and files after
// "--" are files whatever they begin with, options of Qt's own included.
TEST(URLHandOverProgram, ASessionsNameIsNoFileAndEverythingAfterTheEndOfOptionsIs)
{
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    const QString inbox = home + "/Documents/Inbox";
    for (const char* name : {"restore-1", "-reverse", "-first.png", "--"})
        ASSERT_TRUE(writeFile(inbox + "/" + name, name));

    QProcess program;
    prepareProcess(program, home);
    program.setWorkingDirectory(inbox);
    program.start(testpaths::binary(), {"-session", "restore-1", "--", "-reverse", "-first.png", "--"});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(home + "/Documents/--") || program.state() == QProcess::NotRunning;
        },
        kProgramWait))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    for (const char* name : {"-reverse", "-first.png", "--"})
        EXPECT_EQ(readFile(home + "/Documents/" + name).toStdString(), name);
    EXPECT_EQ(readFile(inbox + "/restore-1").toStdString(), "restore-1") << "the session's name was taken for a file";

    program.kill();
    program.waitForFinished(10000);
    QLocalServer::removeServer(app::InstanceChannel::serverName(home));
}

// A double-click on a launcher, or a file manager opening two selected files,
// starts the program twice at the same moment on one home. One of the two
// runs; the other hands its file over to it and ends, whichever comes first,
// every time. Pairs run a few at a time, each on its own home.
TEST(URLHandOverProgram, TwoStartsAtOnceOnOneHomeRunOneInstanceThatTakesBothFiles)
{
    constexpr int kPairs = 20;
    constexpr int kPairsAtOnce = 4;
    struct Pair {
        QString home;
        QProcess starts[2];
        QString documents(const QString& name) const { return home + "/Documents/" + name; }
        bool bothTaken() const
        {
            return QFileInfo::exists(documents("one.png")) && QFileInfo::exists(documents("two.png"));
        }
        int running() const
        {
            return int(starts[0].state() != QProcess::NotRunning) + int(starts[1].state() != QProcess::NotRunning);
        }
        std::string log()
        {
            std::string text;
            for (QProcess& p : starts)
                text += p.readAllStandardError().toStdString();
            return text;
        }
    };
    QTemporaryDir tmp;
    for (int first = 0; first < kPairs; first += kPairsAtOnce) {
        std::vector<std::unique_ptr<Pair>> pairs;
        for (int n = first; n < first + kPairsAtOnce; ++n) {
            auto pair = std::make_unique<Pair>();
            pair->home = tmp.path() + QStringLiteral("/home%1").arg(n);
            ASSERT_TRUE(writeFile(pair->documents("Inbox/one.png"), "one"));
            ASSERT_TRUE(writeFile(pair->documents("Inbox/two.png"), "two"));
            for (QProcess& p : pair->starts)
                prepareProcess(p, pair->home);
            pairs.push_back(std::move(pair));
        }
        for (auto& pair : pairs) {
            pair->starts[0].start(testpaths::binary(), {pair->documents("Inbox/one.png")});
            pair->starts[1].start(testpaths::binary(), {pair->documents("Inbox/two.png")});
        }
        for (auto& pair : pairs) {
            for (QProcess& start : pair->starts)
                EXPECT_TRUE(start.waitForStarted(10000)) << qPrintable(start.errorString());
        }
        for (auto& pair : pairs) {
            Pair& p = *pair;
            const std::string which = "pair " + p.home.toStdString();
            // Both files reach the one instance, and the start that handed its
            // file over ends.
            const bool done = QTest::qWaitFor([&] { return p.bothTaken() && p.running() < 2; }, kProgramWait);
            EXPECT_TRUE(done) << which << ": files taken " << p.bothTaken() << ", starts running " << p.running()
                              << "\n"
                              << p.log();
            EXPECT_EQ(p.running(), 1) << which << "\n" << p.log();
            for (QProcess& start : p.starts) {
                if (start.state() != QProcess::NotRunning)
                    continue;
                EXPECT_EQ(start.exitStatus(), QProcess::NormalExit) << which;
                EXPECT_EQ(start.exitCode(), 0) << which << "\n" << p.log();
            }
            EXPECT_EQ(readFile(p.documents("one.png")), QByteArray("one")) << which;
            EXPECT_EQ(readFile(p.documents("two.png")), QByteArray("two")) << which;
        }
        for (auto& pair : pairs) {
            for (QProcess& start : pair->starts) {
                start.kill();
                start.waitForFinished(10000);
            }
            QLocalServer::removeServer(app::InstanceChannel::serverName(pair->home));
        }
        if (HasFailure())
            return;
    }
}

// A later start finds the running instance through the home's own lock,
// however it reaches the home: it sees another runtime folder than the
// instance did, it names the home through a symbolic link, or the home's disk
// filled up since the instance started (a hand-over writes nothing). Each
// time its file reaches the instance's window and it ends at once with status 0.
enum class Reach { OtherRuntimeFolder, ThroughALink, OnAFullDisk };

class LaterStart : public ::testing::TestWithParam<Reach> {};

TEST_P(LaterStart, HandsItsFileToTheInstanceHoweverItReachesTheHome)
{
    QTemporaryDir tmp;
    std::optional<testsupport::FullDisk> disk;
    QString home = tmp.path() + "/home";
    if (GetParam() == Reach::OnAFullDisk) {
        disk.emplace(16 * 1024 * 1024);
        VT_SKIP_WITHOUT_FULL_DISK(*disk);
        home = disk->path("home");
    }
    const QString inbox = home + "/Documents/Inbox";
    ASSERT_TRUE(writeFile(inbox + "/first.png", "first"));
    ASSERT_TRUE(writeFile(inbox + "/later.png", "later"));
    // Runtime folders of the tests' own (0700), where the sockets go.
    QTemporaryDir runtime;
    QTemporaryDir otherRuntime;

    QProcess first;
    prepareProcess(first, home);
    QProcessEnvironment env = first.processEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    first.setProcessEnvironment(env);
    first.start(testpaths::binary(), {inbox + "/first.png"});
    ASSERT_TRUE(first.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        first.kill();
        first.waitForFinished(10000);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home + "/Documents/first.png"); }, kProgramWait))
        << first.readAllStandardError().toStdString();

    QString laterInbox = inbox;
    switch (GetParam()) {
    case Reach::OtherRuntimeFolder:
        env.insert("XDG_RUNTIME_DIR", otherRuntime.path());
        break;
    case Reach::ThroughALink: {
        const QString link = tmp.path() + "/link";
        ASSERT_TRUE(QFile::link(home, link));
        env.insert("VANTROC_HOME", link);
        laterInbox = link + "/Documents/Inbox";
        break;
    }
    case Reach::OnAFullDisk:
        ASSERT_TRUE(disk->fill());
        break;
    }
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(testpaths::binary(), {laterInbox + "/later.png"});
    ASSERT_TRUE(later.waitForFinished(kProgramWait));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home + "/Documents/later.png"); }, kProgramWait))
        << first.readAllStandardError().toStdString();
    EXPECT_EQ(readFile(home + "/Documents/later.png"), QByteArray("later"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Reaches, LaterStart,
                         ::testing::Values(Reach::OtherRuntimeFolder, Reach::ThroughALink, Reach::OnAFullDisk),
                         [](const ::testing::TestParamInfo<Reach>& info) {
                             switch (info.param) {
                             case Reach::OtherRuntimeFolder:
                                 return std::string("OtherRuntimeFolder");
                             case Reach::ThroughALink:
                                 return std::string("ThroughALink");
                             case Reach::OnAFullDisk:
                                 break;
                             }
                             return std::string("OnAFullDisk");
                         });
