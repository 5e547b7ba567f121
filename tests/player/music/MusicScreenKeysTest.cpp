// The music screen from the keyboard, shown over a list that had the focus:
// Space, Return and the media keys play or pause, Left and Right seek,
// Escape, BackSpace and Alt+Left close it and give the keyboard back to the
// list, Tab goes round the screen's own buttons and its volume slider (the
// program's or a renderer's), every stop with a ring, and the arrows move the
// volume there instead of seeking; and no key pressed on the screen reaches
// the list it covers.
#include "platform/ui/Application.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerUITemplate.h"
#include "player/music/MusicPlayer2Views.h"
#include "support/KeyboardTour.h"
#include "support/TestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A template that records what the user's keys ask of the queue. Its volume
// slider is the program's output, or its own as for a renderer.
class KeysTemplate : public KDMusicPlayerUITemplate {
public:
    explicit KeysTemplate(bool systemVolume) : m_systemVolume(systemVolume) {}
    void viewDidLoad() override
    {
        KDMusicPlayerUITemplate::viewDidLoad();
        useSystemVolumeSlider(m_systemVolume);
    }
    ui::Slider* volume() const
    {
        return m_systemVolume ? static_cast<ui::Slider*>(volumeSlider()) : customVolumeSlider();
    }
    void mpVolumeChanged(int volume) override { volumes << volume; }
    void onPlay() override { ++plays; }
    void onSeek(float percent) override { seeks << percent; }
    void onNext() override { ++nexts; }
    void onPrevious() override { ++previouses; }
    void onPlayMediaItemAtIndex(int index) override { played << index; }
    int plays = 0;
    int nexts = 0;
    int previouses = 0;
    QList<float> seeks;
    QList<int> played;
    QList<int> volumes;

private:
    bool m_systemVolume;
};

// The list the main screen shows: it records every row the keyboard opens.
class SongsBehind : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 8; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip) override
    {
        ui::TableViewCell* cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("song"));
        if (!cell)
            cell = new ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("song"));
        cell->textLabel()->setText(QStringLiteral("Song %1").arg(ip.item + 1));
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { selected << ip.item; }
    QList<int> selected;
};

class MusicScreenKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        ui::Animation::setAnimationsEnabled(false);
        KDMusicPlayerUITemplate::setListShown(false);
        root = new ui::ViewController;
        window = std::make_unique<ui::Window>();
        window->setRootViewController(root);
        ui::Application::setKeyWindow(window.get());
        window->widget()->resize(1024, 768);
        songs = new ui::TableView(ui::TableViewLayout::Style::Plain, root->view());
        songs->setDataSource(&behind);
        songs->setDelegate(&behind);
        songs->setGeometry(0, 0, 1024, 700);
        window->widget()->show();
        window->widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget()));
        songs->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(songs->hasFocus());
        songs->setFocusedIndexPath(ui::IndexPath{0, 2});
    }
    void TearDown() override
    {
        if (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        window.reset();
        KDMusicPlayerUITemplate::setListShown(false);
        ui::Animation::setAnimationsEnabled(true);
        home.reset();
    }

    KeysTemplate* present(bool systemVolume = true)
    {
        auto* screen = new KeysTemplate(systemVolume);
        EXPECT_TRUE(root->presentViewController(screen, false));
        QCoreApplication::processEvents();
        return screen;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        testsupport::pressKey(window->widget(), key, modifiers);
    }
    // Whether the list behind was left as it was: no focus, no row opened,
    // the keyboard's row where it was.
    void expectListUntouched()
    {
        EXPECT_FALSE(songs->hasFocus());
        EXPECT_TRUE(behind.selected.isEmpty());
        ASSERT_TRUE(songs->focusedIndexPath().has_value());
        EXPECT_EQ(songs->focusedIndexPath()->item, 2);
    }

    std::unique_ptr<testsupport::TestHome> home;
    std::unique_ptr<ui::Window> window;
    ui::ViewController* root = nullptr;
    ui::TableView* songs = nullptr;
    SongsBehind behind;
};

TEST_F(MusicScreenKeysTest, PlayPauseSeekAndNextTrackKeysActOnTheScreen)
{
    KeysTemplate* screen = present();
    screen->updatePlayButton(false);
    screen->updateTimeSlider(30, 200);

    press(Qt::Key_Space);
    press(Qt::Key_Return);
    press(Qt::Key_MediaTogglePlayPause);
    // Playing: a Play key changes nothing, Pause pauses.
    press(Qt::Key_MediaPlay);
    press(Qt::Key_MediaPause);
    EXPECT_EQ(screen->plays, 4);

    press(Qt::Key_Right);
    press(Qt::Key_Left);
    ASSERT_EQ(screen->seeks.size(), 2);
    EXPECT_FLOAT_EQ(screen->seeks.at(0), 20.0f); // 40 s of 200
    EXPECT_FLOAT_EQ(screen->seeks.at(1), 10.0f); // 20 s of 200

    press(Qt::Key_MediaNext);
    press(Qt::Key_MediaPrevious);
    EXPECT_EQ(screen->nexts, 1);
    EXPECT_EQ(screen->previouses, 1);

    EXPECT_EQ(root->presentedViewController(), screen);
    expectListUntouched();
}

TEST_F(MusicScreenKeysTest, TabGoesRoundTheScreensButtonsAndNeverToTheListBehind)
{
    KeysTemplate* screen = present();
    const QList<ui::Button*> buttons{screen->backButton(), screen->songlistButton(), screen->playButton(),
                                     screen->nextButton(), screen->previousButton()};
    QSet<QWidget*> reached;
    for (int i = 0; i < 40; ++i) {
        press(i % 7 == 6 ? Qt::Key_Backtab : Qt::Key_Tab);
        QWidget* focus = window->widget()->focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(screen->view()->isAncestorOf(focus)) << "Tab " << i << " left the screen";
        reached.insert(focus);
    }
    for (ui::Button* button : buttons)
        EXPECT_TRUE(reached.contains(button)) << button->toolTip().toStdString();

    // The focused button shows the ring, and Return presses it.
    for (int i = 0; i < 40 && window->widget()->focusWidget() != screen->playButton(); ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(window->widget()->focusWidget(), screen->playButton());
    EXPECT_TRUE(ui::showsFocusRing(screen->playButton()));
    const int before = screen->plays;
    press(Qt::Key_Return);
    EXPECT_EQ(screen->plays, before + 1);

    // Arrows and Return on the screen's own controls, never on the list.
    press(Qt::Key_Right);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(root->presentedViewController(), screen);
    expectListUntouched();
}

TEST_F(MusicScreenKeysTest, TabReachesTheVolumeWithTheRingAndItsArrowsMoveIt)
{
    media::AudioSession* output = media::AudioSession::shared();
    for (const bool system : {true, false}) {
        SCOPED_TRACE(system ? "the program's volume" : "a renderer's volume");
        output->reportOutputVolume(0.5f);
        KeysTemplate* screen = present(system);
        screen->setVolume(50);
        screen->updateTimeSlider(30, 200);
        ui::Slider* volume = screen->volume();
        ASSERT_TRUE(volume);

        // Every stop shows the ring: one without would take keys unseen.
        const QList<QWidget*> stops = testsupport::tabStops(window->widget());
        EXPECT_TRUE(stops.contains(volume));
        for (QWidget* stop : stops) {
            ASSERT_TRUE(testsupport::tabTo(window->widget(), stop));
            EXPECT_TRUE(testsupport::showsRing(stop)) << stop->metaObject()->className() << " "
                                                      << stop->toolTip().toStdString();
        }

        // The arrows there move the volume, in steps of 5; a renderer hears
        // of each step once it is let go. Nothing seeks.
        ASSERT_TRUE(testsupport::tabTo(window->widget(), volume));
        press(Qt::Key_Left);
        press(Qt::Key_Left);
        press(Qt::Key_Up);
        EXPECT_FLOAT_EQ(volume->value(), 45);
        if (system)
            EXPECT_FLOAT_EQ(output->outputVolume(), 0.45f);
        else
            EXPECT_EQ(screen->volumes, (QList<int>{45, 40, 45}));
        EXPECT_TRUE(screen->seeks.isEmpty());
        EXPECT_EQ(window->widget()->focusWidget(), volume);
        expectListUntouched();
        root->dismissViewController();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        songs->setFocus(Qt::TabFocusReason);
    }
    output->reportOutputVolume(1.0f);
}

TEST_F(MusicScreenKeysTest, FocusThatFallsBelowTheScreenComesBackUp)
{
    KeysTemplate* screen = present();
    songs->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    QWidget* focus = window->widget()->focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(screen->view()->isAncestorOf(focus) || focus == screen->view());
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    expectListUntouched();
}

class MusicScreenCloseKeyTest : public MusicScreenKeysTest,
                                public ::testing::WithParamInterface<std::pair<int, Qt::KeyboardModifiers>> {};

TEST_P(MusicScreenCloseKeyTest, ClosesTheScreenAndGivesTheKeyboardBackToTheList)
{
    present();
    press(GetParam().first, GetParam().second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(songs->hasFocus());
    EXPECT_TRUE(behind.selected.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Keys, MusicScreenCloseKeyTest,
                         ::testing::Values(std::make_pair(int(Qt::Key_Escape), Qt::KeyboardModifiers(Qt::NoModifier)),
                                           std::make_pair(int(Qt::Key_Backspace), Qt::KeyboardModifiers(Qt::NoModifier)),
                                           std::make_pair(int(Qt::Key_Left), Qt::KeyboardModifiers(Qt::AltModifier))));

} // namespace
