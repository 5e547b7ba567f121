/*
 * Drives the video play commands against a real window and checks which player screen comes up,
 * what it was handed, and what lands in history and analytics. The fixture shows one root
 * controller; a command presents its player on it, and the tests read the result back through
 * small casting helpers. Choice and hand-over are checked with addresses that never resolve, while
 * end-of-video behaviour runs a real short clip. Players, renderers, settings and history are
 * shared objects, so the fixture resets or stops them around a test, and tests that play twice
 * stop or dismiss the first player before going on.
 */
#include "platform/media/NativeVideoFixture.h"

#include "access/local/KDiDocumentURL.h"
#include "cast/KDChromecastManager.h"
#include "cast/KDChromecastRenderer.h"
#include "cast/KDChromecastVideoPlayer.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"
#include "cast/RemoteMoviePlayer.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAlertController.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "model/KNVideoID.h"
#include "platform/media/Player.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "player/video/CustomPlayerViewController.h"
#include "player/video/KDMoviePlayer.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerSettings.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "player/video/KDVLCVideoPlayer.h"
#include "settings/KDGeneralSettings.h"
#include "support/AnalyticsLog.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Upper limit in milliseconds for waits that depend on real playback. qWaitFor returns as soon as
// its condition holds, so a passing run does not spend this time; it only bounds a failing one.
constexpr int kTimeout = 20000;

// An address object that never hands over its address: an engine player
// given it waits and plays nothing.
class PendingURL : public KNURL {
public:
    explicit PendingURL(QString text) : m_text(std::move(text)) {}
    QString string() const override { return m_text; }
    // The completion is dropped without a result or an error, so the player stays in its waiting
    // state and can be inspected without decoding or network access.
    void generateURLWithCompletion(URLCompletion) override {}

private:
    QString m_text;
};

// An address object for a local file, handed over at once.
class FileURL : public KNURL {
public:
    explicit FileURL(QString file) : m_file(std::move(file)) {}
    QString string() const override { return QUrl::fromLocalFile(m_file).toString(); }
    // Calls back before returning, so a player given this address can start within the same call
    // that presented it.
    void generateURLWithCompletion(URLCompletion completion) override { completion(QUrl::fromLocalFile(m_file), {}); }

private:
    QString m_file;
};

// Builds a record that by default is a non-native SMB video whose address never resolves. The
// title differs from the file name on purpose: for "b.mkv" it is "Title of b.mkv", which lets a
// test tell which of the two a player received.
KDMediaInfoPtr video(const QString& name, qint32 location = KDMediaLocationSMBHost, bool native = false,
                     KNURLPtr url = nullptr)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeVideo);
    media->setLocation(location);
    media->setFilename(name);
    media->setTitle(QStringLiteral("Title of ") + name);
    media->setPath(QStringLiteral("Movies"));
    media->setNative(native);
    media->setUrl(url ? url : std::make_shared<PendingURL>(QStringLiteral("smb://host/share/") + name));
    // The identity comes from the name alone, whatever location or address was passed. Records
    // backed by the same clip file therefore still differ as long as their names do, and two
    // records with one name would be indistinguishable to the tests that compare video IDs.
    media->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("smb://host/share/") + name));
    return media;
}

class VideoCommandTest : public ::testing::Test {
protected:
    // The shared objects outlive a single test, so they are reset before use. History saving is
    // switched on after the settings reset, because the history checks depend on it.
    void SetUp() override
    {
        KNAnalytics::configure();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDGeneralSettings::resetShared();
        KDGeneralSettings::shared().setSaveHistory(true);
        KDVideoPlayerSettings::resetShared();
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    // Players are stopped first, then whatever is still presented is dismissed, and the key window
    // is cleared before the fixture's own window is destroyed.
    void TearDown() override
    {
        KDVLCVideoPlayer::stop();
        KDMoviePlayer::shared().stop();
        if (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
        // An alert does not sit on the root controller: tests see one while root presents nothing.
        // Extra windows left behind are removed here so that the next test does not find an old
        // alert on top.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        // Runs pending deleteLater calls now, while the fixture's window and test home still
        // exist. Without it those objects could be destroyed later, in the middle of another test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        KDChromecastManager::resetShared();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
    }

    void settings(bool nativePlayer, bool autoplayNext)
    {
        KDVideoPlayerSettings::shared().setNativePlayer(nativePlayer);
        KDVideoPlayerSettings::shared().setAutoplayNext(autoplayNext);
    }
    // Null both when nothing is presented and when another kind of screen is, so one truth check
    // covers presence and type.
    KDVLCVideoPlayer* enginePlayer() const { return qobject_cast<KDVLCVideoPlayer*>(root->presentedViewController()); }
    CustomPlayerViewController* platformPlayer() const
    {
        return qobject_cast<CustomPlayerViewController*>(root->presentedViewController());
    }
    // Looks at the topmost controller of the application rather than at root's presented one,
    // since that is where an alert shows up.
    KNAlertController* alert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }

    // Declared first and so destroyed last: the window goes away while the test home is still in
    // place.
    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
};

TEST_F(VideoCommandTest, CommandsAreNamedAndTyped)
{
    KDVideoPlayerCommand play;
    EXPECT_EQ(play.type(), KDCommandTypePlayList);
    EXPECT_EQ(play.name(), QStringLiteral("Play"));
    EXPECT_FALSE(play.playOne());
    const auto one = KDVideoPlayerCommand::playOneCommand();
    EXPECT_TRUE(one->playOne());
    EXPECT_EQ(one->name(), QStringLiteral("Play Selected Item"));
    // The name follows the flag at the time of the call; the factory does not fix it.
    one->setPlayOne(false);
    EXPECT_EQ(one->name(), QStringLiteral("Play"));

    KDVideoPlayerShuffleCommand shuffle;
    EXPECT_EQ(shuffle.type(), KDCommandTypePlayList);
    EXPECT_EQ(shuffle.name(), QStringLiteral("Shuffle"));
    ASSERT_TRUE(shuffle.videoPlayerCommand());
    EXPECT_FALSE(shuffle.videoPlayerCommand()->playOne());
}

TEST_F(VideoCommandTest, ThisDeviceOpensTheEnginePlayerWithTheRecordAndAddsItToHistory)
{
    settings(false, true);
    auto subtitle = std::make_shared<PendingURL>(QStringLiteral("smb://host/share/b.srt"));
    const QList<KDMediaInfoPtr> list = {video("a.mkv"), video("b.mkv"), video("c.mkv")};
    list[1]->setSubtitles({subtitle});

    // The command is a temporary that is gone after this statement, so the player checked below
    // must not depend on it staying alive.
    KDVideoPlayerCommand().playMediaArray(list, 1);

    KDVLCVideoPlayer* player = enginePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->url(), list[1]->url());
    EXPECT_EQ(player->name(), QStringLiteral("b.mkv")); // the file name, not the title
    ASSERT_EQ(player->subtitlesURLs().size(), 1);
    EXPECT_EQ(player->subtitlesURLs().first(), subtitle);
    EXPECT_EQ(player->videoID(), list[1]->videoID());
    ASSERT_FALSE(KDHistory::shared().allHistory().isEmpty());
    EXPECT_EQ(KDHistory::shared().allHistory().first(), list[1]);
    // The ending of the event name follows the record's location: smb here, dlna in the cast and
    // DLNA test.
    EXPECT_EQ(loggedEventNames(), QStringList{QStringLiteral("kd_play_video_on_device_smb")});
}

TEST_F(VideoCommandTest, CastAndDlnaTargetsGetOnlyTheTappedRecord)
{
    const QList<KDMediaInfoPtr> list = {video("a.mp4", KDMediaLocationDLNA), video("b.mp4", KDMediaLocationDLNA)};

    auto cast = KDChromecastRenderer::rendererWithUUID(QStringLiteral("cast-1"), QStringLiteral("Living Room"),
                                                       QString(), true, true);
    // Being current is not enough for a renderer to be used; it must also be in the list, as the
    // test with the unknown target shows.
    KDRenderersList::shared().addRenderer(cast);
    KDRenderersList::shared().setCurrentRenderer(cast);
    KDVideoPlayerCommand().playMediaArray(list, 1);
    // The cast screen closes by itself later in this test, and a QPointer turns null instead of
    // dangling if its object is destroyed.
    QPointer<ui::NavigationController> navigation = qobject_cast<ui::NavigationController*>(root->presentedViewController());
    ASSERT_TRUE(navigation);
    QPointer<KDChromecastVideoPlayer> castScreen =
        qobject_cast<KDChromecastVideoPlayer*>(navigation->viewControllers().value(0));
    ASSERT_TRUE(castScreen);
    EXPECT_EQ(castScreen->media(), list[1]);
    EXPECT_EQ(castScreen->renderer(), cast);
    EXPECT_EQ(castScreen->title(), QStringLiteral("Title of b.mp4"));
    // The video is recorded when the command hands it over, not once a device has started playing
    // it. The device here is never found, yet the entry exists.
    EXPECT_EQ(KDHistory::shared().allHistory(), QList<KDMediaInfoPtr>{list[1]});
    // Cast discovery has not found that device: the screen closes by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->presentedViewController() == nullptr; }, 5000));

    auto dlna = KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:tv"), QStringLiteral("Bedroom TV"), QString());
    KDRenderersList::shared().addRenderer(dlna);
    KDRenderersList::shared().setCurrentRenderer(dlna);
    list[0]->setDidl(QStringLiteral("<DIDL-Lite/>"));
    KDVideoPlayerCommand().playMediaArray(list, 0);
    auto* remote = qobject_cast<RemoteMoviePlayer*>(root->presentedViewController());
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->renderer(), dlna);
    EXPECT_EQ(remote->url(), list[0]->url());
    // The remote screen gets the title, whereas the engine player gets the file name.
    EXPECT_EQ(remote->name(), QStringLiteral("Title of a.mp4"));
    EXPECT_EQ(remote->didl(), QStringLiteral("<DIDL-Lite/>"));
    EXPECT_EQ(remote->infoLabel()->text(), QStringLiteral("This video is playing on \"Bedroom TV\""));
    EXPECT_EQ(KDHistory::shared().allHistory().first(), list[0]);

    EXPECT_EQ(loggedEventNames(), (QStringList{QStringLiteral("kd_play_video_on_chromecast_dlna"),
                                               QStringLiteral("kd_play_video_on_dlna_renderer_dlna")}));
}

TEST_F(VideoCommandTest, AnUnknownSavedTargetPlaysNothing)
{
    auto gone = KDChromecastRenderer::rendererWithUUID(QStringLiteral("gone"), QStringLiteral("Gone"), QString(), true,
                                                       true);
    KDRenderersList::shared().setCurrentRenderer(gone); // current, but not among the known targets
    KDVideoPlayerCommand().playMediaArray({video("a.mkv")}, 0);
    // The target's warning is the only thing shown.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // An unusable target stops the command before history and analytics are touched, so neither
    // shows a trace of the attempt.
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
    EXPECT_TRUE(loggedEventNames().isEmpty());
}

// A library video goes to the platform player whatever the other values are: the first row has
// native off, a subtitle and the setting off. Elsewhere the platform player needs a native file,
// no subtitle file and the setting on. The second row meets these conditions, and the rows after
// it each break one of them and expect the engine player.
TEST_F(VideoCommandTest, ThePlayerIsChosenByLocationNativenessSubtitlesAndSetting)
{
    const QString clip = mediatest::webmVideo();
    ASSERT_FALSE(clip.isEmpty());
    struct Case {
        const char* what;
        qint32 location;
        bool native;
        bool withSubtitles;
        bool nativePlayerSetting;
        bool platform;
    };
    const QList<Case> cases = {
        {"library video, setting off", KDMediaLocationLibrary, false, true, false, true},
        {"native, no subtitles, setting on", KDMediaLocationDocuments, true, false, true, true},
        {"native with a subtitle file, setting on", KDMediaLocationDocuments, true, true, true, false},
        {"native, setting off", KDMediaLocationDocuments, true, false, false, false},
        {"not native, setting on", KDMediaLocationSMBHost, false, false, true, false},
    };
    for (const Case& c : cases) {
        settings(c.nativePlayerSetting, false);
        // The platform player is given a real clip, so it has something it can open; the rows for
        // the engine player swap this address for a pending one below.
        KDMediaInfoPtr media = video("clip.webm", c.location, c.native, std::make_shared<FileURL>(clip));
        if (c.withSubtitles)
            media->setSubtitles({std::make_shared<PendingURL>(QStringLiteral("file:///clip.srt"))});
        if (!c.platform) // the engine player waits for an address that never comes
            media->setUrl(std::make_shared<PendingURL>(QStringLiteral("file:///clip.webm")));

        KDVideoPlayerCommand::iOSPlayArray({media}, 0, false, false);
        if (c.platform) {
            EXPECT_TRUE(platformPlayer()) << c.what;
            EXPECT_EQ(KDMoviePlayer::shared().videoID(), media->videoID()) << c.what;
        } else {
            EXPECT_TRUE(enginePlayer()) << c.what;
        }
        // Stops both kinds, since either may be open, and then requires an empty root. Otherwise
        // the next row could pass on the player left by this one.
        KDVLCVideoPlayer::stop();
        KDMoviePlayer::shared().stop();
        ASSERT_EQ(root->presentedViewController(), nullptr) << c.what;
    }
    // The fixture has history saving switched on, so the empty list results from the arguments of
    // the direct call and not from the setting.
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty()); // saveHistory NO
}

TEST_F(VideoCommandTest, AutoplayPlaysTheNextVideoAfterAnEndAndPlayOneDoesNot)
{
    settings(true, true);
    const QString clip = mediatest::webmVideo();
    ASSERT_FALSE(clip.isEmpty());
    // Both records play the same file but carry different names and so different IDs, which is how
    // the wait below can tell the second video from the first.
    auto nativeVideo = [&](const char* name) {
        return video(name, KDMediaLocationDocuments, true, std::make_shared<FileURL>(clip));
    };
    const QList<KDMediaInfoPtr> list = {nativeVideo("one.webm"), nativeVideo("two.webm")};
    auto fastForward = [] {
        // The shared player is null when nothing is playing, hence the check. A rate of 4.0 brings
        // the end of the clip in a quarter of its normal time.
        if (KDMoviePlayer::shared().player())
            KDMoviePlayer::shared().player()->player()->setRate(4.0);
    };

    KDVideoPlayerCommand().playMediaArray(list, 0);
    fastForward();
    EXPECT_EQ(KDMoviePlayer::shared().videoID(), list[0]->videoID());
    // The ID changes only when the first video has run to its end and the next one has taken over;
    // no call in the test starts the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return KDMoviePlayer::shared().videoID() == list[1]->videoID(); }, kTimeout));
    EXPECT_TRUE(platformPlayer());
    // Newest first: the second video was added when it started, ahead of the first.
    EXPECT_EQ(KDHistory::shared().allHistory(), (QList<KDMediaInfoPtr>{list[1], list[0]}));
    KDMoviePlayer::shared().stop();

    // Play Selected Item: after the end nothing follows.
    KDHistory::shared().clearHistory();
    KDVideoPlayerCommand::playOneCommand()->playMediaArray(list, 0);
    fastForward();
    ASSERT_TRUE(QTest::qWaitFor([&] { return KDMoviePlayer::shared().player() == nullptr; }, kTimeout));
    // The player is already gone here. The extra wait keeps the event loop running so that a
    // wrongly started follow-up video would have time to appear before the checks.
    QTest::qWait(300);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(KDHistory::shared().allHistory(), QList<KDMediaInfoPtr>{list[0]});
}

// The first video ends, autoplay moves on to the broken file, and its failure raises the alert and
// stops the chain instead of skipping ahead to the third.
TEST_F(VideoCommandTest, AFailingVideoInTheMiddleEndsTheChain)
{
    settings(true, true);
    const QString clip = mediatest::webmVideo();
    const QList<KDMediaInfoPtr> list = {
        video("one.webm", KDMediaLocationDocuments, true, std::make_shared<FileURL>(clip)),
        video("broken.mp4", KDMediaLocationDocuments, true, std::make_shared<FileURL>(fixtures::brokenFile())),
        video("three.webm", KDMediaLocationDocuments, true, std::make_shared<FileURL>(clip))};

    KDVideoPlayerCommand().playMediaArray(list, 0);
    KDMoviePlayer::shared().player()->player()->setRate(4.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() != nullptr; }, kTimeout));
    EXPECT_EQ(alert()->title(), QStringLiteral("Error"));
    // Leaves time for a third video to start, so that the checks below would catch it.
    QTest::qWait(500);
    EXPECT_EQ(KDMoviePlayer::shared().player(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The third never started.
    EXPECT_EQ(KDHistory::shared().allHistory(), (QList<KDMediaInfoPtr>{list[1], list[0]}));
}

TEST_F(VideoCommandTest, ShufflePlaysTheTappedVideoFirst)
{
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < 10; ++i)
        list << video(QStringLiteral("v%1.mkv").arg(i));

    // The command plays the tapped video first.
    settings(false, true);
    KDVideoPlayerShuffleCommand().playMediaArray(list, 3);
    ASSERT_TRUE(enginePlayer());
    // Only the first place is fixed by the tapped index, 3 giving "v3.mkv"; the order of the other
    // nine is left unchecked.
    EXPECT_EQ(enginePlayer()->name(), QStringLiteral("v3.mkv"));
}

TEST_F(VideoCommandTest, RemoteVideoWithoutAnAddressShowsIncorrectUrlFormat)
{
    bool called = false;
    KDVideoPlayerCommand::playRemoteVideo(nullptr, [&] { called = true; });
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QStringLiteral("Error"));
    EXPECT_EQ(alert()->message(), QStringLiteral("Incorrect URL format"));
    // The completion is not called when the address is missing; the alert is the sole outcome.
    EXPECT_FALSE(called);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The alert has to go before the second half, which otherwise would start with it still on
    // top.
    alert()->dismissViewControllerAnimated(false);
    ASSERT_EQ(alert(), nullptr);

    // With an address: the engine player, no name, no identity, even with the native player on.
    settings(true, true);
    // A pending address, so nothing tries to connect to the URL in the string.
    auto stream = std::make_shared<PendingURL>(QStringLiteral("http://127.0.0.1:9/live.mp4"));
    KDVideoPlayerCommand::playRemoteVideo(stream, [] {});
    ASSERT_TRUE(enginePlayer());
    EXPECT_EQ(enginePlayer()->url(), stream);
    EXPECT_TRUE(enginePlayer()->name().isEmpty());
    EXPECT_EQ(enginePlayer()->videoID(), nullptr);
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
}

TEST_F(VideoCommandTest, FilesOpenedInPlaceKeepTheirOwnIdentitiesAndTheirSubtitles)
{
    QTemporaryDir dir;
    // The QFile is closed when the lambda returns, so the bytes are on disk before the command
    // looks at the file's size.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    };
    const QUrl first = write(QStringLiteral("first.mkv"), "1234");
    const QUrl second = write(QStringLiteral("second.mkv"), "123456");
    const QUrl subtitle = write(QStringLiteral("first.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    const QUrl other = write(QStringLiteral("unrelated.srt"), "x");

    settings(false, true);
    // The unrelated subtitle is passed first, so taking the first entry of the list would fail the
    // test. "first.srt" is attached because its base name matches "first.mkv".
    KDVideoPlayerCommand::playVideosInPlaceWithUrls({first, second}, {other, subtitle});
    KDVLCVideoPlayer* player = enginePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->name(), QStringLiteral("first.mkv"));
    ASSERT_EQ(player->subtitlesURLs().size(), 1);
    auto attached = std::dynamic_pointer_cast<KDiDocumentURL>(player->subtitlesURLs().first());
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->url(), subtitle);
    auto address = std::dynamic_pointer_cast<KDiDocumentURL>(player->url());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->url(), first);
    ASSERT_TRUE(player->videoID());
    EXPECT_EQ(player->videoID()->pathID(), KNVideoID::videoIDWithPath(first.toString(QUrl::FullyEncoded))->pathID());
    ASSERT_TRUE(player->videoID()->nameID());
    // The size is read from the file itself: "1234" is four bytes. The second file has six, so the
    // two differ in size as well as in path and name.
    EXPECT_EQ(player->videoID()->nameID()->filesize(), 4);
    const auto secondID = KNVideoID::videoIDWithPath(second.toString(QUrl::FullyEncoded), QStringLiteral("second"), 6);
    EXPECT_FALSE(player->videoID()->isEqualToVideoId(secondID.get()));
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
}

TEST_F(VideoCommandTest, ADocumentsFileUsesThePlatformPlayerOnlyWhenNativeAndAllowed)
{
    testsupport::TestHome docsHome;
    // QFile::copy does not create missing folders, so the documents folder must exist first.
    QDir().mkpath(docsHome.documents());
    QFile::copy(mediatest::webmVideo(), docsHome.documents() + QStringLiteral("/clip.webm"));

    settings(true, true);
    KDVideoPlayerCommand::playVideoFromDocuments(QStringLiteral("clip.webm"), true);
    ASSERT_TRUE(platformPlayer());
    // The identity is built from the name relative to the documents folder, not from the absolute
    // path, which here lies in a temporary home.
    EXPECT_EQ(KDMoviePlayer::shared().videoID()->pathID(), KNVideoID::videoIDWithPath("clip.webm")->pathID());
    // Stopped before the second half so that the platform screen is no longer presented when the
    // engine player is expected.
    KDMoviePlayer::shared().stop();

    // The file and the native flag stay the same; the changed setting alone moves it to the engine
    // player, and the identity remains equal in both.
    settings(false, true);
    KDVideoPlayerCommand::playVideoFromDocuments(QStringLiteral("clip.webm"), true);
    ASSERT_TRUE(enginePlayer());
    EXPECT_EQ(enginePlayer()->name(), QStringLiteral("clip.webm"));
    EXPECT_EQ(enginePlayer()->videoID()->pathID(), KNVideoID::videoIDWithPath("clip.webm")->pathID());
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
}

} // namespace
