// The engine player's controls: the views and the bars' geometry, showing and
// hiding the controls with their timers, the position slider, jump buttons,
// swipes, double taps, keys and the volume boost, with the real engine playing
// a test video; and a screenshot of the controls over a decoded frame.
#include "VideoPlayerTestSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "player/video/KDVLCExtensions.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCGradientView.h"
#include "player/video/KDVLCSettingsController.h"
#include "player/video/KDVLCSettingsTableViewController.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KDVLCVolumeView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTimer>

namespace {

using namespace videoplayertest;
using Settings = KDVLCVideoPlayerSettings;

// Milliseconds; the limit for waits that depend on the engine. Waits on the controls' own timers
// use a shorter one.
constexpr int kEngineTimeout = 20000;

// Writes the raw integer straight into the user defaults, past any typed setter, so that tests can
// also store values that name no option, such as 9 for the rewind step or 7 for the double tap.
void storeInteger(const char* key, qint64 value)
{
    foundation::UserDefaults::standardUserDefaults().setInteger(value, QString::fromLatin1(key));
}

// In the parent's coordinates. QRectF keeps the true middle: a 50-pixel-wide widget at 0 has its
// centre at 25, where the integer QRect::center() would give 24.
QPointF centre(const QWidget* widget)
{
    return QRectF(widget->geometry()).center();
}

// With this attribute set, Qt passes mouse events through the widget to what lies beneath it.
bool transparentForTaps(const QWidget* widget)
{
    return widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

// Tests either use a player whose address stays pending, for views and settings, or one that plays
// a video, for everything that needs engine state. Settings that belong to the whole application
// are changed in SetUp or in a test and put back in TearDown.
class ControlsTest : public VideoPlayerFixture {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        // Saved before it is overwritten, since the interval is shared by the whole application.
        // The shorter 120 ms makes a single tap count sooner, as it must first wait out a possible
        // second tap.
        m_doubleClickInterval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(120);
    }
    void TearDown() override
    {
        QApplication::setDoubleClickInterval(m_doubleClickInterval);
        // BarGeometry sets insets on the shared device; left in place they would shift the layout
        // of the tests that follow.
        ui::Device::setSafeAreaInsets({});
        VideoPlayerFixture::TearDown();
    }

    // A presented player whose address never arrives: views and controls, no engine.
    KDVLCVideoPlayer* presentWithoutEngine()
    {
        auto url = std::make_shared<ScriptedURL>(QList<Answer>{Answer{QUrl::fromLocalFile(fixtures::mp4()), {}}});
        // Holds the scripted answer back, so vlcPlayer() stays null although the answer names a
        // real file.
        url->script.deferred = true;
        KDVLCVideoPlayer* player = makePlayer(url);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(present(player));
        return player;
    }

    // A presented player playing a 30-second video.
    KDVLCVideoPlayer* presentPlaying()
    {
        // Thirty seconds leave room for jumps of 10 and 15 s from near the start without reaching
        // the end.
        const QString path = fixtures::mp4(30);
        EXPECT_FALSE(path.isEmpty());
        KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(path));
        EXPECT_TRUE(present(player));
        // The engine pointer is null until the address has been answered, so it is tested before
        // it is used.
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer() && player->vlcPlayer()->isPlaying(); },
                                    kEngineTimeout));
        return player;
    }

    // Asks the player for its engine at each poll, and treats a missing engine as a state not
    // reached yet. Returns false when the time runs out.
    static bool waitForState(KDVLCVideoPlayer* player, vlc::MediaPlayerState state)
    {
        return QTest::qWaitFor([&] { return player->vlcPlayer() && player->vlcPlayer()->state() == state; },
                               kEngineTimeout);
    }
    // Tests call this before noting a time to compare with, because a playing engine's time moves
    // on by itself.
    static void pauseAndWait(KDVLCVideoPlayer* player)
    {
        player->pausePlayback();
        ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Paused));
    }
    // Engine time once it has settled after a seek (milliseconds).
    static qint64 engineTime(KDVLCVideoPlayer* player) { return player->vlcPlayer()->time().intValue(); }
    // Accepts less than 1500 ms to either side: for 10000 that is 8501 to 11499. The shortest jump
    // tested is 10 s, so a jump that did not happen cannot pass.
    static bool waitForTimeNear(KDVLCVideoPlayer* player, qint64 expected)
    {
        return QTest::qWaitFor([&] { return std::llabs(engineTime(player) - expected) < 1500; }, kEngineTimeout);
    }
    // Gives the engine a moment to act on a request it should not have received.
    static void settle() { QTest::qWait(300); }

    // Lets the window resize reach the player's view.
    void resizeWindow(int width, int height)
    {
        // The new size reaches the child views through events, which have to be processed before
        // their geometry is read.
        window.widget()->resize(width, height);
        QCoreApplication::processEvents();
    }

    // Sends the press and release straight to the gestures view, whatever lies above it.
    // PointerTest goes through the window instead, where Qt picks the widget.
    void clickGestures(KDVLCVideoPlayer* player, QPoint at)
    {
        QTest::mousePress(player->gesturesView(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(player->gesturesView(), Qt::LeftButton, {}, at);
    }

private:
    // Replaced in SetUp by the interval found there; the value here is just a starting one.
    int m_doubleClickInterval = 400;
};

// ---------------------------------------------------------------------------
// Views and geometry

TEST_F(ControlsTest, ViewsAreBuiltFromBackToFrontWithTheirStartingStates)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    QWidget* root = player->view();
    // Qt draws later children over earlier ones, so a smaller index in this list means further
    // back. The gestures view must lie under both bars, or it would take the clicks meant for
    // their buttons.
    const QObjectList children = root->children();
    auto order = [&](QWidget* w) { return children.indexOf(w); };
    EXPECT_LT(order(player->playbackView()), order(player->activityIndicator()));
    EXPECT_LT(order(player->activityIndicator()), order(player->airPlayViewHolder()));
    EXPECT_LT(order(player->airPlayViewHolder()), order(player->gesturesView()));
    EXPECT_LT(order(player->gesturesView()), order(player->topView()));
    EXPECT_LT(order(player->gesturesView()), order(player->HUDView()));
    EXPECT_LT(order(player->HUDView()), order(player->simpleVolumeHolder()));

    // The slider reports to the player and holds both time labels, which is how a drag and a time
    // update come to show the same place.
    EXPECT_EQ(player->positionSlider()->delegate(), player);
    EXPECT_EQ(player->positionSlider()->playedTimeLabel(), player->playedTimeLabel());
    EXPECT_EQ(player->positionSlider()->remainingTimeLabel(), player->remainingTimeLabel());
    EXPECT_TRUE(player->simpleVolumeView()->simple());
    EXPECT_FALSE(player->volumeView()->simple());
    EXPECT_TRUE(player->airPlayViewHolder()->isHidden());
    // The small volume bar starts at opacity 0 and is not hidden in Qt's sense, unlike the
    // external-screen panel above.
    EXPECT_EQ(ui::Animation::opacity(player->simpleVolumeHolder()), 0.0);
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(player->pullToDismissGestureRecognizer()->view(), player->gesturesView())
        << "the pull-down starts on the gestures view";
}

struct Geometry {
    // Used as the last part of the test's name, so it must be unique and may hold only letters,
    // digits and underscores.
    const char* name;
    QSize window;
    QMarginsF insets; // left, top, right, bottom
    // The bottom content is measured from its bar and the volume view from that content, so a
    // place in the window is the sum of the three.
    QRect topView, topControls, hud, hudControls;
    // Centres in the bottom bar's content: backward, play/pause, forward, settings, boost.
    QList<QPointF> buttons;
    QRectF volume;
};

// Joins the player fixture with one Geometry value for each run; the values are listed at the
// instantiation below.
class BarGeometry : public ControlsTest, public ::testing::WithParamInterface<Geometry> {};

TEST_P(BarGeometry, FollowsTheWidthAndTheInsets)
{
    const Geometry g = GetParam();
    // Set before the player is made, so that its first layout already uses them.
    ui::Device::setSafeAreaInsets(g.insets);
    KDVLCVideoPlayer* player = presentWithoutEngine();
    resizeWindow(g.window.width(), g.window.height());
    // All the figures below assume this size, so the test stops if the view did not take it.
    ASSERT_EQ(player->view()->size(), g.window);

    EXPECT_EQ(player->topView()->geometry(), g.topView);
    EXPECT_EQ(player->topViewControls()->geometry(), g.topControls);
    EXPECT_EQ(player->HUDView()->geometry(), g.hud);
    EXPECT_EQ(player->HUDViewControls()->geometry(), g.hudControls);
    const QList<QWidget*> buttons = {player->backwardButton(), player->playOrPauseButton(), player->forwardButton(),
                                     player->audioSettingsButton(), player->volumeBoostButton()};
    // Widgets sit on whole pixels while the computed centres can be fractions such as 114.5 or
    // 672.3, so half a pixel is allowed.
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_NEAR(centre(buttons[i]).x(), g.buttons[i].x(), 0.5) << "button " << i;
        EXPECT_NEAR(centre(buttons[i]).y(), g.buttons[i].y(), 0.5) << "button " << i;
    }
    const QRectF volume(player->volumeView()->geometry());
    EXPECT_NEAR(volume.x(), g.volume.x(), 0.5);
    EXPECT_NEAR(volume.y(), g.volume.y(), 0.5);
    EXPECT_NEAR(volume.width(), g.volume.width(), 1);
    EXPECT_NEAR(volume.height(), g.volume.height(), 0.5);

    // The small volume bar: 70 % of the width up to 350, centred, at the height of the bar's slider.
    const QRectF holder(player->simpleVolumeHolder()->geometry());
    // For the narrow case: the bar at 584, its content 3 lower, and the volume view's middle at 45
    // + 15 = 60 give 647.
    const qreal volumeMiddle = g.hud.y() + g.hudControls.y() + g.volume.center().y();
    // A width of 375 gives 262.5; 1024 would give 716.8 and is held at 350.
    EXPECT_NEAR(holder.width(), std::min(0.7 * g.window.width(), 350.0), 1);
    EXPECT_NEAR(holder.height(), 36, 0.5);
    EXPECT_NEAR(holder.center().x(), g.window.width() / 2.0, 0.5);
    EXPECT_NEAR(holder.center().y(), volumeMiddle, 0.5);
}

// In the narrow layout the buttons stand 73 apart around the middle, 187.5, above the volume bar.
// A bottom inset of 34 makes the bar 117 high instead of 83, so it starts at 812 - 117 = 695. In
// the wide layout the spacing grows from 55 at k = 0 to 80 at k = 1: for k = 0.78 it is 55 + 25 *
// 0.78 = 74.5, which puts the backward button at 362 - 74.5 = 287.5.
INSTANTIATE_TEST_SUITE_P(
    Controls, BarGeometry,
    ::testing::Values(
        // v = 335, s = 73.
        Geometry{"narrow", {375, 667}, {}, {0, 0, 375, 68}, {0, 15, 375, 50}, {0, 584, 375, 83}, {0, 3, 375, 80},
                 {{114.5, 20}, {187.5, 20}, {260.5, 20}, {333.5, 21}, {41.5, 20}}, {20, 45, 335, 30}},
        Geometry{"narrow_with_insets", {375, 812}, {0, 44, 0, 34}, {0, 0, 375, 97}, {0, 44, 375, 50},
                 {0, 695, 375, 117}, {0, 3, 375, 80},
                 {{114.5, 20}, {187.5, 20}, {260.5, 20}, {333.5, 21}, {41.5, 20}}, {20, 45, 335, 30}},
        // k = 1.
        Geometry{"wide", {1024, 768}, {}, {0, 0, 1024, 68}, {0, 15, 1024, 50}, {0, 715, 1024, 53},
                 {0, 3, 1024, 50}, {{432, 25}, {512, 25}, {592, 25}, {969, 25}, {909, 25}}, {15, 10, 300, 30}},
        // k = 0 at the narrowest wide layout.
        Geometry{"wide_480", {480, 640}, {}, {0, 0, 480, 68}, {0, 15, 480, 50}, {0, 587, 480, 53},
                 {0, 3, 480, 50}, {{185, 25}, {240, 25}, {295, 25}, {440, 25}, {395, 25}}, {10, 10, 130, 30}},
        // u = 724, k = 0.78.
        Geometry{"wide_with_side_insets", {812, 375}, {44, 0, 44, 21}, {0, 0, 812, 68}, {44, 15, 724, 50},
                 {0, 301, 812, 74}, {44, 3, 724, 50},
                 {{287.5, 25}, {362, 25}, {436.5, 25}, {672.3, 25}, {615.6, 25}}, {13.9, 10, 205.2, 30}}),
    [](const ::testing::TestParamInfo<Geometry>& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, ExternalScreenPanelScalesWithTheScreen)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    // The panel is 280 by 145 at s = 1 and twice that here. It is centred across, (1024 - 560) / 2
    // = 232, and sits 10 above the middle, (768 - 290) / 2 - 10 = 229. The font grows less than
    // the panel does, from 15 to 22.
    resizeWindow(1024, 768); // s = 2
    EXPECT_EQ(player->airPlayViewHolder()->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(player->airPlayView()->geometry(), QRect(232, 229, 560, 290));
    EXPECT_EQ(player->airPlayLabel()->font(), ui::Label::systemFont(22));
    EXPECT_EQ(player->airPlayWarningLabel()->font(), ui::Label::systemFont(19));

    resizeWindow(320, 480); // s = 1
    EXPECT_EQ(player->airPlayView()->geometry(), QRect(20, 158, 280, 145));
    EXPECT_EQ(player->airPlayLabel()->font(), ui::Label::systemFont(15));
}

// ---------------------------------------------------------------------------
// Without an engine player

TEST_F(ControlsTest, SliderWithoutRemainingTimeIsDisabledAndShowsDashes)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    // The times are passed in directly, so no engine is needed. The remaining time is negative,
    // and the duration comes from both: 65 s played and 35 s left make 100 s.
    player->updateSlider(vlc::Time(65000), vlc::Time(-35000), 0.65f);
    EXPECT_TRUE(player->positionSlider()->isEnabled());
    EXPECT_EQ(player->playedTimeLabel()->text(), QStringLiteral("01:05"));
    EXPECT_EQ(player->remainingTimeLabel()->text(), QStringLiteral("-00:35"));
    EXPECT_EQ(player->positionSlider()->duration(), 100);

    // An unknown remaining time makes the place uncertain, so the slider is disabled. The kept
    // duration of 100 s still belongs to the last complete report.
    player->updateSlider(vlc::Time(66000), vlc::Time::nullTime(), 0.66f);
    EXPECT_FALSE(player->positionSlider()->isEnabled());
    EXPECT_EQ(player->remainingTimeLabel()->text(), QStringLiteral("--:--"));
    EXPECT_EQ(player->positionSlider()->duration(), 100) << "keeps the last duration";
}

TEST_F(ControlsTest, JumpButtonsAreTitledWithTheRewindStep)
{
    struct Case {
        qint64 raw;
        const char* title;
    };
    KDVLCVideoPlayer* player = presentWithoutEngine();
    // The stored numbers are codes for steps, not seconds: -2 is 10 s, 0 is 30 s, 1 is a minute
    // and 3 is five. The code 9 names no step and gives the same title as 0.
    for (const Case c : {Case{-2, "10"}, Case{0, "30"}, Case{1, "1m"}, Case{3, "5m"}, Case{9, "30"}}) {
        storeInteger(Settings::kRewindKey, c.raw);
        // The stored step reaches the buttons through this call, so a change of the setting must
        // be followed by it.
        player->updateJumpButtonTitles();
        EXPECT_EQ(player->forwardButton()->title(), QString::fromLatin1(c.title)) << c.raw;
        EXPECT_EQ(player->backwardButton()->title(), QString::fromLatin1(c.title)) << c.raw;
    }
}

// The buttons show icons (or a step) alone: each names its action on hover.
TEST_F(ControlsTest, IconButtonsNameTheirActionsOnHover)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    EXPECT_EQ(player->closeButton()->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(player->resizeButton()->toolTip(), QStringLiteral("Fit or fill the screen"));
    EXPECT_EQ(player->playOrPauseButton()->toolTip(), QStringLiteral("Play and pause"));
    EXPECT_EQ(player->audioSettingsButton()->toolTip(), QStringLiteral("Audio and subtitle settings"));
    EXPECT_EQ(player->volumeBoostButton()->toolTip(), QStringLiteral("Volume boost"));
    struct Case {
        qint64 raw;
        const char* step;
    };
    // The same call also sets the hover texts, which spell out the step: code 1 reads "1m" on the
    // button and "1 Minute" here.
    for (const Case c : {Case{0, "30 Seconds"}, Case{1, "1 Minute"}, Case{-2, "10 Seconds"}}) {
        storeInteger(Settings::kRewindKey, c.raw);
        player->updateJumpButtonTitles();
        EXPECT_EQ(player->backwardButton()->toolTip(), QStringLiteral("Backward ") + QLatin1String(c.step)) << c.raw;
        EXPECT_EQ(player->forwardButton()->toolTip(), QStringLiteral("Forward ") + QLatin1String(c.step)) << c.raw;
    }
}

TEST_F(ControlsTest, WithoutAnEnginePlayerJumpsAndKeysDoNothing)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    player->goForward();
    player->goBackward();
    player->swipeRight();
    player->handleDoubleTap(QPointF(10, 10)); // play/pause asks to resume; there is nothing to resume
    // The jumps return before any visible effect: no swipe icons are made and no hide timer is
    // started.
    EXPECT_TRUE(player->swipeAnimationIcons().isEmpty());
    EXPECT_EQ(player->hideHudTimer(), nullptr);
    EXPECT_FALSE(player->keyCommandsAreActive());
    // False means that the key was not taken.
    EXPECT_FALSE(player->handleKey(Qt::Key_Space, Qt::NoModifier));
    QTest::keyClick(player->view(), Qt::Key_Escape);
    EXPECT_TRUE(presented(player)) << "Escape is offered only while a session is open";
}

TEST_F(ControlsTest, TapTogglesTheControlsAndHiddenBarsLetTapsThrough)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    clickGestures(player, QPoint(500, 400));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->hudVisibility(); }, 2000)) << "after the double-tap interval";
    // The bars fade to opacity 0 but remain in place as widgets. Without the attribute checked
    // below they would still catch taps meant for the gestures view.
    EXPECT_EQ(ui::Animation::opacity(player->HUDView()), 0.0);
    EXPECT_EQ(ui::Animation::opacity(player->topView()), 0.0);
    EXPECT_TRUE(transparentForTaps(player->HUDView()));
    EXPECT_TRUE(transparentForTaps(player->topView()));
    EXPECT_TRUE(player->prefersStatusBarHidden());

    player->toggleHUDVisibility();
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(ui::Animation::opacity(player->HUDView()), 1.0);
    EXPECT_FALSE(transparentForTaps(player->HUDView()));
    EXPECT_EQ(player->hideHudTimer(), nullptr) << "no hide timer without a playing engine";
}

TEST_F(ControlsTest, SmallVolumeBarShowsForTwoSecondsWhileTheControlsAreHidden)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    player->setHUDVisibility(false, false);
    player->showSimpleVolumeView();
    EXPECT_EQ(ui::Animation::opacity(player->simpleVolumeHolder()), 1.0);
    // The small bar uses the same timer as the controls, with 2 s in place of the 3 s used during
    // playback.
    ASSERT_NE(player->hideHudTimer(), nullptr);
    EXPECT_TRUE(player->hideHudTimer()->isActive());
    EXPECT_EQ(player->hideHudTimer()->interval(), 2000);

    // Runs the real timeout after 1 ms instead of waiting. start(1) replaces the interval, so the
    // interval has to be checked before this.
    player->hideHudTimer()->start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui::Animation::opacity(player->simpleVolumeHolder()) == 0.0; }, 2000));
    // The firing hides the small bar and must not bring the controls back or leave a timer behind.
    EXPECT_FALSE(player->hudVisibility());
    EXPECT_EQ(player->hideHudTimer(), nullptr);
}

TEST_F(ControlsTest, BoostToggleStoresTheFlagAndShowsIt)
{
    KDVLCVideoPlayer* player = presentWithoutEngine();
    // The flag is read through the class, not the player object; the button's checked state has to
    // follow it.
    EXPECT_FALSE(KDVLCVideoPlayer::volumeBoost());
    EXPECT_FALSE(player->volumeBoostButton()->isChecked());
    QTest::mouseClick(player->volumeBoostButton(), Qt::LeftButton);
    EXPECT_TRUE(KDVLCVideoPlayer::volumeBoost());
    EXPECT_TRUE(player->volumeBoostButton()->isChecked());
    // The key is written out here, so renaming it in the player fails the test: a value already
    // stored under the old name would no longer be found.
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("KDVideoPlayerSettingsVolumeBoostKey")));
    player->changeVolumeBoostMode();
    EXPECT_FALSE(KDVLCVideoPlayer::volumeBoost());
    EXPECT_FALSE(player->volumeBoostButton()->isChecked());
}

// ---------------------------------------------------------------------------
// With the engine

TEST_F(ControlsTest, ControlsHideThreeSecondsIntoPlaybackAndStayUpWhilePaused)
{
    KDVLCVideoPlayer* player = presentPlaying();
    // The timer object exists only while a hide is pending, so the pointer is tested before its
    // state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->hideHudTimer() && player->hideHudTimer()->isActive(); },
                                kEngineTimeout));
    EXPECT_EQ(player->hideHudTimer()->interval(), 3000);

    player->hideHudTimer()->start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->hudVisibility(); }, 2000));
    EXPECT_EQ(ui::Animation::opacity(player->HUDView()), 0.0);

    // Showing the controls by hand during playback must start a new countdown, or they would stay
    // up until the next pause.
    player->toggleHUDVisibility();
    EXPECT_TRUE(player->hudVisibility());
    ASSERT_NE(player->hideHudTimer(), nullptr) << "showing the controls while playing restarts the timer";
    EXPECT_TRUE(player->hideHudTimer()->isActive());

    // Pausing drops the countdown just started, which is why the pointer is null again below.
    pauseAndWait(player);
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(player->hideHudTimer(), nullptr);
    player->hideHudTimerFired(); // a late firing leaves paused controls up
    EXPECT_TRUE(player->hudVisibility());
    player->scheduleHUDHide();
    EXPECT_EQ(player->hideHudTimer(), nullptr) << "no timer while paused";
}

TEST_F(ControlsTest, SliderDragKeepsTheControlsUpAndSeeksOnRelease)
{
    KDVLCVideoPlayer* player = presentPlaying();
    KDVLCSlider* slider = player->positionSlider();
    // Qt gives no mouse input to a disabled widget, and the slider is disabled until the remaining
    // time is known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->duration() > 0 && slider->isEnabled(); }, kEngineTimeout));
    // The thumb's centre travels from half a thumb inside the left edge to half a thumb inside the
    // right one. With a slider 200 wide and a thumb of 20, 0.5 lies at 10 + 0.5 * 180 = 100 and
    // 0.2 at 46.
    auto pointFor = [&](float value) {
        const qreal thumb = slider->thumbRect().width();
        return QPoint(int(std::lround(thumb / 2 + value * (slider->width() - thumb))), slider->height() / 2);
    };

    QTest::mousePress(slider, Qt::LeftButton, {}, pointFor(0.5f));
    EXPECT_TRUE(slider->editInProgress());
    // The countdown is dropped for the length of the drag, so the bar cannot vanish under the
    // pointer; the release starts it again.
    EXPECT_EQ(player->hideHudTimer(), nullptr);
    QTest::qWait(300); // time reports keep coming meanwhile
    // The value must stay where the drag put it: a time report that moved the thumb now would
    // spoil the place being chosen.
    EXPECT_NEAR(slider->value(), 0.5, 0.01);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, pointFor(0.5f));
    EXPECT_FALSE(slider->editInProgress());
    EXPECT_FALSE(player->cachedPosition().has_value());
    ASSERT_NE(player->hideHudTimer(), nullptr);
    EXPECT_TRUE(player->hideHudTimer()->isActive());
    // Positions are fractions of the length, so 0.1 allows 3 s in this 30-second video.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(player->vlcPlayer()->position() - 0.5f) < 0.1f; },
                                kEngineTimeout));

    pauseAndWait(player);
    // The same gesture on a paused player: the chosen fraction is also cached, and the release
    // starts no countdown.
    QTest::mousePress(slider, Qt::LeftButton, {}, pointFor(0.2f));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, pointFor(0.2f));
    ASSERT_TRUE(player->cachedPosition().has_value()) << "a place chosen while paused is kept for a restart";
    EXPECT_NEAR(*player->cachedPosition(), 0.2, 0.01);
    EXPECT_EQ(player->hideHudTimer(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(player->vlcPlayer()->position() - 0.2f) < 0.1f; },
                                kEngineTimeout));
}

TEST_F(ControlsTest, JumpButtonsMoveByTheRewindStep)
{
    storeInteger(Settings::kRewindKey, -2); // 10 s
    KDVLCVideoPlayer* player = presentPlaying();
    player->updateJumpButtonTitles();
    // Paused first, so that the difference between two readings comes from the jump alone.
    pauseAndWait(player);
    const qint64 start = engineTime(player);

    QTest::mouseClick(player->forwardButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForTimeNear(player, start + 10000)) << engineTime(player);
    QTest::mouseClick(player->backwardButton(), Qt::LeftButton);
    // Going back by the same step must return to the start, which checks that both buttons use one
    // step.
    EXPECT_TRUE(waitForTimeNear(player, start)) << engineTime(player);
    EXPECT_TRUE(player->hudVisibility());
}

TEST_F(ControlsTest, SwipesJumpBySwipeStepInTheChosenDirectionUnlessDoubleTapsSeek)
{
    storeInteger(Settings::kSwipeKey, -2); // off
    // The step, the direction and the double-tap mode are changed below while this player lives,
    // so each gesture has to read the settings afresh.
    KDVLCVideoPlayer* player = presentPlaying();
    pauseAndWait(player);
    qint64 at = engineTime(player);

    player->handleRightSwipeGesture();
    settle();
    // A paused engine should not have moved at all; half a second allows for an inexact time and
    // is far less than the 15 s step.
    EXPECT_NEAR(double(engineTime(player)), double(at), 500.0);
    EXPECT_TRUE(player->swipeAnimationIcons().isEmpty()) << "no animation with the step off";

    storeInteger(Settings::kSwipeKey, 1); // 15 s, normal direction
    player->handleRightSwipeGesture();
    ASSERT_TRUE(waitForTimeNear(player, at + 15000));
    EXPECT_EQ(player->swipeAnimationIcons().size(), 3);
    // Follows the place the engine should now be at; the checks below count from it.
    at += 15000;

    storeInteger(Settings::kSwipeDirectionKey, 1); // reversed: right goes back
    player->handleRightSwipeGesture();
    ASSERT_TRUE(waitForTimeNear(player, at - 15000));
    // Reversed, a left swipe goes forward: it undoes the jump above and ends at `at` again.
    player->handleLeftSwipeGesture();
    ASSERT_TRUE(waitForTimeNear(player, at));

    storeInteger(Settings::kDoubleTapKey, 2); // fast-forward/rewind: swipes do nothing
    player->handleLeftSwipeGesture();
    player->handleRightSwipeGesture();
    settle();
    EXPECT_NEAR(double(engineTime(player)), double(at), 500.0);
    player->swipeRight(); // the arrow keys' jump still works
    // The direction is still stored as reversed, yet swipeRight() goes forward. The direction
    // setting and the double-tap mode are applied in the gesture handlers, not in the jump itself.
    EXPECT_TRUE(waitForTimeNear(player, at + 15000));
}

TEST_F(ControlsTest, SwipeOnTheGesturesViewJumps)
{
    storeInteger(Settings::kSwipeKey, 0); // 10 s
    KDVLCVideoPlayer* player = presentPlaying();
    pauseAndWait(player);
    const qint64 at = engineTime(player);
    QWidget* gestures = player->gesturesView();
    // Six moves carry the pointer 180 pixels to the right and 2 down, so the drag is clearly
    // sideways and must be taken as a swipe, not as the pull-down that closes the screen.
    QTest::mousePress(gestures, Qt::LeftButton, {}, QPoint(300, 400));
    for (int x = 330; x <= 480; x += 30)
        QTest::mouseMove(gestures, QPoint(x, 402));
    QTest::mouseRelease(gestures, Qt::LeftButton, {}, QPoint(480, 402));
    EXPECT_TRUE(waitForTimeNear(player, at + 10000)) << engineTime(player);
    EXPECT_TRUE(presented(player)) << "a sideways swipe does not pull the screen";
}

TEST_F(ControlsTest, DoubleTapModes)
{
    KDVLCVideoPlayer* player = presentPlaying();
    const QPoint middle(512, 384);

    // Play/pause (the default), with a real double tap.
    clickGestures(player, middle);
    // The second tap comes well within the 120 ms set in SetUp, so both count as one double tap.
    // The later cases call the handler directly and do not depend on timing.
    clickGestures(player, middle);
    ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Paused));
    ASSERT_NE(player->playPauseAnimationIcon(), nullptr);
    player->handleDoubleTap(QPointF(middle));
    ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Playing));

    // A stored value naming no function counts as play/pause.
    storeInteger(Settings::kDoubleTapKey, 7);
    player->handleDoubleTap(QPointF(middle));
    ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Paused));

    storeInteger(Settings::kDoubleTapKey, -1); // off
    player->handleDoubleTap(QPointF(middle));
    settle();
    // The player was paused by the step before, so an unwanted play/pause would show here as
    // playing.
    EXPECT_EQ(player->vlcPlayer()->state(), vlc::MediaPlayerState::Paused);

    storeInteger(Settings::kDoubleTapKey, 1); // fullscreen
    const bool fill = player->isFill();
    player->handleDoubleTap(QPointF(middle));
    // The double tap and the resize button change the same state, so the button's mark has to
    // follow.
    EXPECT_EQ(player->isFill(), !fill);
    EXPECT_EQ(player->resizeButton()->isChecked(), !fill);

    storeInteger(Settings::kDoubleTapKey, 2); // fast-forward/rewind by halves of the picture
    storeInteger(Settings::kSwipeKey, 0);     // 10 s
    const qint64 at = engineTime(player);
    // The halves are split at width / 2, and a tap must lie beyond it to go forward. In a view
    // 1024 wide, 768 goes forward and 512 goes back. The distance is the swipe step, not the
    // rewind step of the buttons.
    const qreal width = player->playbackView()->width();
    player->handleDoubleTap(QPointF(width * 0.75, 10));
    ASSERT_TRUE(waitForTimeNear(player, at + 10000));
    player->handleDoubleTap(QPointF(width / 2, 10)); // the middle itself goes back
    ASSERT_TRUE(waitForTimeNear(player, at));
}

TEST_F(ControlsTest, KeysPlayPauseJumpAndCloseWithoutModifiers)
{
    storeInteger(Settings::kSwipeKey, 0); // 10 s
    KDVLCVideoPlayer* player = presentPlaying();
    // The keys work only while an engine player is there; the test without one expects the
    // opposite.
    ASSERT_TRUE(player->keyCommandsAreActive());
    QWidget* view = player->view();

    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Paused));
    // Return does the same as Space. The two are used in turn, so each press has to change the
    // state the last one left.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Playing));
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Paused));

    const qint64 at = engineTime(player);
    QTest::keyClick(view, Qt::Key_Right);
    ASSERT_TRUE(waitForTimeNear(player, at + 10000));
    QTest::keyClick(view, Qt::Key_Left);
    ASSERT_TRUE(waitForTimeNear(player, at));

    // With a modifier held even the known keys are refused, and a refused key must have no effect:
    // the checks after settle() confirm that neither the place nor the state changed.
    EXPECT_FALSE(player->handleKey(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_FALSE(player->handleKey(Qt::Key_Space, Qt::ControlModifier));
    EXPECT_FALSE(player->handleKey(Qt::Key_Escape, Qt::AltModifier));
    EXPECT_FALSE(player->handleKey(Qt::Key_A, Qt::NoModifier));
    settle();
    EXPECT_NEAR(double(engineTime(player)), double(at), 500.0);
    EXPECT_EQ(player->vlcPlayer()->state(), vlc::MediaPlayerState::Paused);

    // Closing may delete the player. QPointer turns null in that case, so the check below accepts
    // a player that is gone as well as one no longer presented.
    QPointer<KDVLCVideoPlayer> guard(player);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(!guard || !presented(guard));
    EXPECT_EQ(completions, 0);
}

// The in-player panel, opened by its button and closed by its Done button or
// by Escape, gives the keyboard back to the player: Space and the arrows,
// typed into the window as the system delivers them, act without a click on
// the picture first.
TEST_F(ControlsTest, KeysWorkAgainAfterThePanelClosesWithDoneOrEscape)
{
    storeInteger(Settings::kSwipeKey, 0); // 10 s
    KDVLCVideoPlayer* player = presentPlaying();
    window.widget()->activateWindow();
    // Qt hands keys from the window to the focused widget only in an active window, so the test
    // cannot go on before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    // Sends the key to the window, and Qt's focus decides which widget gets it. Sent straight to
    // the player's view it would arrive even if the focus had been lost with the panel.
    const auto press = [&](Qt::Key key) { QTest::keyClick(window.widget()->windowHandle(), key); };

    // Each round ends paused and back at its starting place, so the second one starts from known
    // conditions. The trace text tells which way of closing failed.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "closed by Escape" : "closed by Done");
        QTest::mouseClick(player->audioSettingsButton(), Qt::LeftButton);
        auto* panel = qobject_cast<KDVLCSettingsController*>(player->presentedViewController());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Paused)) << "the panel pauses";
        // Keys meant for the panel do not reach the player below it.
        press(Qt::Key_Space);
        settle();
        EXPECT_EQ(player->vlcPlayer()->state(), vlc::MediaPlayerState::Paused);

        if (escape) {
            press(Qt::Key_Escape);
        } else {
            KDVLCSettingsPanelChrome* chrome = KDVLCSettingsPanelChrome::of(panel->audioSettingsController());
            ASSERT_NE(chrome, nullptr);
            ASSERT_NE(chrome->leftButton(), nullptr);
            EXPECT_EQ(chrome->leftButton()->text(), QStringLiteral("Done"));
            QTest::mouseClick(chrome->leftButton(), Qt::LeftButton);
        }
        // The panel must be gone before the next key is sent, or that key would still go to it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->presentedViewController() == nullptr; }));
        ASSERT_TRUE(presented(player)) << "Escape closed the panel, not the player";

        press(Qt::Key_Space);
        // The first Space has to start playback, which shows that the player has the keyboard
        // again. The second one stops it, so that the time noted below stands still.
        ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Playing));
        press(Qt::Key_Space);
        ASSERT_TRUE(waitForState(player, vlc::MediaPlayerState::Paused));
        const qint64 at = engineTime(player);
        press(Qt::Key_Right);
        EXPECT_TRUE(waitForTimeNear(player, at + 10000)) << engineTime(player);
        press(Qt::Key_Left);
        EXPECT_TRUE(waitForTimeNear(player, at)) << engineTime(player);
    }
}

// Each tab of the in-player panel is as wide as its icon and whole title
// ("Audio & Subtitles", not "Audio…itles"); the tabs fill the bar.
TEST_F(ControlsTest, ThePanelsTabsShowTheirWholeTitles)
{
    KDVLCVideoPlayer* player = presentPlaying();
    QTest::mouseClick(player->audioSettingsButton(), Qt::LeftButton);
    auto* panel = qobject_cast<KDVLCSettingsController*>(player->presentedViewController());
    ASSERT_NE(panel, nullptr);
    // Lets the layout of the newly presented panel finish before widths are read.
    QCoreApplication::processEvents();

    const QList<QAbstractButton*> tabs = panel->tabBarButtons();
    ASSERT_GE(tabs.size(), 4);
    // Shown with its "&", not as a shortcut mark.
    EXPECT_EQ(tabs.first()->text(), QStringLiteral("Audio && Subtitles"));
    // The running sum of the widths. With tabs 120 and 80 wide the second must start at 120, and
    // the sum, 200, must equal the panel's width, so gaps and overlaps both fail.
    int x = 0;
    for (QAbstractButton* tab : tabs) {
        SCOPED_TRACE(tab->text().toStdString());
        EXPECT_TRUE(tab->isVisible());
        // The size hint is the width the button asks for to show its content whole; anything
        // narrower would shorten the title.
        EXPECT_GE(tab->width(), tab->sizeHint().width());
        EXPECT_EQ(tab->x(), x);
        x += tab->width();
    }
    EXPECT_EQ(x, panel->view()->width());

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(window.widget()->grab().toImage().save(folder + QStringLiteral("/video-player-panel-tabs.png")));
}

// A paused engine reports no time: the slider and the time labels must show
// the place each jump reached, whichever control asked for it.
TEST_F(ControlsTest, PausedJumpsMoveTheSliderAndTheTimeLabels)
{
    storeInteger(Settings::kSwipeKey, 0);   // 10 s
    storeInteger(Settings::kRewindKey, 0);  // 30 s
    KDVLCVideoPlayer* player = presentPlaying();
    pauseAndWait(player);
    KDVLCSlider* slider = player->positionSlider();
    ASSERT_GT(slider->duration(), 0);
    // In milliseconds, as the media reports it, and so finer than the slider's duration in whole
    // seconds.
    const qint64 length = player->vlcPlayer()->media()->lengthMs();
    ASSERT_GT(length, 20000);
    // Advanced by the test beside each action and clamped to 0 and the length. From 500 ms in a
    // video of 30000 the steps give 20500, 10500, 30000 (40500 clamped), 0 and 10000, so both ends
    // are reached.
    qint64 expected = engineTime(player);

    // Each step's target, kept inside the video.
    auto expectShown = [&](const char* what) {
        // Processes pending events without waiting for the engine: the controls have to show the
        // target at once, not when the seek has finished.
        QCoreApplication::processEvents();
        EXPECT_EQ(player->playedTimeLabel()->text(), fixedStringValue(vlc::Time(expected))) << what;
        // Remaining time is negative, so it is the place minus the length: 10500 of 30000 gives
        // -19500.
        EXPECT_EQ(player->remainingTimeLabel()->text(), fixedStringValue(vlc::Time(expected - length))) << what;
        // A thousandth of the length is 30 ms in a 30-second video, so the slider must stand at
        // the target itself and not merely near it.
        EXPECT_NEAR(slider->value(), double(expected) / double(length), 0.001) << what;
    };
    QWidget* view = player->view();
    // Two presses in a row: the second counts from the first's target.
    QTest::keyClick(view, Qt::Key_Right);
    // If this press counted from the engine's time, which may not have moved yet, the two jumps
    // could add up to 10 s instead of 20.
    QTest::keyClick(view, Qt::Key_Right);
    expected = std::min(expected + 20000, length);
    expectShown("right arrow twice");

    QTest::keyClick(view, Qt::Key_Left);
    expected = std::max<qint64>(expected - 10000, 0);
    expectShown("left arrow");

    QTest::mouseClick(player->forwardButton(), Qt::LeftButton);
    expected = std::min(expected + 30000, length);
    expectShown("+30 s button");

    QTest::mouseClick(player->backwardButton(), Qt::LeftButton);
    expected = std::max<qint64>(expected - 30000, 0);
    expectShown("-30 s button");

    // The same sideways drag as in the swipe test, now checked against the labels and the slider.
    QWidget* gestures = player->gesturesView();
    QTest::mousePress(gestures, Qt::LeftButton, {}, QPoint(300, 400));
    for (int x = 330; x <= 480; x += 30)
        QTest::mouseMove(gestures, QPoint(x, 402));
    QTest::mouseRelease(gestures, Qt::LeftButton, {}, QPoint(480, 402));
    expected = std::min(expected + 10000, length);
    expectShown("swipe to the right");

    // The picture went where the controls say.
    EXPECT_TRUE(waitForTimeNear(player, expected)) << engineTime(player);
    EXPECT_EQ(player->vlcPlayer()->state(), vlc::MediaPlayerState::Paused);

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QTest::qWait(100); // the frame of the new place
    EXPECT_TRUE(window.widget()->grab().toImage().save(folder + QStringLiteral("/video-player-paused-jump.png")));
}

TEST_F(ControlsTest, BoostWhilePausedSetsTheVolumeAtOnceAndKeepsTheControls)
{
    KDVLCVideoPlayer* player = presentPlaying();
    pauseAndWait(player);
    player->changeVolumeBoostMode();
    // The boost raises the engine's volume from 100 to 1000. It is read straight after the call,
    // since the change must not wait for playback to go on.
    EXPECT_EQ(player->vlcPlayer()->volume(), 1000);
    EXPECT_TRUE(player->volumeBoostButton()->isChecked());
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(player->hideHudTimer(), nullptr);

    player->changeVolumeBoostMode();
    EXPECT_EQ(player->vlcPlayer()->volume(), 100);
    EXPECT_FALSE(KDVLCVideoPlayer::volumeBoost());
    EXPECT_TRUE(player->hudVisibility());
}

// ---------------------------------------------------------------------------
// Screenshot (build folder, tests/screenshots/)

// ---------------------------------------------------------------------------
// The pointer

// The pointer moves through the window as the window system moves it, so
// that Qt picks the widget under it and sends enter and leave.
class PointerTest : public ControlsTest {
protected:
    // The position is in window coordinates and goes to the native window, so the receiving widget
    // is found by Qt as with a real pointer.
    void movePointer(QPoint at)
    {
        QTest::mouseMove(window.widget()->windowHandle(), at);
        QCoreApplication::processEvents();
    }
    void clickAt(QPoint at) { QTest::mouseClick(window.widget()->windowHandle(), Qt::LeftButton, {}, at); }
    // movePointer() and clickAt() take window coordinates, so a control's centre is mapped up
    // through its parents first.
    QPoint centreInWindow(const QWidget* w) const { return w->mapTo(window.widget(), w->rect().center()); }
    // Lets the running hide timer fire now; true once it has.
    static bool fireHideTimer(KDVLCVideoPlayer* player)
    {
        // The timer object is discarded when it fires, and QPointer turns null with it. A
        // countdown started in response is a new object, so it cannot be mistaken for the old one.
        QPointer<QTimer> timer = player->hideHudTimer();
        // Without a running timer there is nothing to fire; the false result fails the caller's
        // ASSERT.
        if (!timer || !timer->isActive())
            return false;
        timer->start(1);
        return QTest::qWaitFor([&] { return timer.isNull(); }, 2000);
    }
};

TEST_F(PointerTest, MovingOverThePictureShowsTheControlsWhichStayWhileThePointerRestsOnThem)
{
    KDVLCVideoPlayer* player = presentPlaying();
    // Puts the pointer over the picture before the controls are hidden, so that the next move is
    // the one that has to show them.
    movePointer(QPoint(500, 300));
    player->setHUDVisibility(false, false);
    ASSERT_FALSE(player->hudVisibility());

    movePointer(QPoint(520, 320));
    EXPECT_TRUE(player->hudVisibility()) << "a move over the picture shows the controls";
    ASSERT_TRUE(player->hideHudTimer() && player->hideHudTimer()->isActive()) << "and they hide again later";

    // Resting on a control: each time the timer runs out it starts again.
    movePointer(centreInWindow(player->playOrPauseButton()));
    // Two rounds, because the countdown must start again after every timeout and not just put off
    // the hiding once.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(fireHideTimer(player));
        EXPECT_TRUE(player->hudVisibility());
        ASSERT_TRUE(player->hideHudTimer() && player->hideHudTimer()->isActive());
    }
    movePointer(centreInWindow(player->positionSlider()));
    ASSERT_TRUE(fireHideTimer(player));
    EXPECT_TRUE(player->hudVisibility()) << "the top bar keeps them too";

    // Off the bars, the pointer at rest lets them hide.
    movePointer(QPoint(500, 400));
    // The pointer has left the bars, so the same timeout that was put off above now hides them.
    ASSERT_TRUE(fireHideTimer(player));
    EXPECT_FALSE(player->hudVisibility());
    EXPECT_EQ(ui::Animation::opacity(player->HUDView()), 0.0);

    // Paused, a move shows them and no timer hides them.
    pauseAndWait(player);
    player->setHUDVisibility(false, false);
    movePointer(QPoint(300, 300));
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(player->hideHudTimer(), nullptr);
}

// Controls hidden while playing: the pointer reaching a control shows it, and
// the click that follows presses it instead of only showing the bar.
TEST_F(PointerTest, AClickOnAControlTheHiddenBarWillShowPressesIt)
{
    KDVLCVideoPlayer* player = presentPlaying();
    movePointer(QPoint(500, 300));
    player->setHUDVisibility(false, false);

    // The place can be worked out while the bar is invisible, because hiding changes its opacity
    // and not its geometry.
    const QPoint settings = centreInWindow(player->audioSettingsButton());
    // A hidden bar lets clicks through. This move must show the bar and make it take the mouse
    // again before the click arrives.
    movePointer(settings);
    clickAt(settings);
    EXPECT_NE(qobject_cast<KDVLCSettingsController*>(player->presentedViewController()), nullptr)
        << "the settings panel opens at the first click";
}

TEST_F(PointerTest, AClickOnAShowingControlPressesItEveryTime)
{
    KDVLCVideoPlayer* player = presentPlaying();
    const QPoint playPause = centreInWindow(player->playOrPauseButton());
    // Four clicks pause and resume in turn, so each round starts from the state the last one left.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool wasPlaying = player->vlcPlayer()->isPlaying();
        // One pixel further in each round, so that every round contains a real movement and still
        // stays on the button.
        movePointer(playPause + QPoint(i, 0));
        ASSERT_TRUE(player->hudVisibility());
        clickAt(playPause + QPoint(i, 0));
        ASSERT_TRUE(waitForState(player, wasPlaying ? vlc::MediaPlayerState::Paused : vlc::MediaPlayerState::Playing));
        EXPECT_TRUE(player->hudVisibility()) << "the click pressed the button, it did not toggle the bars";
    }
}

TEST_F(ControlsTest, ScreenshotOfTheControlsOverADecodedFrame)
{
    KDVLCVideoPlayer* player = presentPlaying();
    // Waits for a drawn frame before pausing; paused too early, the picture behind the controls
    // could still be empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playbackView()->framesShown() > 0; }, kEngineTimeout));
    pauseAndWait(player);
    // A paused engine sends no time reports, so the slider and its labels are brought up to date
    // by hand for the picture.
    player->updateSlider(player->vlcPlayer()->time(), player->vlcPlayer()->remainingTime(),
                         player->vlcPlayer()->position());
    ASSERT_TRUE(player->hudVisibility());
    QCoreApplication::processEvents();

    const QImage image = window.widget()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The test picture is colourful: most of it is far from black behind the controls.
    int lit = 0;
    // The grid has 20 rows and 19 columns, 380 points in all, so at least 127 of them must be lit.
    int samples = 0;
    for (int y = 150; y < 650; y += 25) {
        for (int x = 50; x < 1000; x += 50) {
            const QColor c = image.pixelColor(x, y);
            // The three channels have to add up to more than 90, about 30 each, so near-black
            // points are not counted as part of the picture.
            lit += (c.red() + c.green() + c.blue() > 90) ? 1 : 0;
            ++samples;
        }
    }
    EXPECT_GT(lit, samples / 3) << "the decoded frame shows";

    // Saved beside the test program. mkpath also succeeds when the folder already exists, so
    // repeated runs replace the picture.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(image.save(folder + QStringLiteral("/video-player.png")));
}

} // namespace
