// The music screens: the template's texts ("n / count", "Not Playing",
// artist and album lines), time labels and the slider (nothing follows
// playback while it is held, one seek on release), repeat images and the
// shuffle state, the side shared by every screen opened later, tag updates
// redrawing every row of that very record; the queue cells' texts and drag
// colours; the cover view's picture and spinner and the blurred background
// deferred while the application is not active; and the device screen on the
// real device queue: attaching pushes its state, it lets go while the
// application is not active and catches up on return, and every control acts
// on the queue; a swipe deletes a row, the playlists popover stays centred as
// the window resizes, and the volume slider and output button drive the audio
// session. Screenshots of the device screen at pad and phone sizes, cover
// and list sides, are saved beside the test binary.
#include "MusicQueueSupport.h"

#include "model/KDScreen.h"
#include "settings/KDGeneralSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaModule.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerPlaylistsViewController.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUI.h"
#include "player/music/MusicPlayer2Views.h"
#include "support/ScreensChild.h"
#include "support/Gestures.h"
#include "support/MediaFixtures.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

using namespace musictest;
using State = KDMusicPlayerStreamer::State;

namespace {

// Forces the state through Qt's platform interface even if Qt already holds that state, then
// flushes the queue and runs the event loop. The tests check the screen on the very next line, so
// the change has to be delivered in full before this returns.
void setApplicationState(Qt::ApplicationState state)
{
    QWindowSystemInterface::handleApplicationStateChanged(state, true);
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

// A template that records the hooks the user's actions call.
class RecordingTemplate : public KDMusicPlayerUITemplate {
public:
    // The overrides do not call the base class, so an action only leaves its arguments here and
    // the screen's own list stays as it was. That lets a test go on using the same row numbers
    // after a recorded delete or move.
    void onPlayMediaItemAtIndex(int index) override { played << index; }
    void onSeek(float percent) override { seeks << percent; }
    void onDeleteMediaItemAtIndex(int index) override { deleted << index; }
    void onMoveMediaItemAtIndex(int from, int to) override { moved << qMakePair(from, to); }
    QList<int> played;
    QList<float> seeks;
    QList<int> deleted;
    QList<QPair<int, int>> moved;
};

// Each test gets the same start: pad idiom, screen type 0, cover side, fresh settings and cache,
// and a shown window of 1024 by 768 with an empty root controller. These are mostly process-wide
// statics, so a static that a new test changes has to be put back in TearDown as well.
class MusicScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home is made before the shared settings and cache are reset, and TearDown drops it
        // last, so whatever those objects do while being set up or torn down happens while this
        // home exists.
        home = std::make_unique<testsupport::TestHome>();
        setApplicationState(Qt::ApplicationActive);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDScreen::setType(0);
        KDMusicPlayerUITemplate::setListShown(false);
        KDMusicPlayerSettings::resetShared();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayerCache::shared();
        // The queue gets scripted streamers in place of a media engine, so the state, duration and
        // progress a screen sees are the ones the test sets. It must be installed before the first
        // item is played.
        KDMusicPlayer::setStreamerFactory([](const KDMediaInfoPtr& item, qint64 startTime, bool native) {
            return new ScriptedStreamer(item, startTime, native);
        });
        root = new ui::ViewController;
        window = std::make_unique<ui::Window>();
        window->setRootViewController(root);
        ui::Application::setKeyWindow(window.get());
        window->widget()->resize(1024, 768);
        window->widget()->show();
    }
    void TearDown() override
    {
        // A test that ended early on a failed ASSERT may still have a screen presented. It is
        // dismissed while the window and the queue still exist.
        if (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
        // Objects released with deleteLater() are destroyed here rather than whenever an event
        // loop next runs. Otherwise a dismissed screen still waiting for deletion could outlive
        // the window and the queue it refers to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        window.reset();
        // The queue goes while the scripted factory is still set, so nothing done during its reset
        // can reach the default engine. The factory is cleared only after that.
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        KDMusicPlayerUITemplate::setListShown(false);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDScreen::reset();
        KDGeneralSettings::resetShared();
        // Puts back the active state for the next test, even when this one stopped halfway through
        // its inactive part, as TearDown also runs after a failed ASSERT.
        setApplicationState(Qt::ApplicationActive);
        home.reset();
    }

    // Creates the screen, presents it from the root and runs the event loop once so that pending
    // layout and show events are handled. The caller does not own the result, and must not use it
    // once the screen is dismissed and deferred deletions have run.
    template <typename T>
    T* present()
    {
        auto* screen = new T;
        EXPECT_TRUE(root->presentViewController(screen));
        QCoreApplication::processEvents();
        return screen;
    }
    static void screenshot(QWidget* widget, const QString& name)
    {
        // The folder is created on demand beside the test binary. The widget is rendered by
        // grab(), so the picture does not depend on what covers the window, and a failed save
        // fails the test.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(widget->grab().toImage().save(folder + QLatin1Char('/') + name));
    }
    static KDMusicPlayer& queue() { return KDMusicPlayer::shared(); }
    // The cast is unchecked and holds only while the fixture's factory is installed. With the
    // default engine in use, go through queue().streamer() instead. The result is null while the
    // queue is stopped.
    static ScriptedStreamer* streamer() { return static_cast<ScriptedStreamer*>(queue().streamer()); }
    static MusicPlayer2TableCell* cell(KDMusicPlayerUITemplate* screen, int row)
    {
        // A pending layout is finished first, so that cells reflect the latest reload or scroll.
        // The result is null when the table has no cell for the row, and a cell is best fetched
        // again after a change instead of being kept.
        screen->tableView()->layoutIfNeeded();
        return qobject_cast<MusicPlayer2TableCell*>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }

    std::unique_ptr<testsupport::TestHome> home;
    std::unique_ptr<ui::Window> window;
    // A plain pointer that is never deleted here. It is used only up to the point where TearDown
    // resets the window.
    ui::ViewController* root = nullptr;
};

// Two screens side by side: the first covers x from 0 to 1279 and the second starts at 1280. The
// same text starts the child process and later serves to unplug and replug the second screen, so
// both describe one layout.
const char kTwoScreens[] = R"({"screens": [
    {"name": "main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1},
    {"name": "tv", "x": 1280, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "dpr": 1}]})";

// Replaces the offscreen platform's screens, as plugging or unplugging a
// display would.
void setScreens(const QJsonObject& configuration)
{
    // The ASSERTs in this helper leave only the helper, not the calling test. The caller notices a
    // failure when its own wait for the screen change runs out.
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    ASSERT_TRUE(native);
    using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    // The platform plugin hands the function out by name as an untyped pointer, so the compiler
    // cannot check the signature written above. It has to match the plugin's own.
    auto set = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
    ASSERT_TRUE(set) << "the offscreen platform takes a new configuration";
    set(configuration, native);
}

QImage solid(QSize size, Qt::GlobalColor colour)
{
    // This format has no alpha channel, so a pixel read back compares equal to the plain colour it
    // was filled with.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

// The number shown is the index plus one, held between 0 and the count: -1 of 3 gives "0 / 3", 5
// of 3 gives "3 / 3", and index 0 of an empty queue gives "0 / 0". An index outside the queue
// shows "Not Playing" with dashes for artist and album.
TEST_F(MusicScreenTest, TrackTextsAndPositionInTheQueue)
{
    auto* screen = present<RecordingTemplate>();
    QList<KDMediaInfoPtr> list = records(3);
    list[1]->setArtist(QStringLiteral("Artist"));
    list[1]->setAlbum(QStringLiteral("Album"));
    list[2]->setAlbum(QString(u""_qs));
    struct Case {
        int count;
        qint64 current;
        const char* number;
        const char* name;
        const char* artistAlbum;
    };
    for (const Case c : {Case{3, -1, "0 / 3", "Not Playing", "--- - ---"}, Case{3, 5, "3 / 3", "Not Playing", "--- - ---"},
                         Case{3, 0, "1 / 3", "t0", "--- - ---"}, Case{3, 1, "2 / 3", "t1", "Artist - Album"},
                         Case{3, 2, "3 / 3", "t2", "---  - "}, Case{0, 0, "0 / 0", "Not Playing", "--- - ---"}}) {
        SCOPED_TRACE(c.current);
        // The items go in before the index, since the index is judged against the list held at
        // that moment. A count of 0 makes mid() return an empty list.
        screen->setMediaItems(list.mid(0, c.count), false);
        screen->setCurrentItem(c.current, false);
        EXPECT_EQ(screen->songNumberLabel()->text(), QLatin1String(c.number));
        EXPECT_EQ(screen->nameLabel()->text(), QLatin1String(c.name));
        if (c.current == 2 && c.count == 3)
            EXPECT_EQ(screen->artistAlbumLabel()->text(), QStringLiteral("--- - ")) << "an empty album stays empty";
        else
            EXPECT_EQ(screen->artistAlbumLabel()->text(), QLatin1String(c.artistAlbum));
    }

    // A long title and a large index neither crash nor mislabel.
    list[0]->setTitle(QString(2000, u'x'));
    screen->setMediaItems(list, false);
    screen->setCurrentItem(0, false);
    EXPECT_EQ(screen->nameLabel()->text().size(), 2000);
    // Two to the power of 40 has only zeros in its low 32 bits. Cut down to a 32-bit int it would
    // become index 0 and show the first track, so this checks that the index stays wide until it
    // is compared with the count.
    screen->setCurrentItem(qint64(1) << 40, false);
    EXPECT_EQ(screen->nameLabel()->text(), QStringLiteral("Not Playing"));
    EXPECT_EQ(screen->songNumberLabel()->text(), QStringLiteral("3 / 3"));
}

// First the plain mapping from position and duration to texts and slider, then one complete drag.
// The slider works in percent, while the updates come in seconds.
TEST_F(MusicScreenTest, SliderAndTimeLabelsFollowPlaybackExceptWhileHeld)
{
    auto* screen = present<RecordingTemplate>();
    screen->view()->resize(1024, 768);
    struct Case {
        qint64 t, d;
        const char* time;
        const char* played;
        const char* remaining;
        bool enabled;
        float value;
    };
    // The slider takes whole percents, so 1 of 3 seconds gives 33. A position past the end, 130 of
    // 120, is held at 100 and the remaining time at zero, though the played time still reads 2:10.
    // A duration of zero or less disables the slider and leaves it at 0.
    for (const Case c : {Case{65, 0, "1:05/0:00", "1:05", "-0:00", false, 0},
                         Case{30, 120, "0:30/2:00", "0:30", "-1:30", true, 25},
                         Case{130, 120, "2:10/2:00", "2:10", "-0:00", true, 100},
                         Case{1, 3, "0:01/0:03", "0:01", "-0:02", true, 33},
                         Case{10, -5, "0:10/0:00", "0:10", "-0:00", false, 0}}) {
        SCOPED_TRACE(c.time);
        screen->updateTimeSlider(c.t, c.d);
        EXPECT_EQ(screen->timeLabel()->text(), QLatin1String(c.time));
        EXPECT_EQ(screen->playedTimeLabel()->text(), QLatin1String(c.played));
        EXPECT_EQ(screen->remainingTimeLabel()->text(), QLatin1String(c.remaining));
        EXPECT_EQ(screen->timeSlider()->isEnabled(), c.enabled);
        EXPECT_FLOAT_EQ(screen->timeSlider()->value(), c.value);
    }

    // Held: playback reports move neither the slider nor the labels; the
    // release seeks once, at the slider's percentage.
    screen->updateTimeSlider(30, 120);
    MusicPlayer2Slider* slider = screen->timeSlider();
    // The press has to land on the thumb, which the update to 30 of 120 seconds has just put at 25
    // percent, so the thumb's place is read only after that update.
    const QPoint thumb = slider->thumbRect().center().toPoint();
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    EXPECT_TRUE(screen->sliderEditInProgress());
    const QPoint to(int(slider->trackRect().left() + slider->trackRect().width() * 0.75), thumb.y());
    QTest::mouseMove(slider, to);
    // The exact value depends on the thumb's geometry, so only a lower bound is checked here. The
    // value itself is kept, and both the frozen slider and the final seek are compared with it.
    const float held = slider->value();
    EXPECT_GT(held, 50);
    const QString shown = screen->timeLabel()->text();
    EXPECT_NE(shown, QStringLiteral("0:30/2:00")) << "dragging shows the position under the thumb";
    // Two reports arrive during the drag, as they would from a playing track. Neither may reach
    // the slider or the label, or the thumb would jump away from under the pointer.
    screen->updateTimeSlider(31, 120);
    screen->updateTimeSlider(32, 120);
    EXPECT_FLOAT_EQ(slider->value(), held);
    EXPECT_EQ(screen->timeLabel()->text(), shown);
    EXPECT_TRUE(screen->seeks.isEmpty());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
    EXPECT_FALSE(screen->sliderEditInProgress());
    ASSERT_EQ(screen->seeks.size(), 1);
    EXPECT_FLOAT_EQ(screen->seeks.first(), held);
    // After the release, reports count again: 90 of 120 seconds moves the slider to 75.
    screen->updateTimeSlider(90, 120);
    EXPECT_FLOAT_EQ(slider->value(), 75);
}

TEST_F(MusicScreenTest, QueueCellsListAndTagUpdatesRedrawEveryRowOfThatRecord)
{
    struct Case {
        int seconds;
        const char* text;
    };
    // A negative length counts as unknown. The hour field appears only above 3600 seconds: exactly
    // one hour still reads "60:00", and one second more reads "1:00:01".
    for (const Case c : {Case{-1, "--:--"}, Case{0, "0:00"}, Case{59, "0:59"}, Case{3600, "60:00"},
                         Case{3601, "1:00:01"}, Case{36000, "10:00:00"}})
        EXPECT_EQ(MusicPlayer2TableCell::durationText(c.seconds), QLatin1String(c.text)) << c.seconds;
    // In a cell a missing artist or album drops out together with the separator, unlike the line
    // on the cover side, which fills the gap with "---".
    EXPECT_EQ(MusicPlayer2TableCell::artistAlbumText(QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("A - B"));
    EXPECT_EQ(MusicPlayer2TableCell::artistAlbumText(QString(), QStringLiteral("B")), QStringLiteral("B"));
    EXPECT_EQ(MusicPlayer2TableCell::artistAlbumText(QStringLiteral("A"), QString()), QStringLiteral("A"));
    EXPECT_EQ(MusicPlayer2TableCell::artistAlbumText(QString(), QString()), QString(u""_qs));

    // A cell without a table is enough here, because the drag colours depend only on the state
    // passed in. Lifted, the texts turn dark; dropped, they return to white and near white.
    MusicPlayer2TableCell drag;
    drag.setIndex(1, QStringLiteral("n"), QStringLiteral("a"), QString(), 5);
    drag.dragStateDidChange(true);
    EXPECT_EQ(drag.nameLabel()->textColor(), QColor(Qt::black));
    EXPECT_EQ(drag.artistAlbumLabel()->textColor(), QColor::fromRgbF(0.1, 0.1, 0.1));
    drag.dragStateDidChange(false);
    EXPECT_EQ(drag.indexLabel()->textColor(), QColor(Qt::white));
    EXPECT_EQ(drag.artistAlbumLabel()->textColor(), QColor::fromRgbF(0.9, 0.9, 0.9));

    auto* screen = present<RecordingTemplate>();
    screen->showSongsList();
    QList<KDMediaInfoPtr> list = records(3);
    list << list[0]; // the same record twice
    list[1]->setDuration(3601);
    // Four rows, of which the first and the last hold the same record. Row numbers start at 0 in
    // calls and at 1 in the cells, so row 1 is labelled "2.".
    screen->setMediaItems(list, false);
    screen->setCurrentItem(1, false);
    ASSERT_TRUE(cell(screen, 1));
    EXPECT_EQ(cell(screen, 1)->indexLabel()->text(), QStringLiteral("2."));
    EXPECT_EQ(cell(screen, 1)->durationLabel()->text(), QStringLiteral("1:00:01"));
    EXPECT_TRUE(cell(screen, 1)->isActive());
    EXPECT_FALSE(cell(screen, 0)->isActive());
    EXPECT_TRUE(cell(screen, 0)->accessoryView()) << "the move handle";

    // New tags of the record shown twice: both rows; the current row is not it.
    list[0]->setTitle(QStringLiteral("Renamed"));
    list[0]->setArtist(QStringLiteral("Who"));
    // The notification carries the record's address, and rows are matched by it: rows 0 and 3 hold
    // this very object and both change. The checks follow without running the event loop, so the
    // redraw has to happen inside the post itself.
    foundation::NotificationCenter::defaultCenter().postNotification(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), list[0].get());
    EXPECT_EQ(cell(screen, 0)->nameLabel()->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(cell(screen, 3)->nameLabel()->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(cell(screen, 3)->artistAlbumLabel()->text(), QStringLiteral("Who"));
    EXPECT_EQ(cell(screen, 1)->nameLabel()->text(), QStringLiteral("t1"));
    EXPECT_EQ(screen->nameLabel()->text(), QStringLiteral("t1"));
    // Of the current record: the track texts too. Of a record not queued: nothing.
    list[1]->setTitle(QStringLiteral("Now"));
    foundation::NotificationCenter::defaultCenter().postNotification(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), list[1].get());
    EXPECT_EQ(screen->nameLabel()->text(), QStringLiteral("Now"));
    auto stranger = records(1).first();
    foundation::NotificationCenter::defaultCenter().postNotification(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), stranger.get());
    EXPECT_EQ(screen->nameLabel()->text(), QStringLiteral("Now"));

    // A tap plays its row; Delete removes the selected one.
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 2});
    EXPECT_EQ(screen->played, QList<int>{2});
    // The list has rows 0 to 3, so row 9 must be dropped before the hook is called and the record
    // of played rows stays at one entry.
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 9});
    EXPECT_EQ(screen->played, QList<int>{2}) << "a row beyond the list does nothing";
    screen->tableView()->selectRowAtIndexPath(ui::IndexPath{0, 3}, false);
    // The key goes to the table and acts on its selection. The template only records the deletion,
    // so the list keeps its four rows for the steps that follow.
    QTest::keyClick(screen->tableView(), Qt::Key_Delete);
    EXPECT_EQ(screen->deleted, QList<int>{3});
    screen->moveRow(0, 2);
    // Moving a row onto itself is not reported, which is why only the pair 0 and 2 is expected.
    screen->moveRow(1, 1);
    EXPECT_EQ(screen->moved, (QList<QPair<int, int>>{qMakePair(0, 2)}));
    // Dragged by its handle: lifted (dark texts) and dropped on another row.
    screen->view()->resize(1024, 768);
    // Laying out by hand gives the rows their final places now. The drag below is aimed at the
    // middle of another row, so it needs real geometry.
    screen->viewDidLayoutSubviews();
    MusicPlayer2TableCell* lifted = cell(screen, 1);
    MusicPlayer2TableCell* target = cell(screen, 3);
    ASSERT_TRUE(lifted && target && lifted->accessoryView());
    QWidget* handle = lifted->accessoryView();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(lifted->nameLabel()->textColor(), QColor(Qt::black));
    // The release goes to the handle, which received the press, with the centre of the target row
    // expressed in the handle's coordinates. The point lies outside the handle, and the row to
    // drop on follows from that position: row 1 goes to row 3.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(target->mapToGlobal(target->rect().center())));
    EXPECT_EQ(lifted->nameLabel()->textColor(), QColor(Qt::white));
    EXPECT_EQ(screen->moved, (QList<QPair<int, int>>{qMakePair(0, 2), qMakePair(1, 3)}));

    // Without rearrangement: no handle, no delete, no move; a tap still plays.
    screen->hideRearrangementButtons();
    EXPECT_FALSE(cell(screen, 0)->accessoryView());
    // Three ways to change the list are tried in turn: the Delete key, a swipe and a direct move.
    // The earlier results, one deletion and two moves, must stay as they are, while the tap at the
    // end is still recorded.
    screen->tableView()->selectRowAtIndexPath(ui::IndexPath{0, 2}, false);
    QTest::keyClick(screen->tableView(), Qt::Key_Delete);
    screen->showSongsList();
    testsupport::swipeLeft(cell(screen, 1));
    screen->moveRow(2, 0);
    EXPECT_EQ(screen->deleted, QList<int>{3});
    EXPECT_EQ(screen->moved.size(), 2);
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 0});
    EXPECT_EQ(screen->played, (QList<int>{2, 0}));
}

TEST_F(MusicScreenTest, TheSideShownIsSharedByScreensOpenedLater)
{
    // The side is kept in a static shared by the screens, so it outlives the one that changed it.
    // SetUp turned it to the cover.
    auto* first = present<RecordingTemplate>();
    EXPECT_TRUE(first->tableViewHolder()->isHidden());
    first->onShowSongsList();
    EXPECT_FALSE(first->tableViewHolder()->isHidden());
    // The button pictures the side a press leads to: the cover while the list is open, and the
    // list while the cover is open.
    EXPECT_EQ(KDMusicPlayerUITemplate::imageName(first->songlistButton()), QStringLiteral("mp2BackToCoverArt.png"));
    root->dismissViewController();

    auto* second = present<RecordingTemplate>();
    EXPECT_FALSE(second->tableViewHolder()->isHidden()) << "opens on the list";
    second->onShowSongsList();
    EXPECT_TRUE(second->tableViewHolder()->isHidden());
    EXPECT_EQ(KDMusicPlayerUITemplate::imageName(second->songlistButton()), QStringLiteral("mp2List.png"));
    root->dismissViewController();
    // The device screen follows the same flag as the plain template, so a side chosen on one kind
    // of screen also applies to the other.
    auto* third = present<KDMusicPlayerUI>();
    EXPECT_TRUE(third->tableViewHolder()->isHidden());
}

// The cover view and the blur view are tested without a screen around them. The cover passes its
// finished picture on to the blur view, which decides by the application state whether to blur now
// or keep the picture pending.
TEST_F(MusicScreenTest, CoverSpinnerAndBlurDeferredWhileInactive)
{
    MusicPlayer2BlurView blur;
    MusicPlayer2CoverArtView cover;
    cover.setBlurView(&blur);
    EXPECT_FALSE(cover.activityIndicator()->isAnimating()) << "no loader";

    // The thumbnail holds back its completion callback in pending until the test calls it, which
    // makes the loading phase last as long as the checks need.
    auto thumbnail = std::make_shared<ManualThumbnail>(QStringLiteral("thumb://a"));
    auto record = records(1).first();
    record->setAlbumArtURL(thumbnail);
    auto loader = KDMusicPlayerArtworkLoader::initWithMedia(record);
    cover.setCoverLoader(loader);
    EXPECT_TRUE(cover.activityIndicator()->isAnimating()) << "loading: the placeholder with the spinner";

    // Another loader finishing changes nothing.
    auto otherThumb = std::make_shared<ManualThumbnail>(QStringLiteral("thumb://b"));
    auto otherRecord = records(1).first();
    otherRecord->setAlbumArtURL(otherThumb);
    auto other = KDMusicPlayerArtworkLoader::initWithMedia(otherRecord);
    // The callback is taken out of pending before it runs, so it cannot be called twice. The
    // picture reaches the loader some time after the call, hence the wait on the loader instead of
    // an immediate check.
    std::exchange(otherThumb->pending, nullptr)(QUrl(), solid(QSize(8, 8), Qt::green));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other->image().isNull(); }, 10000));
    EXPECT_TRUE(cover.activityIndicator()->isAnimating());

    // While inactive the cover shows at once, the background waits; of two
    // covers only the second is blurred, on return.
    setApplicationState(Qt::ApplicationInactive);
    // A copy shares the image data and its cache key. If the key is still the same after the cover
    // has loaded, no new background has been put in place.
    const QImage before = blur.image();
    std::exchange(thumbnail->pending, nullptr)(QUrl(), solid(QSize(40, 40), Qt::red));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader->image().isNull(); }, 10000));
    EXPECT_FALSE(cover.activityIndicator()->isAnimating());
    EXPECT_EQ(cover.image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(blur.image().cacheKey(), before.cacheKey()) << "nothing blurred while inactive";
    // Setting a second picture while inactive replaces the waiting red one, so only one blur is
    // due when the application comes back.
    blur.setImage(solid(QSize(40, 40), Qt::blue));
    EXPECT_EQ(blur.pendingImage().pixelColor(0, 0), QColor(Qt::blue));
    setApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(blur.hasPendingImage());
    EXPECT_EQ(blur.image().size(), QSize(40, 40)) << "the blur keeps the size";
    // Blurring a picture of a single colour leaves that colour in the middle, so plain blue shows
    // that nothing of the red cover was mixed in.
    EXPECT_EQ(blur.image().pixelColor(20, 20), QColor(Qt::blue)) << "only the second cover";

    // A loader that finished without a picture: the placeholder, no spinner.
    auto emptyThumb = std::make_shared<ManualThumbnail>(QStringLiteral("thumb://c"));
    auto emptyRecord = records(1).first();
    emptyRecord->setAlbumArtURL(emptyThumb);
    auto empty = KDMusicPlayerArtworkLoader::initWithMedia(emptyRecord);
    cover.setCoverLoader(empty);
    std::exchange(emptyThumb->pending, nullptr)(QUrl(), QImage());
    // The image is null both before and after a load without a picture, so it cannot tell the two
    // apart. The wait has to use loading() instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !empty->loading(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(cover.activityIndicator()->isAnimating());

    // The blur itself: a sharp edge is softened, the size kept.
    QImage edge(60, 20, QImage::Format_RGB32);
    edge.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 30; x < 60; ++x)
            edge.setPixelColor(x, y, Qt::white);
    // The edge runs between black at x 29 and white at x 30. Left sharp, the pixel at x 30 would
    // read 255, so a value between 40 and 220 shows that the two sides were mixed.
    const QImage soft = blurredImage(edge);
    EXPECT_EQ(soft.size(), edge.size());
    const int mid = soft.pixelColor(30, 10).red();
    EXPECT_GT(mid, 40);
    EXPECT_LT(mid, 220);
}

TEST_F(MusicScreenTest, DeviceScreenAttachesToTheQueueAndCatchesUpOnReturn)
{
    QList<KDMediaInfoPtr> list = records(4);
    for (int i = 0; i < 4; ++i)
        list[i]->setDuration(100 + i);
    const QString coverFile = home->path() + QStringLiteral("/cover.png");
    ASSERT_TRUE(solid(QSize(30, 30), Qt::yellow).save(coverFile, "PNG"));
    list[1]->setAlbumArtFile(coverFile);

    // The queue is already playing before a screen exists, so what the screen shows below must
    // have been pushed to it on attaching. Item 1 has a length of 101 seconds, which matches the
    // streamer and reads 1:41.
    queue().playWithItems(list, 1);
    streamer()->setState(State::Playing);
    streamer()->setDuration(101);
    streamer()->setProgress(50);

    auto* screen = present<KDMusicPlayerUI>();
    EXPECT_EQ(queue().uiDelegate(), screen);
    EXPECT_EQ(screen->items(), queue().items());
    EXPECT_EQ(screen->current(), 1);
    EXPECT_EQ(screen->songNumberLabel()->text(), QStringLiteral("2 / 4"));
    EXPECT_EQ(screen->coverArtImage()->coverLoader(), queue().artworkLoader());
    EXPECT_EQ(screen->coverArtImage()->image().pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(KDMusicPlayerUITemplate::imageName(screen->playButton()), QStringLiteral("MusicPlayer/Controls/Pause"));
    EXPECT_EQ(screen->timeLabel()->text(), QStringLiteral("0:50/1:41"));
    EXPECT_FALSE(screen->rendererLabel()->isVisible());
    // The device screen carries the slider for the system volume and not the custom one, and it
    // has no visible stop button.
    EXPECT_TRUE(screen->volumeSlider());
    EXPECT_FALSE(screen->customVolumeSlider());
    EXPECT_FALSE(screen->stopButton()->isVisible());

    // Inactive: the queue stops telling the screen; back: all at once.
    setApplicationState(Qt::ApplicationInactive);
    EXPECT_EQ(queue().uiDelegate(), nullptr);
    // Position and state both change while nobody listens. The label has to stay at 0:50, and
    // after the return it must read 1:10 with the play symbol, without another report from the
    // streamer.
    streamer()->setProgress(70);
    queue().remoteControlPause();
    EXPECT_EQ(screen->timeLabel()->text(), QStringLiteral("0:50/1:41"));
    setApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(queue().uiDelegate(), screen);
    EXPECT_EQ(screen->timeLabel()->text(), QStringLiteral("1:10/1:41"));
    EXPECT_EQ(KDMusicPlayerUITemplate::imageName(screen->playButton()), QStringLiteral("MusicPlayer/Controls/Play"));

    // Closing lets go; the queue keeps its track.
    root->dismissViewController();
    EXPECT_EQ(queue().uiDelegate(), nullptr);
    EXPECT_TRUE(streamer());

    // A screen opened on a relaunched queue shows the saved resume point.
    queue().stop();
    KDMusicPlayer::resetShared();
    KDMusicPlayerCache::resetShared(); // waits for the save
    KDMusicPlayerCache::shared();
    auto* again = present<KDMusicPlayerUI>();
    // There is no streamer yet, so the time on the screen can come only from what was saved: 70
    // seconds of 101, for the item at index 1.
    EXPECT_EQ(queue().streamer(), nullptr);
    EXPECT_EQ(again->current(), 1);
    EXPECT_EQ(again->timeLabel()->text(), QStringLiteral("1:10/1:41"));
    EXPECT_EQ(again->playedTimeLabel()->text(), QStringLiteral("1:10"));
}

TEST_F(MusicScreenTest, DeviceScreenControlsActOnTheQueue)
{
    auto* screen = present<KDMusicPlayerUI>();
    // Nothing has been queued at this point, so the button has nothing to start and no streamer
    // may appear.
    screen->onPlay();
    EXPECT_EQ(queue().streamer(), nullptr) << "play on an empty queue does nothing";

    QList<KDMediaInfoPtr> list = records(5);
    queue().playWithItems(list, 0);
    ASSERT_TRUE(streamer());
    streamer()->setState(State::Playing);
    streamer()->setDuration(200);
    streamer()->setProgress(40);
    // Kept to compare by address: as long as the queue still has this streamer, the track was not
    // started again. Both the tap on the current row and the shuffle rely on this.
    ScriptedStreamer* first = streamer();

    // Tapping the current row changes nothing.
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 0});
    EXPECT_EQ(streamer(), first);
    EXPECT_EQ(streamer()->progress(), 40);

    // The screen passes a percentage and the queue turns it into seconds: 50 percent of 200 is
    // 100.
    screen->onSeek(50);
    EXPECT_EQ(streamer()->seeks, QList<qint64>{100});

    // Repeat cycles off -> all -> one -> off; the next track is prepared anew.
    const char* images[] = {"mp2RepeatOn.png", "mp2RepeatOn1.png", "mp2Repeat.png"};
    const int modes[] = {1, 2, 0};
    // With the first record playing, modes 0 and 1 both prepare the second record as the next
    // item. In mode 2 no next item is prepared, so it must be null.
    for (int i = 0; i < 3; ++i) {
        screen->repeatButton()->click();
        EXPECT_EQ(KDMusicPlayerSettings::shared().repeat(), modes[i]);
        EXPECT_EQ(KDMusicPlayerUITemplate::imageName(screen->repeatButton()), QLatin1String(images[i]));
        EXPECT_EQ(streamer()->nextItem, modes[i] == 2 ? nullptr : list[1]);
    }

    screen->shuffleButton()->click();
    EXPECT_TRUE(KDMusicPlayerSettings::shared().shuffle());
    EXPECT_TRUE(screen->shuffleButton()->isChecked());
    // Shuffling moves the playing record to the front and leaves its streamer alone. Switching it
    // off must bring back the exact original order, which the following steps count on when they
    // expect list[1] after the first record.
    EXPECT_EQ(queue().items().first(), list[0]) << "the playing record leads";
    EXPECT_EQ(streamer(), first) << "the track goes on";
    screen->shuffleButton()->click();
    EXPECT_FALSE(screen->shuffleButton()->isChecked());
    EXPECT_EQ(queue().items(), list);

    screen->nextButton()->click();
    EXPECT_EQ(streamer()->currentItem(), list[1]);
    EXPECT_EQ(screen->current(), 1);
    screen->previousButton()->click();
    EXPECT_EQ(streamer()->currentItem(), list[0]);
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 3});
    EXPECT_EQ(streamer()->currentItem(), list[3]);
    EXPECT_EQ(screen->songNumberLabel()->text(), QStringLiteral("4 / 5"));

    // Rows deleted (by a swipe to the left over the row) and moved.
    screen->showSongsList();
    MusicPlayer2TableCell* firstRow = cell(screen, 0);
    ASSERT_TRUE(firstRow);
    // Row 3 is playing. Removing row 0 in front of it leaves four items and shifts the current
    // index to 2, without changing the track.
    testsupport::swipeLeft(firstRow);
    EXPECT_EQ(queue().items().size(), 4);
    EXPECT_EQ(screen->items().size(), 4);
    EXPECT_EQ(screen->current(), 2);
    // This moves the playing record itself, so the current index goes with it from 2 to 0 and the
    // label changes to "1 / 4".
    screen->moveRow(2, 0);
    EXPECT_EQ(queue().items().first(), list[3]);
    EXPECT_EQ(screen->current(), 0);
    EXPECT_EQ(screen->songNumberLabel()->text(), QStringLiteral("1 / 4"));

    // The streamer for this track has not been reported as playing yet. It is set to Playing
    // first, so that the button means pause.
    streamer()->setState(State::Playing);
    screen->playButton()->click();
    EXPECT_EQ(streamer()->state(), State::Paused);
    EXPECT_EQ(KDMusicPlayerUITemplate::imageName(screen->playButton()), QStringLiteral("MusicPlayer/Controls/Play"));
}

TEST_F(MusicScreenTest, PreviousOnTheFirstTrackShowsTheStoppedQueueAndNextPlaysOn)
{
    // Repeat off, the first of three tracks playing; the user clicks the
    // screen's buttons.
    auto* screen = present<KDMusicPlayerUI>();
    QList<KDMediaInfoPtr> list = records(3);
    for (int i = 0; i < 3; ++i)
        list[i]->setArtist(QStringLiteral("Artist %1").arg(i));
    queue().playWithItems(list, 0);
    streamer()->setState(State::Playing);
    streamer()->setDuration(200);
    streamer()->setProgress(30);
    // Sends a real mouse press and release to the middle of the button, so the click takes the
    // same path as a user's and is not a direct call of click().
    const auto click = [](QWidget* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    const auto showsPlay = [&] {
        return KDMusicPlayerUITemplate::imageName(screen->playButton()) == QLatin1String("MusicPlayer/Controls/Play");
    };
    ASSERT_FALSE(showsPlay());

    // With repeat off there is no track before the first, so the queue gives up its streamer but
    // keeps start index 0. The screen has to show this by itself, as no streamer is left to report
    // a state.
    click(screen->previousButton());
    ASSERT_EQ(queue().streamer(), nullptr) << "the queue stopped on its first track";
    EXPECT_EQ(queue().startIndex(), 0);
    EXPECT_TRUE(showsPlay()) << "the stopped queue shows the play symbol";
    EXPECT_EQ(screen->playButton()->toolTip(), QStringLiteral("Play"));
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_FALSE(screen->timeSlider()->isEnabled());
    EXPECT_EQ(screen->current(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(testsupport::saveScreenshot(screen->view(), QStringLiteral("music-stopped-after-previous.png")).isEmpty());

    // Next goes on to the second track; Play and Previous work from there.
    click(screen->nextButton());
    ASSERT_TRUE(streamer()) << "next starts the following track";
    EXPECT_EQ(streamer()->currentItem(), list[1]);
    EXPECT_EQ(screen->current(), 1);
    EXPECT_FALSE(showsPlay());
    streamer()->setState(State::Playing);
    click(screen->playButton());
    EXPECT_EQ(streamer()->state(), State::Paused);
    EXPECT_TRUE(showsPlay());
    click(screen->previousButton());
    ASSERT_TRUE(streamer());
    EXPECT_EQ(streamer()->currentItem(), list[0]);

    // Stopped again, Play starts the first track itself.
    streamer()->setState(State::Playing);
    click(screen->previousButton());
    ASSERT_EQ(queue().streamer(), nullptr);
    EXPECT_TRUE(showsPlay());
    click(screen->playButton());
    ASSERT_TRUE(streamer());
    EXPECT_EQ(streamer()->currentItem(), list[0]);
    EXPECT_FALSE(showsPlay());
}

TEST_F(MusicScreenTest, TheListShowsWhatChangedWhileTheCoverShowed)
{
    auto* screen = present<RecordingTemplate>();
    ASSERT_TRUE(screen->tableViewHolder()->isHidden());
    QList<KDMediaInfoPtr> list = records(40);
    // Forty rows are more than the window can show, so row 32 becomes visible only if opening the
    // list scrolls to it. The title and the move handles change while the table is hidden, so they
    // have to be brought up to date when it is shown.
    screen->setMediaItems(list, false);
    screen->setCurrentItem(32, false);
    list[32]->setTitle(QStringLiteral("Renamed"));
    screen->setMediaItems(list, false);
    screen->hideRearrangementButtons();

    screen->onShowSongsList();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->tableView()->numberOfItemsInSection(0), 40);
    ASSERT_TRUE(cell(screen, 32)) << "the current row is scrolled into view";
    EXPECT_TRUE(cell(screen, 32)->isVisible());
    EXPECT_TRUE(cell(screen, 32)->isActive());
    EXPECT_EQ(cell(screen, 32)->nameLabel()->text(), QStringLiteral("Renamed"));
    EXPECT_FALSE(cell(screen, 32)->accessoryView()) << "no move handles";

    // Back to the cover, a change, and the list again.
    screen->onShowSongsList();
    screen->setCurrentItem(3, false);
    screen->onShowSongsList();
    ASSERT_TRUE(cell(screen, 3));
    EXPECT_TRUE(cell(screen, 3)->isVisible());
    EXPECT_TRUE(cell(screen, 3)->isActive());
}

// What the window shows once a new screen is drawn, read from the window's
// own backing store (the offscreen platform's screen grab), not redrawn.
QImage windowPixels(QWidget* window)
{
    // Posted events are sent first, so that layouts and paint requests are done before the grab.
    // The fixed format at the end lets two grabs be compared pixel by pixel.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(MusicScreenTest, TheFirstFrameShowsTheWholeScreenAsBeforeTheBackgroundsWereOpaque)
{
    // The screen below is magenta: none of it may show through the music
    // screen, whose background and cover paint every pixel themselves.
    QWidget* below = root->view();
    QPalette palette = below->palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    below->setPalette(palette);
    below->setAutoFillBackground(true);
    queue().playWithItems(records(3), 1);
    // Playing, so no busy indicator turns between the two frames compared.
    streamer()->setState(State::Playing);

    struct Side {
        const char* name;
        ui::Device::Idiom idiom;
        int type;
        QSize size;
        bool list;
    };
    for (const Side s : {Side{"pad, cover", ui::Device::Idiom::Pad, 0, QSize(1024, 768), false},
                         Side{"pad, list", ui::Device::Idiom::Pad, 0, QSize(1024, 768), true},
                         Side{"phone, cover", ui::Device::Idiom::Phone, 2, QSize(375, 667), false}}) {
        SCOPED_TRACE(s.name);
        // Idiom, screen type, window size and side are set before the screen is created, so that
        // its very first layout already uses them.
        ui::Device::setUserInterfaceIdiom(s.idiom);
        KDScreen::setType(s.type);
        window->widget()->resize(s.size);
        KDMusicPlayerUITemplate::setListShown(s.list);
        // Paints the magenta screen into the backing store before the music screen opens. Without
        // this step, a pixel the new screen forgets would not hold magenta and the count below
        // would prove nothing.
        windowPixels(window->widget());
        auto* screen = present<KDMusicPlayerUI>();
        const QImage first = windowPixels(window->widget());
        ASSERT_EQ(first.size(), s.size);
        int shown = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                shown += first.pixelColor(x, y) == QColor(Qt::magenta);
        EXPECT_EQ(shown, 0) << "pixels of the screen below";

        // The same screen with its background and cover drawn over the black
        // screen and a white fill, as they were before they painted every pixel.
        screen->blurView()->setOpaqueColor(QColor());
        screen->coverArtImage()->setOpaqueColor(QColor());
        QPalette white = screen->coverArtImage()->palette();
        white.setColor(QPalette::Window, Qt::white);
        screen->coverArtImage()->setPalette(white);
        screen->coverArtImage()->setAutoFillBackground(true);
        window->widget()->repaint();
        EXPECT_TRUE(windowPixels(window->widget()) == first) << "the first frame differs from the full redraw";
        root->dismissViewController();
        // The dismissed screen is destroyed now, so the next case starts with no leftover screen
        // attached to the window or the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MusicScreenTest, DeviceScreenScreenshots)
{
    QList<KDMediaInfoPtr> list = records(6);
    for (int i = 0; i < 6; ++i) {
        list[i]->setArtist(QStringLiteral("Artist %1").arg(i));
        list[i]->setAlbum(QStringLiteral("Album"));
        // The lengths grow by 17 seconds from row to row. Row 2 gets 180 + 34 = 214, the same
        // length the streamer reports below.
        list[i]->setDuration(180 + 17 * i);
    }
    const QString coverFile = home->path() + QStringLiteral("/cover.png");
    QImage art(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            art.setPixelColor(x, y, QColor(x * 255 / 300, 80, y * 255 / 300));
    ASSERT_TRUE(art.save(coverFile, "PNG"));
    list[2]->setAlbumArtFile(coverFile);
    queue().playWithItems(list, 2);
    streamer()->setState(State::Playing);
    streamer()->setDuration(214);
    streamer()->setProgress(65);

    struct Size {
        const char* name;
        ui::Device::Idiom idiom;
        int type;
        QSize size;
    };
    for (const Size s : {Size{"pad", ui::Device::Idiom::Pad, 0, QSize(1024, 768)},
                         Size{"phone", ui::Device::Idiom::Phone, 2, QSize(375, 667)}}) {
        ui::Device::setUserInterfaceIdiom(s.idiom);
        KDScreen::setType(s.type);
        window->widget()->resize(s.size);
        // The list side chosen near the end of the previous round is still in the shared flag, so
        // each size has to start by going back to the cover.
        KDMusicPlayerUITemplate::setListShown(false);
        auto* screen = present<KDMusicPlayerUI>();
        screen->view()->resize(s.size);
        screen->viewDidLayoutSubviews();
        QCoreApplication::processEvents();
        // 65 of 214 seconds is 30.4 percent, and the slider keeps the whole number.
        EXPECT_EQ(screen->timeSlider()->value(), 30);
        screenshot(screen->view(), QStringLiteral("music-device-%1-cover.png").arg(QLatin1String(s.name)));
        screen->onShowSongsList();
        screen->tableView()->layoutIfNeeded();
        QCoreApplication::processEvents();
        screenshot(screen->view(), QStringLiteral("music-device-%1-list.png").arg(QLatin1String(s.name)));
        root->dismissViewController();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The mirror on a second screen needs the offscreen platform started with two
// screens: the cases run in a child process of this binary.
TEST(MusicScreenExternal, TextsAndCoverOnASecondScreen)
{
    // The test named here is disabled in an ordinary run because it needs two screens. The child
    // is started with the screen layout, runs this single test and has 60 seconds to finish.
    const testsupport::ChildRun child = testsupport::runWithScreens(
        kTwoScreens, QStringLiteral("MusicScreenTest.DISABLED_ExternalMirror"), 60000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // A run whose filter matches no test also exits with 0. The text is checked too, so renaming
    // the test below cannot turn this one into an empty pass.
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST_F(MusicScreenTest, DISABLED_ExternalMirror)
{
    // This is meant for the child process. On a single screen the calls to screens().at(1) below
    // would be out of range, so the test stops here.
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QList<KDMediaInfoPtr> list = records(2);
    list[0]->setArtist(QStringLiteral("The Artist"));
    queue().playWithItems(list, 0);

    // A second monitor is the user's workspace until the setting says otherwise.
    KDGeneralSettings::resetShared();
    ASSERT_FALSE(KDGeneralSettings::shared().useSecondScreen());
    auto* alone = present<KDMusicPlayerUI>();
    EXPECT_FALSE(alone->externalWindow()) << "nothing goes to the second monitor with the setting off";
    // Looks at the application's top-level widgets and not only at externalWindow(), so a mirror
    // created by some other path would be noticed as well.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->screen() == QGuiApplication::screens().at(1));
    root->dismissViewController();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // On, the first screen that is not the main window's: here the first
    // listed one, as the main window is on the second.
    KDGeneralSettings::shared().setUseSecondScreen(true);
    window->widget()->setScreen(QGuiApplication::screens().at(1));
    // On a virtual desktop, setScreen() alone does not move the window, so it is also placed at
    // the screen's corner. Both steps are repeated further down to bring it back to the first
    // screen.
    window->widget()->move(QGuiApplication::screens().at(1)->geometry().topLeft());
    auto* moved = present<KDMusicPlayerUI>();
    ASSERT_TRUE(moved->externalWindow());
    EXPECT_EQ(moved->externalWindow()->screen(), QGuiApplication::screens().at(0));
    root->dismissViewController();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->widget()->setScreen(QGuiApplication::screens().at(0));
    window->widget()->move(QGuiApplication::screens().at(0)->geometry().topLeft());

    window->widget()->activateWindow();
    // The main window must be active before the mirror appears. Only then does the later check
    // show that opening the mirror did not take the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget()));
    auto* screen = present<KDMusicPlayerUI>();
    // The guarded pointer turns null when the mirror is destroyed, which is how the test notices
    // below that unplugging removed it.
    QPointer<QWidget> external = screen->externalWindow();
    ASSERT_TRUE(external) << "a screen connected shows the mirror at once";
    EXPECT_EQ(external->screen(), QGuiApplication::screens().at(1));
    EXPECT_TRUE(external->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(external));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), window->widget()) << "the main window keeps the keyboard";

    // The cover the main window shows, and the covers that follow.
    auto* cover = external->findChild<ui::ImageView*>(QStringLiteral("externalCover"));
    ASSERT_TRUE(cover) << "the mirror shows the cover";
    // Equal cache keys mean that both views hold the same image data and not just similar
    // pictures.
    EXPECT_EQ(cover->image().cacheKey(), screen->coverArtImage()->image().cacheKey());
    auto thumbnail = std::make_shared<ManualThumbnail>(QStringLiteral("thumb://mirror"));
    auto record = records(1).first();
    record->setAlbumArtURL(thumbnail);
    auto loader = KDMusicPlayerArtworkLoader::initWithMedia(record);
    // Only the cover is replaced here, not the track. The texts checked below therefore still
    // belong to the first queued record, with "---" for the album it does not have.
    screen->updateCover(loader);
    std::exchange(thumbnail->pending, nullptr)(QUrl(), solid(QSize(40, 40), Qt::red));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cover->image().pixelColor(20, 20) == QColor(Qt::red); }, 10000));
    EXPECT_EQ(cover->image().cacheKey(), screen->coverArtImage()->image().cacheKey());
    EXPECT_EQ(screen->externalNameLabel()->text(), QStringLiteral("t0"));
    EXPECT_EQ(screen->externalArtistLabel()->text(), QStringLiteral("The Artist"));
    EXPECT_EQ(screen->externalAlbumLabel()->text(), QStringLiteral("---"));
    queue().next();
    EXPECT_EQ(screen->externalNameLabel()->text(), QStringLiteral("t1")) << "track changes follow";
    EXPECT_EQ(screen->externalArtistLabel()->text(), QStringLiteral("---"));
    screenshot(external, QStringLiteral("music-external-screen.png"));

    // Keeps the first entry of the layout, so the second screen disappears while the mirror is on
    // it.
    QJsonObject one = QJsonDocument::fromJson(kTwoScreens).object();
    one[QStringLiteral("screens")] = QJsonArray{one[QStringLiteral("screens")].toArray().first()};
    setScreens(one);
    ASSERT_TRUE(QTest::qWaitFor([&] { return external.isNull(); }, 5000)) << "removed on disconnect";
    EXPECT_FALSE(screen->externalNameLabel());

    setScreens(QJsonDocument::fromJson(kTwoScreens).object());
    // No call to the screen brings the mirror back; the new display alone has to. The texts and
    // the cover must be there as soon as the window exists, without waiting for another track
    // change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->externalWindow() != nullptr; }, 5000));
    EXPECT_EQ(screen->externalNameLabel()->text(), QStringLiteral("t1"));
    auto* again = screen->externalWindow()->findChild<ui::ImageView*>(QStringLiteral("externalCover"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->image().cacheKey(), screen->coverArtImage()->image().cacheKey())
        << "a monitor plugged in shows the cover at once";
    root->dismissViewController();
    // The screen is read directly after its dismissal. Do not send deferred deletions between the
    // two lines, as the pointer might then be dangling.
    EXPECT_FALSE(screen->externalWindow()) << "closing the screen drops the mirror";
}

TEST_F(MusicScreenTest, PlaylistsPopoverStaysCentredAsTheWindowResizes)
{
    auto* screen = present<KDMusicPlayerUI>();
    screen->playlistsButton()->click();
    // The popover is presented from the music screen, not from the root, so it has to be looked up
    // there.
    auto* navigation = qobject_cast<ui::NavigationController*>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto* playlists = KDMusicPlayerPlaylistsViewController::playlistsScreen(navigation);
    ASSERT_TRUE(playlists);
    EXPECT_EQ(playlists->headerLabel()->text(), QStringLiteral("   Playlists"));
    // The window starts at its usual size, then shrinks and grows beyond it, so a place computed
    // only once on opening would fail.
    for (const QSize size : {QSize(1024, 768), QSize(700, 560), QSize(1400, 900)}) {
        window->widget()->resize(size);
        QCoreApplication::processEvents();
        QWidget* popover = navigation->view();
        // The popover's corner is translated into window coordinates. Centres in whole pixels can
        // be off by one in each direction, so a distance of 2 in total is accepted.
        const QRect frame(popover->mapTo(window->widget(), QPoint(0, 0)), popover->size());
        EXPECT_LE((frame.center() - window->widget()->rect().center()).manhattanLength(), 2)
            << size.width() << "x" << size.height();
    }
}

TEST_F(MusicScreenTest, VolumeSliderAndOutputButtonDriveTheAudioSession)
{
    media::AudioSession* session = media::AudioSession::shared();
    // The audio session is shared by the whole process and the fixture does not reset it. The
    // guard restores full volume and the default output on every way out, including a failed
    // ASSERT.
    const auto restore = qScopeGuard([session] {
        session->reportOutputVolume(1.0f);
        session->setOutputDevice({});
    });
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone); // a horizontal slider
    auto* screen = present<KDMusicPlayerUI>();
    screen->view()->resize(375, 667);
    screen->viewDidLayoutSubviews();
    MusicPlayer2SystemVolumeView* slider = screen->volumeSlider();
    ASSERT_TRUE(slider);
    EXPECT_FLOAT_EQ(slider->value(), 100);
    // A click on the track at 40: the session's volume, which both engines follow.
    qreal x = 0;
    while (x < slider->width() && slider->valueForPosition(x) < 40)
        x += 0.5;
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPointF(x, slider->height() / 2.0).toPoint());
    // The session counts from 0 to 1 and the slider from 0 to 100. The click is rounded to a whole
    // pixel, so the result may be off by up to 0.02.
    EXPECT_NEAR(session->outputVolume(), 0.4, 0.02);
    session->reportOutputVolume(0.8f);
    EXPECT_FLOAT_EQ(slider->value(), 80) << "the slider follows the session";

    // The output menu: the system's default first, then every output.
    MusicPlayer2AirPlayView* button = screen->airPlayView();
    ASSERT_TRUE(button);
    const auto outputs = button->outputs();
    // Each entry pairs an output's identifier with the name shown. The extra first entry has an
    // empty identifier, and choosing that one clears the session's output device again.
    ASSERT_EQ(outputs.size(), media::audioOutputs().size() + 1);
    EXPECT_TRUE(outputs.first().first.isEmpty());
    EXPECT_EQ(outputs.first().second, QStringLiteral("System Default"));
    button->chooseOutput("test-sink");
    EXPECT_EQ(session->outputDevice(), QByteArray("test-sink"));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("PULSE_SINK")) << "nothing is set in the environment";
    button->chooseOutput({});
    EXPECT_TRUE(session->outputDevice().isEmpty());
}

TEST_F(MusicScreenTest, RendererLineOwnVolumeAndExtraOptions)
{
    // A renderer's screen: its own volume slider, the stop button, the line.
    auto* screen = present<RecordingTemplate>();
    screen->useSystemVolumeSlider(false);
    // The first call decides. Asking for the system slider afterwards neither adds it nor removes
    // the custom one.
    screen->useSystemVolumeSlider(true);
    EXPECT_TRUE(screen->customVolumeSlider());
    EXPECT_FALSE(screen->volumeSlider()) << "exactly one volume slider";
    EXPECT_FALSE(screen->airPlayView()->isVisible());
    screen->showStopButton();
    EXPECT_TRUE(screen->stopButton()->isVisible());
    screen->setRendererName(QStringLiteral("Living Room"));
    EXPECT_TRUE(screen->rendererLabel()->isVisible());
    EXPECT_FALSE(screen->songNumberLabel()->isVisible());
    EXPECT_EQ(screen->rendererLabel()->text(), QStringLiteral("is playing on Living Room"));
    // Without a name the renderer line goes away and the track number returns; the two labels are
    // never visible together in this test.
    screen->setRendererName(QString());
    EXPECT_FALSE(screen->rendererLabel()->isVisible());
    EXPECT_TRUE(screen->songNumberLabel()->isVisible());
    screen->setVolume(40);
    EXPECT_TRUE(screen->customVolumeSlider()->isEnabled());
    EXPECT_FLOAT_EQ(screen->customVolumeSlider()->value(), 40);
    // A negative volume means unknown: the slider is disabled but stays at 40, so it does not drop
    // to zero.
    screen->setVolume(-1);
    EXPECT_FALSE(screen->customVolumeSlider()->isEnabled());
    EXPECT_FLOAT_EQ(screen->customVolumeSlider()->value(), 40) << "an unknown volume leaves the value";
    screen->hidePlaylistsButtons();
    EXPECT_FALSE(screen->playlistsButton()->isVisible());
    EXPECT_FALSE(screen->dotsButton()->isVisible());

    // The extra options sheet: only with a current record; its actions in order.
    screen->onExtraOptions();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    QList<KDMediaInfoPtr> list = records(3);
    screen->setMediaItems(list, false);
    screen->setCurrentItem(1, false);
    screen->onExtraOptions();
    auto* sheet = qobject_cast<ui::AlertController*>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("t1"));
    ASSERT_EQ(sheet->actions().size(), 3);
    EXPECT_EQ(sheet->actions().at(0)->title(), QStringLiteral("Add to a Playlist"));
    EXPECT_EQ(sheet->actions().at(1)->style(), ui::AlertAction::StyleDestructive);
    EXPECT_EQ(sheet->actions().at(2)->style(), ui::AlertAction::StyleCancel);
    // Runs the destructive action as a tap on it would. It deletes the current row, 1, through the
    // same hook that the list uses.
    sheet->performAction(1);
    EXPECT_EQ(screen->deleted, QList<int>{1});
}

// The same screen on real playback: the states, the length and the position now come from the
// engine in its own time, so the checks wait for them with a limit.
TEST_F(MusicScreenTest, DeviceScreenDrivesTheRealEngine)
{
    QTemporaryDir output;
    // Sends the sound to a file in a temporary folder, so the test needs no audio device. It has
    // to be set before the first item starts the engine, and it stays set for the rest of the
    // process.
    qputenv("VANTROC_VLC_ARGS", "--aout=afile --audiofile-file=" + QFile::encodeName(output.filePath(QStringLiteral("out.wav"))));
    // Takes out the fixture's scripted factory. From here on the streamer() helper, with its fixed
    // cast, must not be used, which is why the test calls queue().streamer().
    KDMusicPlayer::setStreamerFactory(nullptr); // libVLC
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < 2; ++i) {
        // Two five-second tones at 440 and 660 Hz, each copied into the test's home under its own
        // name, so the queue holds two separate files.
        const QString tone = fixtures::tone(440 + 220 * i, 5);
        ASSERT_FALSE(tone.isEmpty());
        const QString copy = home->documents() + QStringLiteral("/tone%1.mp3").arg(i);
        ASSERT_TRUE(QFile::copy(tone, copy));
        list << recordAt(QUrl::fromLocalFile(copy));
    }
    queue().playWithItems(list, 0);
    auto* screen = present<KDMusicPlayerUI>();
    // The pause symbol alone is not enough, as it may already show while the track is still
    // loading. Playback counts as running only once the spinner has stopped too.
    const auto playing = [&] {
        return KDMusicPlayerUITemplate::imageName(screen->playButton()) == QStringLiteral("MusicPlayer/Controls/Pause")
               && !screen->activityIndicator()->isAnimating();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing() && screen->duration() == 5; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->playedTimeLabel()->text() == QStringLiteral("0:01"); }, 20000))
        << "the labels follow playback";
    EXPECT_TRUE(screen->timeSlider()->isEnabled());

    // The current row changes nothing; next moves the queue and the screen.
    KDMusicPlayerStreamer* first = queue().streamer();
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 0});
    EXPECT_EQ(queue().streamer(), first);
    screen->nextButton()->click();
    // The position in the queue changes at once, while the engine still needs time to start the
    // second file. That is why the number is checked first and the playing state is waited for.
    EXPECT_EQ(screen->songNumberLabel()->text(), QStringLiteral("2 / 2"));
    ASSERT_TRUE(QTest::qWaitFor(playing, 20000));
    EXPECT_EQ(queue().streamer()->currentItem(), list[1]);
    screen->playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return KDMusicPlayerUITemplate::imageName(screen->playButton()) == QStringLiteral("MusicPlayer/Controls/Play"); },
        20000))
        << "paused";
    queue().stop();
    // Runs the event loop for a moment after the stop, so that events still queued are handled
    // before the output folder and the fixture's objects go away.
    QTest::qWait(50);
}
