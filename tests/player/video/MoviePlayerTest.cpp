#include "platform/media/NativeVideoFixture.h"

#include "model/KNAlertController.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNUtils.h"
#include "model/KNVideoID.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "player/video/CustomPlayerViewController.h"
#include "player/video/KDMoviePlayer.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kTimeout = 20000;

// An address object that hands over its address (and token) at once, or
// keeps the request until the test answers it.
class TestURL : public KNURL {
public:
    TestURL(QUrl address, QString token = {}, bool deferred = false)
        : m_address(std::move(address)), m_token(std::move(token)), m_deferred(deferred)
    {
    }
    QString string() const override { return m_address.toString(); }
    void generateURLWithCompletion(URLCompletion completion) override
    {
        if (m_deferred)
            m_pending = std::move(completion);
        else
            completion(m_address, m_token);
    }
    void answer()
    {
        auto completion = std::move(m_pending);
        m_pending = nullptr;
        completion(m_address, m_token);
    }

private:
    QUrl m_address;
    QString m_token;
    bool m_deferred;
    URLCompletion m_pending;
};

std::shared_ptr<TestURL> fileURL(const QString& file)
{
    return std::make_shared<TestURL>(QUrl::fromLocalFile(file));
}

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        KNPlayedTimeSettings::resetShared();
        KDRemoteControlReceiver::shared().setEnabled(true);
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            KNPlayedTimeSettings::updatedNotification(), nullptr,
            [this](const foundation::Notification&) { ++savedCount; }, this);
    }
    void TearDown() override
    {
        KDMoviePlayer::shared().stop();
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
    }

    KDMoviePlayer& moviePlayer() { return KDMoviePlayer::shared(); }
    media::Player* avPlayer() { return moviePlayer().player() ? moviePlayer().player()->player() : nullptr; }
    // Starts `file` with the identity `path` and the completion counting into `completions`.
    void play(const QString& file, const QString& path)
    {
        moviePlayer().play(fileURL(file), KNVideoID::videoIDWithPath(path), [this] { ++completions; });
    }
    void fastForward()
    {
        ASSERT_TRUE(avPlayer());
        avPlayer()->setRate(4.0);
    }
    KNVideoTimeInfoPtr saved(const QString& path)
    {
        return KNPlayedTimeSettings::shared().videoInfoForVideoID(KNVideoID::videoIDWithPath(path));
    }
    KNAlertController* alert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    foundation::NotificationCenter::Token token = 0;
    int savedCount = 0;
    int completions = 0;
};

TEST_F(MoviePlayerTest, ResumesAtTheSavedSecondUnlessItIsWithinTheLastFourSeconds)
{
    struct Case {
        const char* what;
        std::optional<std::pair<int, int>> record; // time, duration
        double start;
    };
    const QList<Case> cases = {
        {"100 s of 105 s", std::pair{100, 105}, 100.0},
        {"100 s of 103 s", std::pair{100, 103}, 0.0},
        {"100 s of 104 s", std::pair{100, 104}, 0.0},
        {"no record", std::nullopt, 0.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = QStringLiteral("Movies/case%1.webm").arg(++n);
        if (c.record)
            KNPlayedTimeSettings::shared().setVideo(KNVideoID::videoIDWithPath(path), c.record->first,
                                                    c.record->second, std::nullopt, std::nullopt);
        play(mediatest::webmVideo(), path);
        ASSERT_TRUE(avPlayer()) << c.what;
        // The seek waits for the item to load, so the start point reads back at once.
        EXPECT_DOUBLE_EQ(avPlayer()->currentTime(), c.start) << c.what;
        moviePlayer().stop();
    }
}

TEST_F(MoviePlayerTest, PlaysToTheEndThenDismissesAndRunsTheCompletionOnce)
{
    play(mediatest::webmVideo(), QStringLiteral("Movies/end.webm"));
    CustomPlayerViewController* screen = moviePlayer().player();
    ASSERT_TRUE(screen);
    EXPECT_EQ(root->presentedViewController(), screen);
    EXPECT_TRUE(moviePlayer().started());
    EXPECT_FALSE(KDRemoteControlReceiver::shared().isEnabled()); // the music queues get no remote commands meanwhile
    fastForward();

    ASSERT_TRUE(QTest::qWaitFor([&] { return completions > 0; }, kTimeout));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(moviePlayer().player(), nullptr);
    EXPECT_FALSE(moviePlayer().started());
    EXPECT_EQ(moviePlayer().videoID(), nullptr);
    EXPECT_TRUE(KDRemoteControlReceiver::shared().isEnabled());
    const KNVideoTimeInfoPtr info = saved(QStringLiteral("Movies/end.webm"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->duration(), 3);
    EXPECT_GE(info->time(), 2);
    EXPECT_TRUE(info->isFinished());

    QTest::qWait(200);
    EXPECT_EQ(completions, 1);
}

TEST_F(MoviePlayerTest, PausingSavesThePlayedTimeOncePerSecond)
{
    play(mediatest::webmVideo(), QStringLiteral("Movies/pause.webm"));
    ASSERT_TRUE(avPlayer());
    fastForward(); // the first second in a quarter of one
    ASSERT_TRUE(QTest::qWaitFor([&] { return avPlayer()->currentTime() >= 1.0; }, kTimeout));
    savedCount = 0;
    avPlayer()->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedCount == 1; }, kTimeout));
    const KNVideoTimeInfoPtr info = saved(QStringLiteral("Movies/pause.webm"));
    ASSERT_TRUE(info);
    EXPECT_GE(info->time(), 1);
    EXPECT_EQ(info->duration(), 3);
    EXPECT_EQ(moviePlayer().lastTime(), info->time());
    EXPECT_EQ(moviePlayer().lastDuration(), 3);

    // The same second and length again: nothing written.
    moviePlayer().updateTime();
    EXPECT_EQ(savedCount, 1);
}

TEST_F(MoviePlayerTest, DoneSavesTheTimeAndEndsTheChain)
{
    play(mediatest::webmVideo(), QStringLiteral("Movies/done.webm"));
    ASSERT_TRUE(avPlayer());
    fastForward(); // the first second in a quarter of one
    ASSERT_TRUE(QTest::qWaitFor([&] { return avPlayer()->currentTime() >= 1.0; }, kTimeout));
    QTest::mouseClick(moviePlayer().player()->doneButton(), Qt::LeftButton);

    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(moviePlayer().player(), nullptr);
    EXPECT_TRUE(KDRemoteControlReceiver::shared().isEnabled());
    const KNVideoTimeInfoPtr info = saved(QStringLiteral("Movies/done.webm"));
    ASSERT_TRUE(info);
    EXPECT_GE(info->time(), 1);
    EXPECT_GT(info->duration(), 0);
    QTest::qWait(300);
    EXPECT_EQ(completions, 0);
    // The completion stays stored until the next playback or stop.
    EXPECT_TRUE(moviePlayer().hasCompletion());
    moviePlayer().stop();
    EXPECT_FALSE(moviePlayer().hasCompletion());
}

TEST_F(MoviePlayerTest, AFailingItemShowsThePlayersErrorAndEndsTheChain)
{
    play(fixtures::brokenFile(), QStringLiteral("Movies/broken.mp4"));
    ASSERT_TRUE(moviePlayer().player());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() != nullptr; }, kTimeout));

    EXPECT_EQ(alert()->title(), QStringLiteral("Error"));
    EXPECT_FALSE(alert()->message().isEmpty());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(moviePlayer().player(), nullptr);
    EXPECT_FALSE(moviePlayer().hasCompletion());
    EXPECT_TRUE(KDRemoteControlReceiver::shared().isEnabled());
    // Nothing is recorded for a video that never played.
    EXPECT_EQ(saved(QStringLiteral("Movies/broken.mp4")), nullptr);
    QTest::qWait(300);
    EXPECT_EQ(completions, 0);
}

TEST_F(MoviePlayerTest, StopEndsThePlaybackWithoutTheCompletion)
{
    play(mediatest::webmVideo(), QStringLiteral("Movies/stop.webm"));
    ASSERT_TRUE(avPlayer());
    fastForward(); // the first second in a quarter of one
    ASSERT_TRUE(QTest::qWaitFor([&] { return avPlayer()->currentTime() >= 1.0; }, kTimeout));
    moviePlayer().stop();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(moviePlayer().player(), nullptr);
    EXPECT_FALSE(moviePlayer().hasCompletion());
    ASSERT_TRUE(saved(QStringLiteral("Movies/stop.webm")));
    EXPECT_GE(saved(QStringLiteral("Movies/stop.webm"))->time(), 1);
    QTest::qWait(300);
    EXPECT_EQ(completions, 0);
}

TEST_F(MoviePlayerTest, ABearerTokenBecomesAnAuthorizationHeaderField)
{
    moviePlayer().play(std::make_shared<TestURL>(QUrl(QStringLiteral("http://127.0.0.1:9/clip.webm")),
                                                 QStringLiteral("tok-123")),
                       nullptr, nullptr);
    ASSERT_TRUE(avPlayer());
    const media::PlayerItem::HeaderFields fields = avPlayer()->currentItem()->httpHeaderFields();
    EXPECT_EQ(fields.size(), 1);
    EXPECT_EQ(fields.value("Authorization"), QByteArray("Bearer tok-123"));

    moviePlayer().stop();
    moviePlayer().play(fileURL(mediatest::webmVideo()), nullptr, nullptr);
    ASSERT_TRUE(avPlayer());
    EXPECT_TRUE(avPlayer()->currentItem()->httpHeaderFields().isEmpty());
}

TEST_F(MoviePlayerTest, WaitingForTheAddressShowsPleaseWaitAndNoAddressShowsDownloadFailed)
{
    auto deferred = std::make_shared<TestURL>(QUrl(), QString(), true);
    moviePlayer().play(deferred, KNVideoID::videoIDWithPath(QStringLiteral("x")), [this] { ++completions; });
    QWidget* overlay = moviePlayer().progressOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_TRUE(overlay->findChild<QLabel*>());
    EXPECT_EQ(overlay->findChild<QLabel*>()->text(), QStringLiteral("Please wait..."));

    deferred->answer(); // with no address
    EXPECT_EQ(moviePlayer().progressOverlay(), nullptr);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), QStringLiteral("Download failed"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(completions, 0);
}

TEST_F(MoviePlayerTest, AnAddressGivenAtOnceShowsNoOverlay)
{
    play(mediatest::webmVideo(), QStringLiteral("Movies/quick.webm"));
    EXPECT_EQ(moviePlayer().progressOverlay(), nullptr);
    EXPECT_TRUE(moviePlayer().player());
}

TEST_F(MoviePlayerTest, OrientationsFollowTheLockOnAPhoneOnly)
{
    CustomPlayerViewController screen;
    const Qt::ScreenOrientations all = Qt::PortraitOrientation | Qt::InvertedPortraitOrientation |
                                       Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation;
    const Qt::ScreenOrientations landscapes = Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation;
    KDVLCVideoPlayerSettings::setOrientation(2);
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
    EXPECT_EQ(screen.supportedInterfaceOrientations(), all);
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    EXPECT_EQ(screen.supportedInterfaceOrientations(), landscapes);
    KDVLCVideoPlayerSettings::setOrientation(1);
    EXPECT_EQ(screen.supportedInterfaceOrientations(), Qt::PortraitOrientation);
    KDVLCVideoPlayerSettings::setOrientation(0);
    EXPECT_EQ(screen.supportedInterfaceOrientations(), Qt::PortraitOrientation | landscapes);
}

} // namespace
