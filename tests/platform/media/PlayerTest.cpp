#include "NativeVideoFixture.h"

#include "platform/media/MediaBackend.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using media::Player;
using media::PlayerItem;

namespace {

constexpr int kTimeout = 20000;

struct Played {
    bool ended = false;
    bool failedToEnd = false;
    QList<Player::TimeControlStatus> statuses;
};

// Plays `item` at four times the speed until it ends or fails.
Played playToEnd(Player& player)
{
    Played played;
    PlayerItem* item = player.currentItem();
    QObject::connect(item, &PlayerItem::didPlayToEndTime, [&] { played.ended = true; });
    QObject::connect(item, &PlayerItem::failedToPlayToEndTime, [&] { played.failedToEnd = true; });
    QObject::connect(&player, &Player::timeControlStatusChanged,
                     [&](Player::TimeControlStatus s) { played.statuses << s; });
    player.setRate(4.0);
    player.play();
    // The callers check how it ended.
    (void)QTest::qWaitFor(
        [&] { return played.ended || played.failedToEnd || item->status() == PlayerItem::Status::failed; }, kTimeout);
    return played;
}

TEST(PlatformPlayerTest, PlaysAVideoToItsEnd)
{
    const QString file = mediatest::webmVideo();
    ASSERT_FALSE(file.isEmpty());
    Player player(new PlayerItem(QUrl::fromLocalFile(file)));
    EXPECT_EQ(player.currentItem()->status(), PlayerItem::Status::unknown);

    const Played played = playToEnd(player);
    EXPECT_TRUE(played.ended) << player.currentItem()->error().toStdString();
    EXPECT_FALSE(played.failedToEnd);
    EXPECT_EQ(player.currentItem()->status(), PlayerItem::Status::readyToPlay);
    EXPECT_NEAR(player.currentItem()->duration(), 3.0, 0.2);
    ASSERT_FALSE(played.statuses.isEmpty());
    EXPECT_TRUE(played.statuses.contains(Player::TimeControlStatus::playing));
    EXPECT_EQ(played.statuses.last(), Player::TimeControlStatus::paused);
    EXPECT_EQ(player.timeControlStatus(), Player::TimeControlStatus::paused);
}

TEST(PlatformPlayerTest, PlaysTheH264Mp4FixtureToItsEnd)
{
    const QString file = fixtures::mp4();
    ASSERT_FALSE(file.isEmpty());
    Player player(new PlayerItem(QUrl::fromLocalFile(file)));
    const Played played = playToEnd(player);
    EXPECT_TRUE(played.ended) << player.currentItem()->error().toStdString();
}

TEST(PlatformPlayerTest, ABrokenFileFailsWithAnErrorAndNeverEnds)
{
    const QString file = fixtures::brokenFile();
    ASSERT_FALSE(file.isEmpty());
    Player player(new PlayerItem(QUrl::fromLocalFile(file)));
    QSignalSpy status(player.currentItem(), &PlayerItem::statusChanged);
    const Played played = playToEnd(player);
    EXPECT_EQ(player.currentItem()->status(), PlayerItem::Status::failed);
    EXPECT_FALSE(player.currentItem()->error().isEmpty());
    EXPECT_FALSE(played.ended);
    EXPECT_FALSE(played.failedToEnd); // it never was ready, so it did not fail "to the end"
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).value<PlayerItem::Status>(), PlayerItem::Status::failed);
    EXPECT_EQ(player.timeControlStatus(), Player::TimeControlStatus::paused);
}

TEST(PlatformPlayerTest, ASeekBeforeLoadingIsAppliedOnceLoaded)
{
    const QString file = mediatest::webmVideo();
    ASSERT_FALSE(file.isEmpty());
    Player player(new PlayerItem(QUrl::fromLocalFile(file)));
    player.seek(2);
    EXPECT_DOUBLE_EQ(player.currentItem()->currentTime(), 2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentItem()->status() != PlayerItem::Status::unknown; }, kTimeout));
    ASSERT_EQ(player.currentItem()->status(), PlayerItem::Status::readyToPlay);
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentItem()->currentTime() > 2.0; }, kTimeout));
    player.pause();
    EXPECT_GE(player.currentItem()->currentTime(), 2.0);
}

TEST(PlatformPlayerTest, HeaderFieldsGoWithEveryHttpRequest)
{
    const QString file = mediatest::webmVideo();
    ASSERT_FALSE(file.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile(QStringLiteral("/clip.webm"), file, "video/webm");
    server.setRequiredBearerToken(QStringLiteral("s3cret"));

    Player player(new PlayerItem(server.url(QStringLiteral("/clip.webm")), {{"Authorization", "Bearer s3cret"}}));
    const Played played = playToEnd(player);
    EXPECT_TRUE(played.ended) << player.currentItem()->error().toStdString();
    EXPECT_EQ(server.rejectedCount(), 0);
    ASSERT_FALSE(server.authorizationHeaders().isEmpty());
    for (const QByteArray& header : server.authorizationHeaders())
        EXPECT_EQ(header, QByteArray("Bearer s3cret"));

    // Without the token the server refuses and the item fails.
    Player refused(new PlayerItem(server.url(QStringLiteral("/clip.webm")), {{"Authorization", "Bearer wrong"}}));
    refused.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.currentItem()->status() == PlayerItem::Status::failed; }, kTimeout));
    EXPECT_FALSE(refused.currentItem()->error().isEmpty());
}

TEST(PlatformPlayerScreenTest, ShowsThePictureAndDoneDismissesIt)
{
    ui::Window window;
    auto* root = new ui::ViewController;
    window.setRootViewController(root);
    window.widget()->resize(640, 480);
    window.widget()->show();

    auto* screen = new media::PlayerViewController;
    auto* player = new Player(new PlayerItem(QUrl::fromLocalFile(mediatest::webmVideo())), screen);
    screen->setPlayer(player);
    ASSERT_TRUE(root->presentViewController(screen, false));
    EXPECT_EQ(screen->videoWidget()->parentWidget(), screen->view());
    EXPECT_EQ(player->engine()->videoOutput(), screen->videoWidget());
    EXPECT_EQ(screen->view()->size(), window.widget()->size());
    EXPECT_EQ(screen->videoWidget()->geometry(), screen->view()->rect());

    QPointer<media::PlayerViewController> alive(screen);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

} // namespace
