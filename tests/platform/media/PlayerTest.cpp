/*
 * Plays real clips through the media player and checks what the user and the code around it would
 * notice: the end, a failure with its error, seeking, the headers sent, redirects and the player
 * screen. The plain tests build a player around one item, start it and let Qt's event loop turn
 * inside waits until the item's status or an end signal settles, since loading and decoding answer
 * later. The network tests stand up local servers and judge by the requests these counted. The
 * screen tests share a fixture whose clip is already playing, and drive it with synthetic keys and
 * pointer events.
 */
#include "NativeVideoFixture.h"

#include "platform/media/MediaBackend.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "servers/FakeHttpsService.h"
#include "support/MediaFixtures.h"
#include "support/KeyboardTour.h"
#include "support/RangeHttpServer.h"

#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using media::Player;
using media::PlayerItem;

namespace {

// Milliseconds, as an upper bound: each wait returns as soon as its condition holds, so only a
// failing case takes this long.
constexpr int kTimeout = 20000;

// What was signalled during one playToEnd call. The statuses hold the changes in the order they
// came, not the state before the first one.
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
    // Connected before play is called, so that no signal of a short or quickly failing item is
    // missed.
    QObject::connect(item, &PlayerItem::didPlayToEndTime, [&] { played.ended = true; });
    QObject::connect(item, &PlayerItem::failedToPlayToEndTime, [&] { played.failedToEnd = true; });
    QObject::connect(&player, &Player::timeControlStatusChanged,
                     [&](Player::TimeControlStatus s) { played.statuses << s; });
    // At this rate the 3-second clip needs about 0.75 s of playing. The wait below also ends on
    // the failed status, because an item that never became ready sends neither of the two end
    // signals.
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
    // No event loop has turned since the item was made, so its load cannot have been answered yet.
    EXPECT_EQ(player.currentItem()->status(), PlayerItem::Status::unknown);

    const Played played = playToEnd(player);
    EXPECT_TRUE(played.ended) << player.currentItem()->error().toStdString();
    EXPECT_FALSE(played.failedToEnd);
    // Reaching the end is told by a signal and not by a status: the item stays ready.
    EXPECT_EQ(player.currentItem()->status(), PlayerItem::Status::readyToPlay);
    // The encoded streams need not last exactly 3 seconds, hence the 0.2 s of tolerance.
    EXPECT_NEAR(player.currentItem()->duration(), 3.0, 0.2);
    // Fatal, since last() below must not be called on an empty list.
    ASSERT_FALSE(played.statuses.isEmpty());
    EXPECT_TRUE(played.statuses.contains(Player::TimeControlStatus::playing));
    // playToEnd returns once it sees the end flag, so the change to paused has to be signalled by
    // then and be the latest one.
    EXPECT_EQ(played.statuses.last(), Player::TimeControlStatus::paused);
    EXPECT_EQ(player.timeControlStatus(), Player::TimeControlStatus::paused);
}

// The same path with a different container and codec. Only the end is checked here; the order of
// statuses and the length are covered by the WebM case.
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
    // Set up before playback so that it records every status change of the item, including one
    // that comes early.
    QSignalSpy status(player.currentItem(), &PlayerItem::statusChanged);
    const Played played = playToEnd(player);
    EXPECT_EQ(player.currentItem()->status(), PlayerItem::Status::failed);
    EXPECT_FALSE(player.currentItem()->error().isEmpty());
    EXPECT_FALSE(played.ended);
    EXPECT_FALSE(played.failedToEnd); // it never was ready, so it did not fail "to the end"
    // A single change means the item went straight from unknown to failed, without being ready in
    // between. It is fatal because the next line reads the first entry.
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
    // The target is reported at once, while the item is still loading, so a caller sees the
    // position it asked for and not 0.
    EXPECT_DOUBLE_EQ(player.currentItem()->currentTime(), 2.0);
    // play has not been called yet: the item loads by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentItem()->status() != PlayerItem::Status::unknown; }, kTimeout));
    ASSERT_EQ(player.currentItem()->status(), PlayerItem::Status::readyToPlay);
    player.play();
    // Strictly greater, because exactly 2.0 was already reported before loading; only a larger
    // value shows that playback is moving.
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
    // From here on the server turns away requests that lack this token, so the clip can play only
    // if the header is sent.
    server.setRequiredBearerToken(QStringLiteral("s3cret"));

    Player player(new PlayerItem(server.url(QStringLiteral("/clip.webm")), {{"Authorization", "Bearer s3cret"}}));
    const Played played = playToEnd(player);
    EXPECT_TRUE(played.ended) << player.currentItem()->error().toStdString();
    // Playing to the end is not enough: a first request without the header, followed by a retry
    // with it, would show up here.
    EXPECT_EQ(server.rejectedCount(), 0);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(server.authorizationHeaders().isEmpty());
    for (const QByteArray& header : server.authorizationHeaders())
        EXPECT_EQ(header, QByteArray("Bearer s3cret"));

    // Without the token the server refuses and the item fails.
    Player refused(new PlayerItem(server.url(QStringLiteral("/clip.webm")), {{"Authorization", "Bearer wrong"}}));
    refused.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.currentItem()->status() == PlayerItem::Status::failed; }, kTimeout));
    EXPECT_FALSE(refused.currentItem()->error().isEmpty());
}

// Qt Multimedia follows a redirect from https down to plain http by itself:
// an https address, with header fields or without, is read through the
// project's device. The video player's item fails with the refusal as its
// error and the music queue's entry does not load, before the http server is
// asked; https to https and http to http play in the video player.
TEST(PlatformPlayerTest, AnHttpsAddressNeverGoesOnToPlainHttp)
{
    const QString file = mediatest::webmVideo();
    const QString song = fixtures::tone(440, 2, QStringLiteral("mp3"));
    ASSERT_FALSE(file.isEmpty());
    ASSERT_FALSE(song.isEmpty());
    // The http server holds real, playable copies. If a redirect down to it were followed, the
    // item would load, so a failure below comes from the refusal and not from a missing file.
    RangeHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.serveFile(QStringLiteral("/clip.webm"), file, "video/webm");
    plain.serveFile(QStringLiteral("/tone.mp3"), song, "audio/mpeg");
    const QByteArray toPlain = plain.url(QStringLiteral("/clip.webm")).toEncoded();
    const QByteArray songToPlain = plain.url(QStringLiteral("/tone.mp3")).toEncoded();
    plain.redirect(QStringLiteral("/start"), toPlain);
    plain.redirect(QStringLiteral("/tone-start"), songToPlain);
    // The paths ending in "down" answer with an absolute http address on the other server. Those
    // ending in "up" answer with a relative one, which resolves against the https address and so
    // stays on https.
    FakeHttpsService secure([toPlain, songToPlain, file, song](const FakeHttpRequest& request) -> FakeHttpAnswer {
        if (request.path == u"/down")
            return FakeHttpAnswer{302, QByteArray(), {"Location: " + toPlain}};
        if (request.path == u"/tone-down")
            return FakeHttpAnswer{302, QByteArray(), {"Location: " + songToPlain}};
        if (request.path == u"/up")
            return FakeHttpAnswer{302, QByteArray(), {"Location: /clip.webm"}};
        if (request.path == u"/tone-up")
            return FakeHttpAnswer{302, QByteArray(), {"Location: /tone.mp3"}};
        if (request.path == u"/clip.webm")
            return FakeHttpAnswer::file(request, file);
        if (request.path == u"/tone.mp3")
            return FakeHttpAnswer::file(request, song);
        return FakeHttpAnswer{404, QByteArray(), {}};
    });
    ASSERT_TRUE(secure.start());
    const QString base = secure.baseUrl().toString();

    // One kind of redirect, with the expected outcome for it; the name labels a failure inside the
    // loop.
    struct Case {
        const char* name;
        QUrl address; // of the video
        QUrl song;
        bool plays;
    };
    const Case cases[] = {
        {"https to http", QUrl(base + "/down"), QUrl(base + "/tone-down"), false},
        {"https to https", QUrl(base + "/up"), QUrl(base + "/tone-up"), true},
        {"http to http", plain.url(QStringLiteral("/start")), plain.url(QStringLiteral("/tone-start")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all the rows and the count only matters as a difference, so it
        // is read afresh for each row.
        const int plainBefore = plain.requestCount();
        Player player(new PlayerItem(c.address));
        PlayerItem* item = player.currentItem();
        player.play();
        // A refused row is done once the status leaves unknown. A playing row must also get past
        // 0.5 s, which proves that media data arrived through the redirect; if it fails instead,
        // the position never gets there and the wait times out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return item->status() != PlayerItem::Status::unknown && (!c.plays || item->currentTime() > 0.5); },
            kTimeout));
        if (c.plays) {
            EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay) << item->error().toStdString();
        } else {
            EXPECT_EQ(item->status(), PlayerItem::Status::failed);
            EXPECT_TRUE(item->error().contains(QLatin1String("Redirect refused"))) << item->error().toStdString();
            // One request would be enough to raise the count, so this shows that the refusal comes
            // before the http server is contacted, not after reading from it.
            EXPECT_EQ(plain.requestCount(), plainBefore) << "the http copy was read";
        }

        // The queue entry is tried for the refused row only.
        if (c.plays)
            continue;
        // Counted again, so that the entry's check does not depend on what the video player did.
        const int plainBeforeQueue = plain.requestCount();
        media::QueuePlayerItem entry(c.song);
        // Empty until the callback runs, which keeps "no answer yet" apart from the answer false.
        std::optional<bool> loaded;
        entry.loadTracks([&](bool ok) { loaded = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, kTimeout));
        EXPECT_FALSE(*loaded);
        EXPECT_EQ(plain.requestCount(), plainBeforeQueue) << "the http copy was read";
    }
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
    // The screen takes the whole window, and the picture area takes the whole screen.
    EXPECT_EQ(screen->view()->size(), window.widget()->size());
    EXPECT_EQ(screen->videoWidget()->geometry(), screen->view()->rect());

    // A QPointer becomes null by itself when its object is destroyed, so it can be read after the
    // screen is gone.
    QPointer<media::PlayerViewController> alive(screen);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // An object released with deleteLater is destroyed only when its deferred delete event is
    // delivered. The test does not go back to an event loop here, so it delivers those events
    // itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// The screen over a main window that has the keyboard, playing a 20 s clip.
class PlatformPlayerHabitsTest : public ::testing::Test {
protected:
    // The window must be active and the screen presented before playback starts. Each test then
    // begins with a clip that is playing and has a known length. A fatal failure here skips the
    // test body, but TearDown still runs.
    void SetUp() override
    {
        window.setRootViewController(root);
        ui::Application::setKeyWindow(&window);
        window.widget()->resize(640, 480);
        window.widget()->show();
        window.widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        const QString clip = fixtures::mp4(20);
        ASSERT_FALSE(clip.isEmpty());
        screen = new media::PlayerViewController;
        player = new Player(new PlayerItem(QUrl::fromLocalFile(clip)), screen);
        screen->setPlayer(player);
        ASSERT_TRUE(root->presentViewController(screen, false));
        QCoreApplication::processEvents();
        player->play();
        // Both conditions are needed: the tests seek relative to the current position, which calls
        // for a loaded clip and not merely a request to play.
        ASSERT_TRUE(QTest::qWaitFor([&] { return playing() && player->duration() > 0; }, kTimeout))
            << player->currentItem()->error().toStdString();
    }
    void TearDown() override
    {
        // Some tests close the screen themselves, and SetUp may stop before presenting it, so
        // there may be nothing to dismiss.
        if (root->presentedViewController())
            root->dismissViewController();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window is a member of the fixture and is destroyed after this, so the application
        // must not keep pointing at it.
        ui::Application::setKeyWindow(nullptr);
    }
    bool playing() const { return player->timeControlStatus() == Player::TimeControlStatus::playing; }
    bool paused() const { return player->timeControlStatus() == Player::TimeControlStatus::paused; }
    // True only with both buttons visible; its negation therefore holds as soon as one of them is
    // hidden.
    bool controlsShown() const { return screen->doneButton()->isVisible() && screen->playPauseButton()->isVisible(); }
    // Keys go to the main window's widget and not to the screen, so the tests also cover how they
    // reach the player from there.
    void press(int key) { testsupport::pressKey(window.widget(), key); }
    // The pointer as the window system moves and clicks it.
    void movePointer(QPoint at)
    {
        // Sent to the native window handle, so Qt itself finds the widget under the point, as it
        // does for a real pointer. An event sent straight to a widget would skip that step and
        // miss a widget lying on top.
        QTest::mouseMove(window.widget()->windowHandle(), at);
        QCoreApplication::processEvents();
    }
    void click(QPoint at) { QTest::mouseClick(window.widget()->windowHandle(), Qt::LeftButton, {}, at); }
    void doubleClick(QPoint at) { QTest::mouseDClick(window.widget()->windowHandle(), Qt::LeftButton, {}, at); }

    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    media::PlayerViewController* screen = nullptr;
    Player* player = nullptr;
};

TEST_F(PlatformPlayerHabitsTest, ThePictureIsDrawnWithTheControlsOverIt)
{
    // The mean colour of the middle of a picture (leaving out a quarter at
    // the top and the bottom, where Done and the bar lie).
    const auto meanColour = [](const QImage& picture) {
        qint64 sum[3] = {};
        qint64 count = 0;
        // Every third pixel in both directions is enough for a mean. A picture of 640 by 480 is
        // read from row 120 up to row 359, which gives 80 rows of 214 samples, 17120 in all.
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; y += 3) {
            for (int x = 0; x < picture.width(); x += 3, ++count) {
                const QRgb p = picture.pixel(x, y);
                sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
            }
        }
        // A null picture gives no samples; the invalid colour avoids a division by zero and lets
        // the caller notice.
        return count ? QColor(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count)) : QColor();
    };
    // value() is the largest of the three channels, so a mean of (20, 70, 30) counts as lit and a
    // black picture area does not.
    const auto lit = [&] { return meanColour(window.widget()->grab().toImage()).value() > 60; };
    ASSERT_TRUE(QTest::qWaitFor(lit, kTimeout)) << "the picture is not in the window";
    EXPECT_TRUE(controlsShown());
    const QPoint done = screen->doneButton()->mapTo(window.widget(), screen->doneButton()->rect().center());
    // childAt returns the topmost child at the point, so this fails if the picture covers the
    // button even though the button counts as visible.
    EXPECT_EQ(window.widget()->childAt(done), screen->doneButton());

    // Its colours are the video's: paused, the window shows the frame the
    // decoder gives for that time (the clip fills the window: both are 4:3).
    player->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused(); }, kTimeout));
    // Once the last frame before the pause has reached the screen, it stays.
    QImage last;
    // exchange stores the new grab and hands back the previous one, so the wait ends when two
    // grabs in a row are equal. The first is compared with a null image and cannot match.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage now = window.widget()->grab().toImage();
            return std::exchange(last, now) == now;
        },
        kTimeout));
    const QColor shown = meanColour(last);
    QProcess ffmpeg;
    // Decodes one frame at the paused position, given in seconds with two decimals, and writes it
    // as a PNG to standard output.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss",
                                             QString::number(player->currentTime(), 'f', 2), "-i",
                                             player->currentItem()->url().toLocalFile(), "-frames:v", "1", "-f",
                                             "image2pipe", "-vcodec", "png", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QColor decoded = meanColour(QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG"));
    // If ffmpeg wrote no usable picture, the image is null and its mean colour invalid, which
    // stops the test before a meaningless comparison.
    ASSERT_TRUE(decoded.isValid());
    // Compared channel by channel. The margin of 12 out of 255 leaves room for the two paths to
    // scale and convert colours slightly differently.
    for (const auto& [a, b] : {std::pair{shown.red(), decoded.red()}, std::pair{shown.green(), decoded.green()},
                               std::pair{shown.blue(), decoded.blue()}})
        EXPECT_NEAR(a, b, 12) << "shown " << shown.name().toStdString() << ", decoded " << decoded.name().toStdString();
}

TEST_F(PlatformPlayerHabitsTest, TakesTheKeysOfTheEnginesPlayer)
{
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused(); }, kTimeout)) << "Space pauses";
    EXPECT_TRUE(controlsShown());
    // Read only after the pause, so it is a fixed base for both jumps.
    const double at = player->currentTime();
    press(Qt::Key_Right);
    // Within a second: paused at 2.3 s, any position between 11.3 s and 13.3 s passes. The
    // 20-second clip leaves room for the jump.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(player->currentTime() - (at + 10)) < 1; }, kTimeout))
        << "Right goes 10 s on: " << player->currentTime();
    press(Qt::Key_Left);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(player->currentTime() - at) < 1; }, kTimeout))
        << "Left goes 10 s back: " << player->currentTime();
    press(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playing(); }, kTimeout)) << "Return plays";
    press(Qt::Key_MediaTogglePlayPause);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paused(); }, kTimeout)) << "the media key pauses";
    press(Qt::Key_MediaPlay);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playing(); }, kTimeout)) << "the media key plays";
    // None of the keys so far may have closed the screen.
    EXPECT_EQ(root->presentedViewController(), screen);

    // Escape is Done, even while the controls are hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controlsShown(); }, kTimeout));
    press(Qt::Key_Escape);
    // Checked without a wait: the dismissal has to be complete when the key has been handled.
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PlatformPlayerHabitsTest, TheControlsHideWhilePlayingAndThePointerBringsThemBack)
{
    // In the middle half of the window's height, away from Done and the bar, so that clicks land
    // on the picture and not on a button.
    const QPoint picture(320, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controlsShown(); }, 6000)) << "they stay while playing";
    movePointer(picture);
    EXPECT_TRUE(controlsShown()) << "a move over the picture shows them";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controlsShown(); }, 6000)) << "and they go again";

    // A click shows or hides them (once it is not the first of a double click).
    click(picture);
    // A single click takes effect only after the time for a second one has passed, so the result
    // is waited for and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controlsShown(); }, 2000)) << "a click shows them";
    click(QPoint(330, 200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controlsShown(); }, 2000)) << "a click hides them";
    // Single clicks change only the controls; playback went on through both of them.
    EXPECT_TRUE(playing());

    // A double click pauses; paused, they show and stay.
    doubleClick(picture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused(); }, kTimeout)) << "a double click pauses";
    EXPECT_TRUE(controlsShown());
    // Here the wait is expected to run out: it takes the full 4 seconds and passes only if the
    // controls were visible at each look.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !controlsShown(); }, 4000)) << "paused controls went";
}
} // namespace
