// The remote video screen and the remote picture player against a renderer
// written for the tests, on the manual renderer clock: what the video screen
// shows before and while playing (times, a slider disabled without a
// duration, 1:02:05 and 4:07), a drag that seeks only when let go, the
// volume read from and sent to the renderer, pause and resume, the end at
// 0:00 with the screen open, Done; a failed open closing the screen behind
// "Open command failed". The picture player's Stop, SetAVTransportURI, Play
// for every change, the later of two quick choices, start 7 of 5, an empty
// list, the bounds of previous and next, pictures added later; screenshots
// of both screens (build folder, screenshots/).
#include "FakeRenderer.h"

#include "cast/RemoteImagePlayer.h"
#include "cast/RemoteMoviePlayer.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPURL.h"
#include "model/KNUtils.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

#include <QDir>
#include <QPointer>

#include <utility>

using namespace rendertest;

namespace {

class RemoteScreensTest : public RendererSessionTest {
protected:
    void TearDown() override
    {
        m_host.reset();
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        RendererSessionTest::TearDown();
    }
    static void screenshot(QWidget* widget, const QString& name)
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(widget->grab().toImage().save(folder + QLatin1Char('/') + name));
    }
    KNAlertController* shownAlert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }
    static RemoteImagePlayerItemPtr picture(int i)
    {
        auto item = std::make_shared<RemoteImagePlayerItem>();
        item->name = QStringLiteral("Picture %1").arg(i);
        item->url = KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/p%1.jpg").arg(i));
        item->didl = QStringLiteral("<DIDL-Lite>%1</DIDL-Lite>").arg(i);
        item->mime = QStringLiteral("image/jpeg");
        return item;
    }
    static QList<RemoteImagePlayerItemPtr> pictures(int from, int count)
    {
        QList<RemoteImagePlayerItemPtr> items;
        for (int i = from; i < from + count; ++i)
            items.append(picture(i));
        return items;
    }
    // The pictures the renderer was given, in order.
    static QStringList shown(const FakeRenderer& tv)
    {
        QStringList addresses;
        for (const auto& r : tv.requestsOf(QStringLiteral("SetAVTransportURI")))
            addresses.append(r.arguments.value(QStringLiteral("CurrentURI")).section(QLatin1Char('/'), -1));
        return addresses;
    }

    std::unique_ptr<ScreenHost> m_host = std::make_unique<ScreenHost>();
    ui::Window& window = m_host->window;
    ui::ViewController* root = m_host->root;
};

} // namespace

TEST_F(RemoteScreensTest, VideoScreenShowsTheRenderersPlaybackAndCommandsIt)
{
    FakeRenderer tv(QStringLiteral("tv-1"), QStringLiteral("Bedroom TV"));
    ASSERT_TRUE(tv.join());
    tv.setVolume(42);
    auto* screen = new RemoteMoviePlayer;
    QPointer<RemoteMoviePlayer> alive(screen);
    screen->playOn(tv.listed(), nullptr, QStringLiteral("Clip"), QString());
    EXPECT_FALSE(screen->isBeingPresented()) << "no address object, no screen";
    screen->playOn(tv.listed(), KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/clip.mp4")),
                   QStringLiteral("Clip"), QStringLiteral("<DIDL-Lite/>"));
    ASSERT_EQ(root->presentedViewController(), screen);
    EXPECT_EQ(screen->infoLabel()->text(), QStringLiteral("This video is playing on \"Bedroom TV\""));
    EXPECT_EQ(screen->nameLabel()->text(), QStringLiteral("Clip"));
    EXPECT_EQ(screen->playedTimeLabel()->text(), QStringLiteral("--:--"));
    EXPECT_EQ(screen->elapsedTimeLabel()->text(), QStringLiteral("--:--"));
    EXPECT_FALSE(screen->previousButton()->isEnabled());
    EXPECT_FALSE(screen->nextButton()->isEnabled());

    ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled() && screen->volume()->isEnabled(); }));
    EXPECT_EQ(tv.requestsOf(QStringLiteral("SetAVTransportURI")).value(0).arguments.value(QStringLiteral("CurrentURI")),
              QStringLiteral("http://127.0.0.1:9/clip.mp4"));
    EXPECT_FALSE(screen->showsPlayImage());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    EXPECT_EQ(screen->volume()->value(), 42.f);
    screenshot(window.widget(), QStringLiteral("remote_video_screen.png"));

    // Times: no duration keeps the slider off.
    struct Case {
        qint32 position, duration;
        const char* played;
        const char* remaining;
        bool slider;
    };
    for (const Case& c : {Case{3725, 0, "1:02:05", "--:--", false}, Case{247, 300, "4:07", "-0:53", true},
                          Case{0, 4000, "0:00", "-1:06:40", true}}) {
        screen->rhPositionChanged(c.position, c.duration);
        EXPECT_EQ(screen->playedTimeLabel()->text(), QLatin1String(c.played));
        EXPECT_EQ(screen->elapsedTimeLabel()->text(), QLatin1String(c.remaining));
        EXPECT_EQ(screen->slider()->isEnabled(), c.slider);
    }

    // A drag: reports leave the slider alone; the seek leaves when it is let go.
    screen->rhPositionChanged(247, 300);
    screen->onSliderEditingDidBegin();
    screen->rhPositionChanged(250, 300);
    EXPECT_EQ(screen->slider()->value(), 247.f);
    screen->slider()->setValue(120);
    screen->onSliderValueChanged();
    EXPECT_EQ(screen->playedTimeLabel()->text(), QStringLiteral("2:00"));
    EXPECT_EQ(screen->elapsedTimeLabel()->text(), QStringLiteral("-3:00"));
    EXPECT_EQ(tv.count(QStringLiteral("Seek")), 0);
    screen->onSliderEditingDidEnd();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Seek")) == 1; }));
    EXPECT_EQ(tv.requestsOf(QStringLiteral("Seek")).value(0).arguments.value(QStringLiteral("Target")), QStringLiteral("0:02:00"));
    EXPECT_EQ(screen->helper()->estimatedPosition(), 119);

    // Volume goes to the renderer as a whole number.
    screen->volume()->setValue(37.6f);
    screen->onSetVolume();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("SetVolume")) == 1; }));
    EXPECT_EQ(tv.requestsOf(QStringLiteral("SetVolume")).value(0).arguments.value(QStringLiteral("DesiredVolume")), QStringLiteral("37"));

    // Pause and resume.
    screen->onPlay();
    EXPECT_FALSE(screen->playButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled(); }));
    EXPECT_TRUE(screen->showsPlayImage());
    screen->onPlay();
    ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled() && !screen->showsPlayImage(); }));

    // The end: play image, 0:00, still open.
    tv.setPosition(58, 60);
    tick(6);
    tv.setState(QStringLiteral("STOPPED"));
    tick(2);
    EXPECT_TRUE(screen->showsPlayImage());
    EXPECT_EQ(screen->playedTimeLabel()->text(), QStringLiteral("0:00"));
    EXPECT_EQ(root->presentedViewController(), screen);

    // Done stops the renderer and closes at once.
    const int stops = tv.count(QStringLiteral("Stop"));
    screen->onDone();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Stop")) == stops + 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "the screen goes with its presentation";
}

TEST_F(RemoteScreensTest, AFailedOpenClosesTheVideoScreenBehindTheError)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setFailing({QStringLiteral("SetAVTransportURI")});
    auto* screen = new RemoteMoviePlayer;
    screen->playOn(tv.listed(), KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/404.mp4")),
                   QStringLiteral("Clip"), QString());
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == nullptr; }));
    KNAlertController* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Error"));
    EXPECT_EQ(alert->message(), QStringLiteral("Open command failed"));
    EXPECT_EQ(tv.count(QStringLiteral("Play")), 0);
}

TEST_F(RemoteScreensTest, PhoneGeometryOfTheVideoScreen)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    ui::Device::setSafeAreaInsets(QMarginsF(0, 20, 0, 34));
    window.widget()->resize(390, 844);
    auto* screen = new RemoteMoviePlayer;
    screen->playOn(tv.listed(), KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/clip.mp4")),
                   QStringLiteral("Clip"), QString());
    ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled(); }));
    QCoreApplication::processEvents();
    // Portrait: two rows, the buttons above the volume, all above the safe area.
    EXPECT_EQ(screen->topView()->geometry().bottom() + 1, 64);
    EXPECT_EQ(screen->bottomView()->geometry().bottom() + 1, 844);
    EXPECT_LT(screen->playButton()->mapTo(screen->view(), QPoint()).y(), screen->volume()->mapTo(screen->view(), QPoint()).y());
    EXPECT_LE(screen->volume()->mapTo(screen->view(), QPoint(0, screen->volume()->height())).y(), 844 - 34);
    screenshot(window.widget(), QStringLiteral("remote_video_screen_phone.png"));
    // Landscape: one row, the volume at the left of the buttons.
    window.widget()->resize(844, 390);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->playButton()->mapTo(screen->view(), QPoint()).y(), screen->volume()->mapTo(screen->view(), QPoint()).y() - 2);
    EXPECT_LT(screen->volume()->mapTo(screen->view(), QPoint(screen->volume()->width(), 0)).x(),
              screen->previousButton()->mapTo(screen->view(), QPoint()).x());
    ui::Device::setSafeAreaInsets(QMarginsF());
    screen->onDone();
}

TEST_F(RemoteScreensTest, EveryPictureChangeIsStopThenAddressThenPlay)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    RemoteImagePlayer& player = RemoteImagePlayer::shared();
    player.playOn(tv.uuid(), pictures(0, 5), 2);
    ASSERT_EQ(root->presentedViewController(), &player);
    EXPECT_EQ(player.titleItem()->text(), QStringLiteral("3 / 5"));
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Play")) == 1; }));
    EXPECT_EQ(tv.actions(), (QStringList{QStringLiteral("Stop"), QStringLiteral("SetAVTransportURI"), QStringLiteral("Play")}));
    EXPECT_EQ(shown(tv), QStringList{QStringLiteral("p2.jpg")});
    EXPECT_EQ(tv.requestsOf(QStringLiteral("SetAVTransportURI")).value(0).arguments.value(QStringLiteral("CurrentURIMetaData")),
              QStringLiteral("<DIDL-Lite>2</DIDL-Lite>"));
    ASSERT_TRUE(player.tableView()->cellForRowAtIndexPath({0, 2}));
    EXPECT_TRUE(player.tableView()->cellForRowAtIndexPath({0, 2})->isSelected());
    EXPECT_TRUE(player.tableView()->cellForRowAtIndexPath({0, 2})->selectedBackgroundView()->isVisible());
    screenshot(window.widget(), QStringLiteral("remote_picture_player.png"));

    // Two quick choices before the renderer confirmed the first stop: the later wins.
    tv.setSlowActions({QStringLiteral("Stop")}, 200);
    player.onNext();
    player.onNext();
    EXPECT_EQ(player.titleItem()->text(), QStringLiteral("5 / 5"));
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Play")) == 2; }));
    settle(400);
    EXPECT_EQ(shown(tv), (QStringList{QStringLiteral("p2.jpg"), QStringLiteral("p4.jpg")}));
    tv.setSlowActions({}, 0);

    // Bounds: next on the last does nothing; previous walks back to the first and stops there.
    EXPECT_FALSE(player.nextButton()->isEnabled());
    const int before = int(tv.actions().size());
    player.onNext();
    settle();
    EXPECT_EQ(int(tv.actions().size()), before);
    for (int i = 0; i < 4; ++i) {
        player.onPrevious();
        ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Play")) == 3 + i; }));
    }
    EXPECT_EQ(player.titleItem()->text(), QStringLiteral("1 / 5"));
    EXPECT_FALSE(player.previousButton()->isEnabled());
    EXPECT_TRUE(player.nextButton()->isEnabled());
    player.onPrevious();
    settle();
    EXPECT_EQ(shown(tv).last(), QStringLiteral("p0.jpg"));
    EXPECT_EQ(tv.count(QStringLiteral("Play")), 6);

    // A swipe to the next page shows it; half a page and back changes nothing.
    auto* pages = player.collectionView();
    const int width = pages->viewport()->width();
    pages->setContentOffset(QPointF(width * 0.4, 0));
    player.scrollViewDidEndDecelerating();
    settle();
    EXPECT_EQ(player.lastIndex(), 0);
    pages->setContentOffset(QPointF(width * 0.9, 0));
    player.scrollViewDidEndDecelerating();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Play")) == 7; }));
    EXPECT_EQ(shown(tv).last(), QStringLiteral("p1.jpg"));

    // Back stops the renderer and closes; the closed screen is deleted and
    // the next showing makes a new one.
    const QPointer<RemoteImagePlayer> closed(&player);
    player.onBack();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(player.lastIndex(), -1);
    EXPECT_FALSE(RemoteImagePlayer::exists());
    EXPECT_TRUE(waitFor([&] { return tv.actions().last() == QStringLiteral("Stop"); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "the closed picture screen is kept";
}

TEST_F(RemoteScreensTest, PictureListStartsEmptyAndGrowingLists)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    // An empty list is presented and dismissed at once; nothing is sent.
    RemoteImagePlayer::shared().playOn(tv.uuid(), {}, 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    settle();
    EXPECT_TRUE(tv.actions().isEmpty());

    // A start outside the list shows the first picture.
    RemoteImagePlayer* player = &RemoteImagePlayer::shared();
    player->playOn(tv.uuid(), pictures(0, 5), 7);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Play")) == 1; }));
    EXPECT_EQ(shown(tv), QStringList{QStringLiteral("p0.jpg")});
    EXPECT_EQ(player->titleItem()->text(), QStringLiteral("1 / 5"));

    // More pictures while the third of three is shown: 3 / 5 and next enabled.
    player->onBack();
    player = &RemoteImagePlayer::shared();
    player->playOn(tv.uuid(), pictures(0, 3), 2);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Play")) == 2; }));
    EXPECT_FALSE(player->nextButton()->isEnabled());
    player->update(pictures(3, 2));
    EXPECT_EQ(player->titleItem()->text(), QStringLiteral("3 / 5"));
    EXPECT_TRUE(player->nextButton()->isEnabled());
    EXPECT_EQ(player->tableView()->indexPathsForSelectedItems().value(0).item, 2);
    EXPECT_EQ(tv.count(QStringLiteral("Play")), 2) << "adding pictures sends nothing";
    player->onNext();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Play")) == 3; }));
    EXPECT_EQ(shown(tv).last(), QStringLiteral("p3.jpg"));

    // Phone portrait: the list is a 251-point band under the 44-point bar.
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    window.widget()->resize(390, 844);
    QCoreApplication::processEvents();
    EXPECT_EQ(player->tableView()->geometry(), QRect(0, 44, 390, 251));
    EXPECT_TRUE(player->horizontalLine()->isVisible());
    EXPECT_FALSE(player->verticalLine()->isVisible());
    screenshot(window.widget(), QStringLiteral("remote_picture_player_phone.png"));
    window.widget()->resize(844, 390);
    QCoreApplication::processEvents();
    EXPECT_EQ(player->tableView()->geometry().width(), 250);
    EXPECT_TRUE(player->verticalLine()->isVisible());
    EXPECT_EQ(player->lastIndex(), 3) << "a change of size only re-scrolls";
    player->onBack();
}

// ---------------------------------------------------------------------------
// Answers that come after the screen closed

namespace {

// A playable address that comes only when the test lets it.
class LateURL : public KNURL {
public:
    explicit LateURL(QUrl address) : m_address(std::move(address)) {}
    QString string() const override { return m_address.toString(); }
    void generateURLWithCompletion(URLCompletion completion) override { m_pending = std::move(completion); }
    bool asked() const { return bool(m_pending); }
    void answer()
    {
        if (m_pending)
            std::exchange(m_pending, nullptr)(m_address, QString());
    }

private:
    QUrl m_address;
    URLCompletion m_pending;
};

} // namespace

TEST_F(RemoteScreensTest, AVideoScreensPauseThatFailsAfterDoneIsLoggedNotShown)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    auto* screen = new RemoteMoviePlayer;
    screen->playOn(tv.listed(), KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/clip.mp4")),
                   QStringLiteral("Clip"), QString());
    ASSERT_TRUE(waitFor([&] { return screen->playButton()->isEnabled(); }));

    // The renderer hangs on Pause and then refuses it; Done comes first.
    WarningLog log;
    tv.setSlowActions({QStringLiteral("Pause")}, 700);
    tv.setFailing({QStringLiteral("Pause")});
    screen->onPlay();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Pause")) == 1; }));
    screen->onDone();
    ASSERT_EQ(root->presentedViewController(), nullptr);
    settle(1200);
    EXPECT_EQ(shownAlert(), nullptr) << "the failure of a closed screen's Pause was shown";
    EXPECT_EQ(KNUtils::topViewController(), root);
}

TEST_F(RemoteScreensTest, APictureThatFailsOrArrivesAfterBackIsLoggedNotShown)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    RemoteImagePlayer* player = &RemoteImagePlayer::shared();

    // The renderer takes its time over the address and refuses it; the user
    // goes back meanwhile.
    WarningLog log;
    tv.setSlowActions({QStringLiteral("SetAVTransportURI")}, 700);
    tv.setFailing({QStringLiteral("SetAVTransportURI")});
    player->playOn(tv.uuid(), pictures(0, 3), 1);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("SetAVTransportURI")) == 1; }));
    player->onBack();
    ASSERT_EQ(root->presentedViewController(), nullptr);
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Open command failed")) || shownAlert(); }));
    settle();
    EXPECT_EQ(shownAlert(), nullptr) << "the failure of a closed screen's picture was shown";
    EXPECT_TRUE(log.contains(QStringLiteral("Open command failed")));
    tv.setSlowActions({}, 0);
    tv.setFailing({});

    // While the screen shows, a refused picture still says so.
    player = &RemoteImagePlayer::shared();
    player->playOn(tv.uuid(), pictures(0, 3), 0);
    tv.setFailing({QStringLiteral("SetAVTransportURI")});
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->message(), QStringLiteral("Open command failed"));
    shownAlert()->performAction(0);
    player->onBack();
    settle();
    tv.setFailing({});

    // A picture whose address comes only after Back is not sent.
    auto late = std::make_shared<LateURL>(QUrl(QStringLiteral("http://127.0.0.1:9/late.jpg")));
    QList<RemoteImagePlayerItemPtr> items = pictures(0, 2);
    items[1]->url = late;
    const int addresses = tv.count(QStringLiteral("SetAVTransportURI"));
    player = &RemoteImagePlayer::shared();
    player->playOn(tv.uuid(), items, 1);
    ASSERT_TRUE(waitFor([&] { return late->asked(); }));
    player->onBack();
    late->answer();
    settle(300);
    EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), addresses) << "a picture was sent after Back";
}
