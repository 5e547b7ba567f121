// The engine video player's picture: display sizes under forced ratios and
// source aspects, fill scales (deferred until the engine knows the picture),
// the playback view's place within the safe area on a phone, the external
// window, and the orientation and status-bar answers.
#include "VideoPlayerTestSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "player/video/KDVLCGradientView.h"
#include "player/video/KDVLCSlider.h"
#include "settings/KDGeneralSettings.h"
#include "support/ScreensChild.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

using namespace videoplayertest;

namespace {

// An upper bound in milliseconds for waits on the engine. The waits return as soon as their
// condition holds, so a passing run does not spend it in full.
constexpr int kWait = 20000;

// A one-second H.264 clip of the given size and sample aspect, made once.
QString clip(const QString& name, const QString& size, const QString& sar)
{
    // The directory lives as long as the process, so a clip made for one test is found again by
    // the next. The name is the whole cache key: asking for the same name with another size or
    // aspect returns the earlier file.
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=duration=2:size=%1:rate=25").arg(size), QStringLiteral("-vf"),
                  QStringLiteral("setsar=%1").arg(sar), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                  QStringLiteral("ultrafast"), path});
    ffmpeg.waitForFinished(60000);
    if (ffmpeg.exitCode() != 0) {
        // ADD_FAILURE records the failure and lets the function go on, where a fatal assertion
        // could not be used because the function returns a value. The caller gets an empty path.
        ADD_FAILURE() << ffmpeg.readAllStandardError().toStdString();
        return QString();
    }
    return path;
}

// An invalid QVariant leaves its key out of the map, while a zero is stored. The cases below need
// both: a track lacking a value is passed over, but a track with a zero denominator counts as
// square pixels.
QVariantMap videoTrack(const QVariant& num, const QVariant& den)
{
    QVariantMap track{{QStringLiteral("type"), QStringLiteral("video")}};
    if (num.isValid())
        track.insert(QStringLiteral("sourceAspectRatioNum"), num);
    if (den.isValid())
        track.insert(QStringLiteral("sourceAspectRatioDen"), den);
    return track;
}

// The tests below tie index 0 to no forced ratio, 2 to 4:3 and 7 to 16:9. The setting belongs to
// no player, so a test has to set the index it relies on before it plays a clip.
void setAspectRatioIndex(int index)
{
    KDVLCVideoPlayerSettings::setAspectRatioIndex(index);
}

// Adds to the base fixture a wait for a real picture, for the tests whose sizes and scales come
// from the engine and not from given numbers.
class VLCVideoPlayerPictureTest : public VideoPlayerFixture {
protected:
    // Presents a player of `path` and waits for its first frame.
    KDVLCVideoPlayer* playUntilFirstFrame(const QString& path)
    {
        KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(path));
        if (!present(player))
            return nullptr;
        // Both conditions are needed, as the tests go on to read the view and the engine's size:
        // the view must have shown a frame and the engine must report a size. The null check comes
        // first because the view may not exist yet. A timeout gives a null player, which the
        // callers assert on.
        const bool framed = QTest::qWaitFor(
            [player] {
                return player->playbackView() && player->playbackView()->framesShown() > 0
                       && !player->vlcPlayer()->videoSize().isEmpty();
            },
            kWait);
        return framed ? player : nullptr;
    }
};

// ---- display size and fill scale (computation) ----

TEST(VLCVideoPlayerDisplaySize, ForcedRatiosAndSourceAspects)
{
    const QList<QVariantMap> none;
    // A forced value of 0 means that no ratio is forced, which lets the source aspect of the
    // tracks count.
    struct Case {
        const char* name;
        QSize video;
        double forced;
        QList<QVariantMap> tracks;
        QSizeF expected;
    };
    // A forced ratio only ever enlarges one side in these rows. 1920x800 is 2.4, wider than 16:9,
    // so the width stays and the height becomes 1920 / (16/9) = 1080. 800x1920 is narrower, so the
    // height stays and the width becomes 1920 x 16/9 = 3413.33. A source aspect stretches the
    // width alone: 720 x 4/3 = 960, taken from the third track because the first is audio and the
    // second lacks a numerator.
    const Case cases[] = {
        {"1920x800 forced 16:9", {1920, 800}, 16.0 / 9.0, none, {1920, 1080}},
        {"1920x800 forced 4:3", {1920, 800}, 4.0 / 3.0, none, {1920, 1440}},
        {"800x1920 forced 16:9 widens", {800, 1920}, 16.0 / 9.0, none, {1920 * 16.0 / 9.0, 1920}},
        {"720x576 with a 16:11 source aspect", {720, 576}, 0, {videoTrack(16, 11)}, {720 * 16.0 / 11.0, 576}},
        {"forced ratio wins over the source aspect", {720, 576}, 1.0, {videoTrack(16, 11)}, {720, 720}},
        {"a zero denominator is square pixels", {720, 576}, 0, {videoTrack(16, 0)}, {720, 576}},
        {"first video track giving both values", {720, 576}, 0,
         {QVariantMap{{QStringLiteral("type"), QStringLiteral("audio")}}, videoTrack(QVariant(), 11), videoTrack(4, 3)},
         {960, 576}},
        {"no information: the video's own size", {320, 240}, 0, none, {320, 240}},
        {"unknown video size", {}, 16.0 / 9.0, none, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF size = KDVLCVideoPlayer::videoDisplaySizeFor(c.video, c.forced, c.tracks);
        EXPECT_NEAR(size.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(size.height(), c.expected.height(), 0.01);
    }
    // The literal pins the product 720 x 16 / 11 independently of the formula written in the
    // table.
    EXPECT_NEAR(KDVLCVideoPlayer::videoDisplaySizeFor({720, 576}, 0, {videoTrack(16, 11)}).width(), 1047.27, 0.01);
}

TEST(VLCVideoPlayerDisplaySize, FillScaleCoversTheViewAndIsZeroWhileASizeIsUnknown)
{
    // The larger of the two ratios wins, so no edge of the view stays bare: 390/1920 = 0.203 and
    // 844/1080 = 0.7815.
    EXPECT_NEAR(KDVLCVideoPlayer::fillScale({390, 844}, {1920, 1080}), 0.7815, 0.0005);
    // Both ratios agree here, 1024/320 = 768/240 = 3.2, so the picture fits the view exactly.
    EXPECT_NEAR(KDVLCVideoPlayer::fillScale({1024, 768}, {320, 240}), 3.2, 1e-9);
    // Zero is the answer whenever a size is unknown, and it is also the engine's scale factor for
    // fit. One missing side is enough, as the 1920x0 picture shows.
    EXPECT_EQ(KDVLCVideoPlayer::fillScale({390, 844}, {0, 0}), 0);
    EXPECT_EQ(KDVLCVideoPlayer::fillScale({390, 844}, {1920, 0}), 0);
    EXPECT_EQ(KDVLCVideoPlayer::fillScale({0, 0}, {1920, 1080}), 0);
}

// ---- on the engine ----

TEST_F(VLCVideoPlayerPictureTest, EngineDisplaySizesFollowTheAspectSetting)
{
    KDVLCVideoPlayer* wide = playUntilFirstFrame(clip(QStringLiteral("wide.mp4"), QStringLiteral("1920x800"), QStringLiteral("1")));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->vlcPlayer()->videoSize(), QSize(1920, 800));
    struct Case {
        int index;
        const char* engineText; // nullptr: none forced
        QSizeF size;
    };
    // The engine keeps reporting 1920x800 as the video's size. Only the display size changes with
    // the index, by the same arithmetic as in the table of forced ratios above.
    const Case cases[] = {{0, nullptr, {1920, 800}}, {7, "16:9", {1920, 1080}}, {2, "4:3", {1920, 1440}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        setAspectRatioIndex(c.index); // the notification applies it
        // A null engineText stands for index 0, where the engine must hold no ratio text at all.
        if (c.engineText)
            EXPECT_EQ(wide->vlcPlayer()->videoAspectRatio(), QString::fromLatin1(c.engineText));
        else
            EXPECT_TRUE(wide->vlcPlayer()->videoAspectRatio().isEmpty());
        EXPECT_EQ(wide->vlcPlayer()->scaleFactor(), 0.0f); // fit
        EXPECT_NEAR(wide->videoDisplaySize().width(), c.size.width(), 0.01);
        EXPECT_NEAR(wide->videoDisplaySize().height(), c.size.height(), 0.01);
    }
    // Ends the first player before another one is made for the second clip.
    KDVLCVideoPlayer::stop();

    // The loop leaves 4:3 forced. A forced ratio wins over the source aspect, so without this
    // reset the second clip would come out 576 x 4/3 = 768 wide instead of 1047.27.
    setAspectRatioIndex(0);
    KDVLCVideoPlayer* pal =
        playUntilFirstFrame(clip(QStringLiteral("pal.mp4"), QStringLiteral("720x576"), QStringLiteral("16/11")));
    ASSERT_TRUE(pal);
    // The source aspect is a property of the track, and its arrival is not taken for granted at
    // the first frame. Until it counts, the display width is the plain 720.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pal->videoDisplaySize().width() > 720; }, kWait));
    EXPECT_NEAR(pal->videoDisplaySize().width(), 1047.27, 0.01);
    EXPECT_NEAR(pal->videoDisplaySize().height(), 576, 0.01);
}

TEST_F(VLCVideoPlayerPictureTest, FillScalesByTheScreenScaleAndWaitsForTheFirstFrame)
{
    // With a scale of 3 the engine's factor differs from the one in view coordinates, so a fill
    // that left out the screen scale would be noticed.
    ui::Device::setScale(3);
    window.widget()->resize(390, 844);
    // Forcing 16:9 turns the 1920x800 clip into a 1920x1080 picture. The fill must be worked out
    // from that display size, so the divisor below is 1080 and not 800.
    setAspectRatioIndex(7);
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(clip(QStringLiteral("wide.mp4"), QStringLiteral("1920x800"), QStringLiteral("1"))));
    ASSERT_TRUE(present(player));
    // The expected factors are computed from this view size, so a window that laid the player out
    // differently must stop the test here.
    ASSERT_EQ(player->view()->size(), QSize(390, 844));

    // Fill before the engine knows the picture: nothing divides by zero.
    ASSERT_TRUE(player->vlcPlayer()->videoSize().isEmpty());
    // The fill state and the button change at once, while the engine's factor stays at 0 until
    // there is a picture to scale. This has to run before the event loop brings the first frame.
    player->toggleFullscreen();
    EXPECT_TRUE(player->isFill());
    EXPECT_TRUE(player->resizeButton()->isChecked());
    EXPECT_EQ(player->vlcPlayer()->scaleFactor(), 0.0f);

    // At the first frame the fill applies: max(390/1920, 844/1080) x 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->scaleFactor() > 0; }, kWait));
    // 844/1080 = 0.7815 is the larger ratio, and times 3 it gives about 2.344.
    EXPECT_NEAR(player->vlcPlayer()->scaleFactor(), 844.0 / 1080.0 * 3, 0.001);
    EXPECT_EQ(player->playbackView()->geometry(), QRect(0, 0, 390, 844));

    // Back to fit.
    player->toggleFullscreen();
    EXPECT_FALSE(player->isFill());
    EXPECT_EQ(player->vlcPlayer()->scaleFactor(), 0.0f);

    // A new size while filling is filled again.
    player->toggleFullscreen();
    // The turned window swaps the deciding side: 844/1920 = 0.4396 now beats 390/1080 = 0.3611,
    // giving about 1.319. The earlier 2.344 is far outside the tolerance, so the wait cannot end
    // on the old factor.
    window.widget()->resize(844, 390);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(player->vlcPlayer()->scaleFactor() - float(844.0 / 1920.0 * 3)) < 0.001f; }, kWait));
    // The device scale is static state that outlives this fixture, so it is not left at 3 for the
    // tests that follow.
    ui::Device::setScale(0);
}

// ---- placement ----

TEST_F(VLCVideoPlayerPictureTest, PlaybackViewKeepsClearOfRoundedCornersOnAPhoneWithFit)
{
    struct Case {
        const char* name;
        ui::Device::Idiom idiom;
        QSize size;
        QMarginsF insets;
        bool fill;
        QRect expected;
    };
    // The margins are left, top, right, bottom. On a phone with fit, 47 comes off both ends of the
    // long side, which keeps the picture centred: 844 - 2 x 47 = 750. Taking each end's own inset
    // would give 763 in portrait and 753 in landscape. The short side keeps its full 390, even
    // with a bottom inset of 21 in landscape. With no bottom inset, with fill or on a pad, the
    // view takes everything.
    const Case cases[] = {
        {"phone portrait", ui::Device::Idiom::Phone, {390, 844}, {0, 47, 0, 34}, false, {0, 47, 390, 750}},
        {"phone landscape", ui::Device::Idiom::Phone, {844, 390}, {47, 0, 44, 21}, false, {47, 0, 750, 390}},
        {"phone without a bottom inset", ui::Device::Idiom::Phone, {390, 844}, {0, 20, 0, 0}, false, {0, 0, 390, 844}},
        {"phone with fill", ui::Device::Idiom::Phone, {390, 844}, {0, 47, 0, 34}, true, {0, 0, 390, 844}},
        {"pad", ui::Device::Idiom::Pad, {1024, 768}, {0, 24, 0, 20}, false, {0, 0, 1024, 768}},
    };
    // One player goes through all the rows, so each row sets the idiom, the insets, the fill state
    // and the size before it checks.
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
    ASSERT_TRUE(present(player));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Device::setUserInterfaceIdiom(c.idiom);
        ui::Device::setSafeAreaInsets(c.insets);
        // The call flips the state, so it is made only when the player's state differs from the
        // row's.
        if (player->isFill() != c.fill)
            player->toggleFullscreen();
        window.widget()->resize(c.size);
        // Resizing a window to the size it already has sends no resize event, and consecutive rows
        // can share a size. The explicit call makes the new idiom and insets count in every row.
        player->layoutPlaybackView();
        EXPECT_EQ(player->playbackView()->geometry(), c.expected);
    }
    // The insets are static as well, and would otherwise move the playback view in later tests.
    ui::Device::setSafeAreaInsets({});
}

// ---- external window ----

TEST_F(VLCVideoPlayerPictureTest, ExternalWindowTakesThePictureAndGivesItBack)
{
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
    ASSERT_TRUE(present(player));
    QWidget* screenView = player->view();
    ASSERT_EQ(player->playbackView()->parentWidget(), screenView);

    // One screen: nothing to attach to.
    if (QGuiApplication::screens().size() < 2) {
        // Checked only with a single screen, because with more of them the outcome depends on the
        // machine and on the second-screen setting.
        player->updateExternalScreen();
        EXPECT_FALSE(player->secondWindow());
    }

    // Naming the screen directly skips the choice of a monitor, so the move of the picture can be
    // tested on a machine with one screen.
    player->attachExternalScreen(QGuiApplication::primaryScreen());
    ui::Window* second = player->secondWindow();
    ASSERT_TRUE(second);
    QWidget* externalRoot = second->rootViewController()->view();
    // The view itself moves to the other window together with the activity indicator, while the
    // placeholder takes its place in the main one.
    EXPECT_EQ(player->playbackView()->parentWidget(), externalRoot);
    EXPECT_EQ(player->playbackView()->geometry(), externalRoot->rect());
    EXPECT_TRUE(second->widget()->isWindow()); // a window of its own, not an overlay
    EXPECT_TRUE(player->airPlayViewHolder()->isVisible());
    EXPECT_EQ(player->activityIndicator()->parentWidget(), externalRoot);

    // Attaching again changes nothing.
    player->attachExternalScreen(QGuiApplication::primaryScreen());
    // The same pointer means that the window was kept and not built anew.
    EXPECT_EQ(player->secondWindow(), second);

    // The hide timer does not run while the picture is outside.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer() && player->vlcPlayer()->isPlaying(); }, kWait));
    // Playback is running at this point, and the same check finds the timer active after
    // detaching, so it is the external window that holds the timer off.
    player->scheduleHUDHide();
    EXPECT_FALSE(player->hideHudTimer() && player->hideHudTimer()->isActive());
    // Nor does the placement touch the view there.
    player->layoutPlaybackView();
    EXPECT_EQ(player->playbackView()->parentWidget(), externalRoot);

    player->detachExternalScreen();
    EXPECT_FALSE(player->secondWindow());
    EXPECT_EQ(player->playbackView()->parentWidget(), screenView);
    // The order of a widget's children is their stacking order, lowest first. A widget given a new
    // parent lands at the end, above its siblings, so the returning view has to be lowered or it
    // would cover the controls.
    const QList<QWidget*> subviews = screenView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(subviews.isEmpty());
    EXPECT_EQ(subviews.first(), player->playbackView()) << "the lowest subview";
    EXPECT_EQ(player->playbackView()->geometry(), screenView->rect());
    EXPECT_EQ(player->activityIndicator()->parentWidget(), screenView);
    EXPECT_FALSE(player->airPlayViewHolder()->isVisible());
    // Nothing in the test schedules the hiding again after the detach: giving the picture back
    // must restart the timer by itself.
    EXPECT_TRUE(player->hideHudTimer() && player->hideHudTimer()->isActive());
}

// A second monitor takes the picture only when the user turned on "Use a
// second screen for playback", and then it is the first screen that is not
// the main window's. Two screens need the offscreen platform's screen file,
// read when the application starts: the cases run in a child process.
const char kTwoScreens[] = R"({"screens": [
    {"name": "main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1},
    {"name": "tv", "x": 1280, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "dpr": 1}]})";

TEST(VLCVideoPlayerSecondScreen, UsedOnlyWhenTurnedOnAndNeverTheMainWindows)
{
    // The DISABLED_ prefix keeps the real test out of an ordinary run, where the number of screens
    // is not under control. The child process is asked for it by name.
    const testsupport::ChildRun child = testsupport::runWithScreens(
        kTwoScreens, QStringLiteral("VLCVideoPlayerPictureTest.DISABLED_TwoScreens"), 120000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // A zero exit code is not enough, since a filter that matches no test also ends with success.
    // The summary line proves that one test really ran.
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST_F(VLCVideoPlayerPictureTest, DISABLED_TwoScreens)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* first = QGuiApplication::screens().at(0);
    QScreen* second = QGuiApplication::screens().at(1);
    // Starts from freshly loaded settings, and the assertion after it makes sure that the first
    // half really runs with the setting off.
    KDGeneralSettings::resetShared();
    ASSERT_FALSE(KDGeneralSettings::shared().useSecondScreen());

    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
    ASSERT_TRUE(present(player));
    player->updateExternalScreen();
    EXPECT_FALSE(player->secondWindow()) << "the second monitor is left alone with the setting off";
    EXPECT_EQ(player->playbackView()->parentWidget(), player->view());

    KDGeneralSettings::shared().setUseSecondScreen(true);
    // Changing the setting is followed by an explicit update, which looks at the setting and the
    // screens again and attaches the window.
    player->updateExternalScreen();
    ASSERT_TRUE(player->secondWindow());
    EXPECT_EQ(player->secondWindow()->widget()->screen(), second);
    EXPECT_EQ(player->secondWindow()->widget()->geometry(), second->geometry());
    // The window is given up first, so that the next update has to choose a monitor afresh with
    // the main window in its new place.
    player->detachExternalScreen();

    // With the main window on the second listed monitor, the first is the other one.
    window.widget()->setScreen(second);
    // Assigning a screen does not move a window between monitors of one virtual desktop, so the
    // position has to be set as well.
    window.widget()->move(second->geometry().topLeft());
    player->updateExternalScreen();
    ASSERT_TRUE(player->secondWindow());
    EXPECT_EQ(player->secondWindow()->widget()->screen(), first) << "never the main window's monitor";
    player->detachExternalScreen();
    window.widget()->setScreen(first);
    window.widget()->move(first->geometry().topLeft());
    KDGeneralSettings::resetShared();
}

// Replaces the offscreen platform's screens, as plugging, unplugging or
// rearranging monitors would; screens are matched by name.
void setScreens(const QJsonObject& configuration)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    ASSERT_TRUE(native);
    using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    // The platform plugin hands out its function by name as an untyped pointer, so the signature
    // above has to match the plugin's own. A fatal assertion here leaves only this helper, and the
    // callers notice a failed change through the waits that follow it.
    auto set = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
    ASSERT_TRUE(set) << "the offscreen platform takes a new configuration";
    set(configuration, native);
}

QJsonObject screensWith(const QList<QJsonObject>& screens)
{
    QJsonArray list;
    for (const QJsonObject& screen : screens)
        list.append(screen);
    // Starts from the configuration used at startup and replaces only its list of screens.
    QJsonObject all = QJsonDocument::fromJson(kTwoScreens).object();
    all[QStringLiteral("screens")] = list;
    return all;
}

// Copies a screen of the startup configuration with its size, density and name, and changes only
// the position. Keeping the name is what lets the platform treat it as the same monitor. An
// unknown name gives an empty object.
QJsonObject screenNamed(const char* name, int x, int y)
{
    for (const QJsonValue& screen : QJsonDocument::fromJson(kTwoScreens).object()[QStringLiteral("screens")].toArray())
        if (screen[QStringLiteral("name")].toString() == QLatin1String(name)) {
            QJsonObject moved = screen.toObject();
            moved[QStringLiteral("x")] = x;
            moved[QStringLiteral("y")] = y;
            return moved;
        }
    return {};
}

// Looks the screen up anew each time, because the QScreen of an unplugged monitor is destroyed and
// an earlier pointer to it must not be used again.
QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// Any other window shows on another monitor, inside it: nothing covers the
// main window.
void expectTheMainWindowUncovered(QWidget* mainWindow)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The application's list of top-level widgets also holds hidden ones, which cannot cover
        // anything.
        if (top == mainWindow || !top->isVisible())
            continue;
        const QRect frame = top->frameGeometry();
        EXPECT_NE(top->screen(), mainWindow->screen())
            << top->metaObject()->className() << " on the main window's monitor at " << frame.x() << "," << frame.y();
        // The screen comparison alone does not settle this: a window across a seam belongs to one
        // screen but still shows on the other.
        EXPECT_FALSE(frame.intersects(mainWindow->frameGeometry()))
            << top->metaObject()->className() << " over the main window at " << frame.x() << "," << frame.y();
        EXPECT_TRUE(top->screen()->geometry().contains(frame))
            << top->metaObject()->className() << " reaches out of its monitor at " << frame.x() << "," << frame.y();
    }
}

TEST(VLCVideoPlayerSecondScreen, TheMainWindowKeepsTheControlsAndTheKeyboard)
{
    const testsupport::ChildRun child = testsupport::runWithScreens(
        kTwoScreens, QStringLiteral("VLCVideoPlayerPictureTest.DISABLED_MainWindowKeepsTheControlsAndTheKeyboard"),
        120000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST_F(VLCVideoPlayerPictureTest, DISABLED_MainWindowKeepsTheControlsAndTheKeyboard)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    KDGeneralSettings::resetShared();
    // Turned on before the player is presented, so that presenting it is what brings up the second
    // window; no update is called here.
    KDGeneralSettings::shared().setUseSecondScreen(true);
    // The main window must be active beforehand, or the later check that it keeps the keyboard
    // would say nothing.
    window.widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));

    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(player->secondWindow());
    QWidget* external = player->secondWindow()->widget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(external));
    // Once the second window is exposed, pending events are handled too, so that a change of
    // activation caused by showing it would already be visible.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), window.widget()) << "the main window keeps the keyboard";
    EXPECT_TRUE(player->view()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == player->view());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer() && player->vlcPlayer()->isPlaying(); }, kWait));

    // The controls show over the placeholder and take the pointer.
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(ui::Animation::opacity(player->HUDView()), 1.0);
    EXPECT_EQ(ui::Animation::opacity(player->topView()), 1.0);
    EXPECT_TRUE(player->airPlayViewHolder()->isVisible());
    QWidget* root = player->view();
    for (QWidget* control : QList<QWidget*>{player->closeButton(), player->playOrPauseButton(),
                                            player->positionSlider(), player->audioSettingsButton()}) {
        // Asks which child lies topmost at the centre of the control. A widget stacked above would
        // be found instead, while a part of the control itself is accepted.
        const QPoint at = control->mapTo(root, control->rect().center());
        QWidget* hit = root->childAt(at);
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
            << control->metaObject()->className() << " is covered by "
            << (hit ? hit->metaObject()->className() : "nothing");
    }
    // Children are listed from the lowest to the highest, so a smaller index means lying
    // underneath.
    const QObjectList children = root->children();
    EXPECT_LT(children.indexOf(player->airPlayViewHolder()), children.indexOf(player->topView()))
        << "the times and the title show above the placeholder";
    EXPECT_LT(children.indexOf(player->airPlayViewHolder()), children.indexOf(player->HUDView()));
    EXPECT_FALSE(player->airPlayWarningLabel()->text().contains(QStringLiteral("lock")))
        << "no phone advice on the desktop";

    const QPoint playPause = player->playOrPauseButton()->mapTo(window.widget(),
                                                                 player->playOrPauseButton()->rect().center());
    // The click goes to the native window at a mapped position, not straight to the button, so it
    // takes the path of a real click and would hit whatever covers the button.
    QTest::mouseClick(window.widget()->windowHandle(), Qt::LeftButton, {}, playPause);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return player->vlcPlayer()->state() == vlc::MediaPlayerState::Paused; }, kWait))
        << "pause from the main window";
    player->detachExternalScreen();
    KDGeneralSettings::resetShared();
}

// Unplugging the monitor while another application has the keyboard, and
// plugging it in again: the picture comes back to the main window and goes
// out to the monitor again, never over the main window, and not at all while
// the main window reaches into that monitor.
TEST(VLCVideoPlayerSecondScreen, ReplugNeverCoversTheMainWindow)
{
    const testsupport::ChildRun child = testsupport::runWithScreens(
        kTwoScreens, QStringLiteral("VLCVideoPlayerPictureTest.DISABLED_Replug"), 120000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST_F(VLCVideoPlayerPictureTest, DISABLED_Replug)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    KDGeneralSettings::resetShared();
    KDGeneralSettings::shared().setUseSecondScreen(true);
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4(10)));
    ASSERT_TRUE(present(player));
    ASSERT_TRUE(player->secondWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer() && player->vlcPlayer()->isPlaying(); }, kWait));

    // The user works in another application.
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationInactive, true);
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationInactive);

    setScreens(screensWith({screenNamed("main", 0, 0)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::screens().size() == 1; }, 5000));
    // Widgets given to deleteLater are destroyed here at once. Handling events normally need not
    // do that in the middle of a test, and a leftover window would then show up among the
    // top-level widgets checked below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(player->secondWindow()) << "the picture comes back when its monitor goes";
    EXPECT_EQ(player->playbackView()->parentWidget(), player->view());
    expectTheMainWindowUncovered(window.widget());

    setScreens(screensWith({screenNamed("main", 0, 0), screenNamed("tv", 1280, 0)}));
    // Nothing here asks the player to update: it has to notice the new monitor by itself, so the
    // wait is for its window and not for the number of screens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->secondWindow() != nullptr; }, 5000));
    QScreen* tv = screenNamed(QStringLiteral("tv"));
    ASSERT_TRUE(tv);
    QWidget* external = player->secondWindow()->widget();
    EXPECT_EQ(external->screen(), tv);
    EXPECT_EQ(external->geometry(), tv->geometry());
    expectTheMainWindowUncovered(window.widget());

    // The monitor is arranged below the main one after it appeared: the
    // window goes along.
    setScreens(screensWith({screenNamed("main", 0, 0), screenNamed("tv", 0, 800)}));
    // The main monitor is 800 high, so (0, 800) lies directly below it. The name is unchanged, so
    // tv is still the same screen and only its geometry moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tv->geometry().topLeft() == QPoint(0, 800); }, 5000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(player->secondWindow());
    EXPECT_EQ(player->secondWindow()->widget()->geometry(), tv->geometry());
    expectTheMainWindowUncovered(window.widget());

    // While the monitor is away, the window manager leaves the main window
    // across the seam: plugged in again, that monitor holds part of the main
    // window and is not used.
    setScreens(screensWith({screenNamed("main", 0, 0)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::screens().size() == 1; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(player->secondWindow());
    const QRect placed = window.widget()->geometry();
    // The window spans 400 to 1424 across, and the main monitor ends at 1280, so 144 columns will
    // lie on the other monitor once it is back.
    window.widget()->setGeometry(400, 100, 1024, 600);
    setScreens(screensWith({screenNamed("main", 0, 0), screenNamed("tv", 1280, 0)}));
    // No window is expected this time, so the wait is for the screen itself. The events handled
    // next give the player its chance to react before its absence is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::screens().size() == 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(player->secondWindow()) << "a second-screen window on the monitor the main window reaches into";
    EXPECT_EQ(player->playbackView()->parentWidget(), player->view());
    expectTheMainWindowUncovered(window.widget());
    window.widget()->setGeometry(placed);

    player->detachExternalScreen();
    KDGeneralSettings::resetShared();
}

// ---- orientation and status bar ----

TEST_F(VLCVideoPlayerPictureTest, OrientationsFollowTheSettingAndTheBarsFollowTheControls)
{
    // The masks combine four bits. Stored 0 allows all of them, 1 a single one and 2 the pair 4 |
    // 8, while 7 gives the same full mask as 0.
    const struct {
        int stored;
        int mask;
    } cases[] = {{0, 1 | 2 | 4 | 8}, {1, 1}, {2, 4 | 8}, {7, 1 | 2 | 4 | 8}};
    // The orientations are asked for before the player is presented, so the answer must come from
    // the setting alone and follow each change at once.
    KDVLCVideoPlayer* player = makePlayer(ScriptedURL::withFile(fixtures::mp4()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        KDVLCVideoPlayerSettings::setOrientation(c.stored);
        EXPECT_EQ(player->supportedInterfaceOrientations(), c.mask);
    }
    ASSERT_TRUE(present(player));
    EXPECT_EQ(player->preferredStatusBarStyle(), 1);
    player->setHUDVisibility(true, false);
    // The status bar and the home indicator give the same answer in both states: shown with the
    // controls and hidden with them.
    EXPECT_FALSE(player->prefersStatusBarHidden());
    EXPECT_FALSE(player->prefersHomeIndicatorAutoHidden());
    player->setHUDVisibility(false, false);
    EXPECT_TRUE(player->prefersStatusBarHidden());
    EXPECT_TRUE(player->prefersHomeIndicatorAutoHidden());
    EXPECT_EQ(player->airPlayWarningLabel()->text(), QString())
        << "a locked desktop keeps its second monitor playing: no advice about locking";
}

} // namespace
