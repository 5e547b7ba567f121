// The device queue on the real engine when the server of its songs goes: a
// queue whose server no longer answers stays on the tapped song and says why
// it could not be played; a seek past what the engine has read of a song
// whose server went mid-song ends the song, and the queue stays on it with an
// alert naming it.
// The songs come from the tests' HTTP server, stopped by the test (its port
// then refuses connections); the engine writes its sound into a WAV file.
#include "MusicQueueSupport.h"

#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerCustomStreamer.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUI.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

using namespace musictest;
using State = KDMusicPlayerStreamer::State;

namespace serverlost {

constexpr int kLostWait = 40000;

QString wavPath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("lost.wav"));
}

class MusicServerLostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("VANTROC_VLC_ARGS", "--aout=afile --audiofile-file=" + QFile::encodeName(wavPath()));
    }
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        ui::Animation::setAnimationsEnabled(false);
        KDMusicPlayerSettings::resetShared();
        KDMusicPlayer::setStreamerFactory([this](const KDMediaInfoPtr& item, qint64 startTime, bool) {
            auto* streamer = new KDMusicPlayerCustomStreamer(item, startTime);
            ++streamersMade;
            QObject::connect(streamer, &KDMusicPlayerStreamer::stateChanged, streamer,
                             [this, streamer] { states << streamer->state(); });
            return streamer;
        });
        root = new ui::ViewController;
        window = std::make_unique<ui::Window>();
        window->setRootViewController(root);
        ui::Application::setKeyWindow(window.get());
        window->widget()->resize(800, 600);
        window->widget()->show();
    }
    void TearDown() override
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        QElapsedTimer waited;
        waited.start();
        while (vlc::MediaPlayer::stoppingEngines() > 0 && waited.elapsed() < kLostWait)
            QThread::msleep(2);
        EXPECT_EQ(vlc::MediaPlayer::stoppingEngines(), 0);
        // Each alert has a window of its own: its "OK" closes it.
        for (int i = 0; i < 10; ++i) {
            auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
            if (!alert || alert->actions().isEmpty())
                break;
            alert->performAction(0);
            QCoreApplication::processEvents();
        }
        while (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        window.reset();
        home.reset();
    }

    static KDMusicPlayer& queue() { return KDMusicPlayer::shared(); }
    static KDMusicPlayerStreamer* streamer() { return queue().streamer(); }
    static QString alertMessage()
    {
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        return alert ? alert->message() : QString();
    }

    std::unique_ptr<testsupport::TestHome> home;
    std::unique_ptr<ui::Window> window;
    ui::ViewController* root = nullptr;
    int streamersMade = 0;
    QList<qint64> states;
};

} // namespace serverlost

using serverlost::MusicServerLostTest;
using serverlost::kLostWait;

TEST_F(MusicServerLostTest, AQueueWhoseServerIsGoneStaysOnTheTappedSongAndSaysWhy)
{
    const QString song = fixtures::tone(440, 3, QStringLiteral("mp3"));
    ASSERT_FALSE(song.isEmpty());
    auto server = std::make_unique<RangeHttpServer>();
    ASSERT_TRUE(server->start());
    QList<KDMediaInfoPtr> list;
    for (int i = 1; i <= 5; ++i) {
        const QString path = QStringLiteral("/song-%1.mp3").arg(i);
        server->serveFile(path, song, "audio/mpeg");
        list << recordAt(server->url(path));
    }
    server.reset(); // the server is gone: its port refuses every connection

    queue().playWithItems(list, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertMessage().isEmpty(); }, kLostWait))
        << "the queue ended on song " << queue().startIndex() + 1 << " of 5 without a word";
    EXPECT_EQ(alertMessage().toStdString(), "\"song-2.mp3\" could not be played: the server did not answer.");
    EXPECT_EQ(queue().startIndex(), 1) << "the tapped song stays current";
    EXPECT_EQ(streamer(), nullptr) << "nothing plays on";
    EXPECT_EQ(streamersMade, 1) << "no other song of the gone server was tried";
    auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
    ASSERT_TRUE(alert && alert->alertWindow());
    const QString shot =
        testsupport::saveScreenshot(alert->alertWindow()->widget(), QStringLiteral("music-server-gone-alert.png"));
    EXPECT_FALSE(shot.isEmpty());
    std::cout << "[ screen   ] " << shot.toStdString() << std::endl;
}

TEST_F(MusicServerLostTest, ASongThatCannotBeDecodedIsStillSkippedWithoutAWord)
{
    // A server that answers, but with a file the engine cannot play: the
    // next song plays, as before.
    auto server = std::make_unique<RangeHttpServer>();
    ASSERT_TRUE(server->start());
    server->serveFile(QStringLiteral("/broken.mp3"), fixtures::brokenFile(), "audio/mpeg");
    server->serveFile(QStringLiteral("/good.mp3"), fixtures::tone(440, 3, QStringLiteral("mp3")), "audio/mpeg");
    const QList<KDMediaInfoPtr> list{recordAt(server->url(QStringLiteral("/broken.mp3"))),
                                     recordAt(server->url(QStringLiteral("/good.mp3")))};
    queue().playWithItems(list, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return queue().startIndex() == 1 && streamer() && streamer()->state() == State::Playing; }, kLostWait));
    EXPECT_TRUE(alertMessage().isEmpty()) << alertMessage().toStdString();
}

TEST_F(MusicServerLostTest, ASeekPastWhatWasReadAfterTheServerWentStaysOnThatSongAndNamesIt)
{
    // Two minutes of sound, sent no faster than some 16 seconds of it a
    // second: a few seconds in, most of the song has not been read.
    const QString song = fixtures::made(
        "long-song.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=120", "-ac", "2", "-b:a", "128k"});
    ASSERT_FALSE(song.isEmpty());
    auto server = std::make_unique<RangeHttpServer>();
    ASSERT_TRUE(server->start());
    server->serveFile(QStringLiteral("/long.mp3"), song, "audio/mpeg");
    server->serveFile(QStringLiteral("/next.mp3"), fixtures::tone(440, 3, QStringLiteral("mp3")), "audio/mpeg");
    RangeHttpServer::Behaviour slow;
    slow.bytesPerSecond = 256 * 1024;
    server->setBehaviour(QStringLiteral("/long.mp3"), slow);
    QList<KDMediaInfoPtr> list{recordAt(server->url(QStringLiteral("/long.mp3"))),
                               recordAt(server->url(QStringLiteral("/next.mp3")))};
    list[0]->setTitle(QStringLiteral("Long Song"));
    list[1]->setTitle(QStringLiteral("Next Song"));
    queue().playWithItems(list, 0);
    auto* screen = new KDMusicPlayerUI;
    ASSERT_TRUE(root->presentViewController(screen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer() && streamer()->progress() >= 2; }, kLostWait));
    ASSERT_GT(streamer()->duration(), 100);

    server.reset(); // killed mid-song
    queue().seek(0.9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertMessage().isEmpty(); }, kLostWait))
        << "still " << (streamer() ? streamer()->state() : -1) << " at " << (streamer() ? streamer()->progress() : -1);
    EXPECT_EQ(alertMessage().toStdString(), "\"Long Song\" stopped: the connection to the server was lost.");
    EXPECT_TRUE(states.contains(State::Finished));
    // The queue stays on the song that was lost: nothing else is tried, and
    // the screen behind the alert names that song (a queue moving on would
    // have started the next one before the alert).
    EXPECT_EQ(queue().startIndex(), 0);
    EXPECT_EQ(streamer(), nullptr);
    EXPECT_EQ(streamersMade, 1) << "the next song of the lost server was tried";
    EXPECT_EQ(screen->songNumberLabel()->text().toStdString(), "1 / 2");
    EXPECT_EQ(screen->nameLabel()->text().toStdString(), "Long Song");
    EXPECT_EQ(KDMusicPlayerUITemplate::imageName(screen->playButton()).toStdString(), "MusicPlayer/Controls/Play");
    for (const auto& [widget, name] :
         {std::pair{screen->view(), "music-connection-lost-screen.png"},
          std::pair{qobject_cast<KNAlertController*>(KNUtils::topViewController())->alertWindow()->widget(),
                    "music-connection-lost-alert.png"}}) {
        const QString shot = testsupport::saveScreenshot(widget, QString::fromLatin1(name));
        EXPECT_FALSE(shot.isEmpty());
        std::cout << "[ screen   ] " << shot.toStdString() << std::endl;
    }
}
