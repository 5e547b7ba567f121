// Without the media module: a player's item fails on a later turn as an
// unplayable file does (an error, paused, never "played to the end"), a queue
// item's load reports false, the video screen still opens and closes, no
// output device is listed and FLAC is not taken as decodable. The module is
// opened once per process, so each case runs in a child process (a fresh copy
// of this binary) that looks for the module in an empty folder.
#include "platform/media/AudioSession.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MediaModule.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/Window.h"
#include "support/MediaFixtures.h"

#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using media::Player;
using media::PlayerItem;

namespace {

constexpr int kTimeout = 10000;

// What went wrong in the child, one line each.
using Failures = QStringList;

void check(Failures& failures, bool held, const char* what)
{
    if (!held)
        failures << QString::fromLatin1(what);
}

// Runs `body` in a child whose module folder is empty: the child exits 0
// when every check held and otherwise prints the ones that failed.
void expectWithoutModule(const std::function<void(Failures&)>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Made by the parent only; the child inherits the variable.
    std::unique_ptr<QTemporaryDir> empty;
    if (!qEnvironmentVariableIsSet("VANTROC_MEDIA_MODULE_DIR")) {
        empty = std::make_unique<QTemporaryDir>();
        qputenv("VANTROC_MEDIA_MODULE_DIR", QFile::encodeName(empty->path()));
    }
    EXPECT_EXIT(
        {
            Failures failures;
            body(failures);
            for (const QString& failure : failures)
                std::fprintf(stderr, "failed: %s\n", qPrintable(failure));
            std::exit(failures.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "no media module found");
    qunsetenv("VANTROC_MEDIA_MODULE_DIR");
}

TEST(MediaModuleMissingTest, APlayersItemFailsWithAnErrorOnALaterTurn)
{
    expectWithoutModule([](Failures& failures) {
        // A file the module would play: the failure is the module's absence.
        Player player(new PlayerItem(QUrl::fromLocalFile(fixtures::mp3(1))));
        PlayerItem* item = player.currentItem();
        bool ended = false;
        bool failedToEnd = false;
        QObject::connect(item, &PlayerItem::didPlayToEndTime, [&] { ended = true; });
        QObject::connect(item, &PlayerItem::failedToPlayToEndTime, [&] { failedToEnd = true; });
        player.seek(1);
        player.setRate(2.0);
        player.play();
        check(failures, item->status() == PlayerItem::Status::unknown, "the failure waits for a later turn");
        check(failures, QTest::qWaitFor([&] { return item->status() == PlayerItem::Status::failed; }, kTimeout),
              "the item fails");
        check(failures, !item->error().isEmpty(), "the failure has an error");
        check(failures, player.timeControlStatus() == Player::TimeControlStatus::paused, "the player is paused");
        player.play();
        QTest::qWait(50);
        check(failures, player.timeControlStatus() == Player::TimeControlStatus::paused,
              "play after failing does nothing");
        check(failures, !ended && !failedToEnd, "nothing was played, so nothing ended");
        check(failures, item->duration() == 0.0, "no length");
    });
}

TEST(MediaModuleMissingTest, AQueueItemsLoadFailsAndTheQueueStillWorks)
{
    expectWithoutModule([](Failures& failures) {
        media::QueuePlayer queue;
        media::QueuePlayerItem first(QUrl::fromLocalFile(fixtures::mp3(1)));
        media::QueuePlayerItem second(QUrl::fromLocalFile(fixtures::mp3(1)));
        std::optional<bool> loaded;
        first.loadTracks([&](bool ok) { loaded = ok; });
        check(failures, !loaded.has_value(), "the answer comes on a later turn");
        check(failures, QTest::qWaitFor([&] { return loaded.has_value(); }, kTimeout), "the load is answered");
        check(failures, loaded == false && !first.isLoaded(), "the load failed");
        second.loadTracks([](bool) {});
        queue.append(&first);
        queue.append(&second);
        queue.play();
        queue.seek(1);
        media::AudioSession::shared()->reportOutputVolume(0.5f);
        check(failures, qFuzzyCompare(first.engine()->volume(), 0.5f), "the engine still follows the session");
        queue.advanceToNextItem();
        check(failures, queue.currentItem() == &second, "the queue moves on");
        queue.pause();
        queue.removeAllItems();
        check(failures, queue.currentItem() == nullptr, "and empties");
    });
}

TEST(MediaModuleMissingTest, TheVideoScreenOpensAndCloses)
{
    expectWithoutModule([](Failures& failures) {
        ui::Window window;
        auto* root = new ui::ViewController;
        window.setRootViewController(root);
        window.widget()->resize(640, 480);
        window.widget()->show();
        auto* screen = new media::PlayerViewController;
        auto* player = new Player(new PlayerItem(QUrl::fromLocalFile(fixtures::mp3(1))), screen);
        screen->setPlayer(player);
        check(failures, root->presentViewController(screen, false), "the screen is presented");
        check(failures, screen->videoWidget() && screen->videoWidget()->parentWidget() == screen->view(),
              "a picture area stands in the screen");
        check(failures, player->engine()->videoOutput() == screen->videoWidget(), "and is the player's output");
        QPointer<media::PlayerViewController> alive(screen);
        QTest::mouseClick(screen->playPauseButton(), Qt::LeftButton);
        check(failures,
              QTest::qWaitFor([&] { return player->currentItem()->status() == PlayerItem::Status::failed; }, kTimeout),
              "the item fails");
        QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        check(failures, alive.isNull(), "Done closes the screen");
    });
}

TEST(MediaModuleMissingTest, NoOutputsAndNoFlac)
{
    expectWithoutModule([](Failures& failures) {
        check(failures, media::mediaBackend() == nullptr, "no backend");
        check(failures, media::audioOutputs().isEmpty(), "no outputs listed");
        check(failures, media::defaultAudioOutput().isEmpty(), "no default output");
        check(failures, !media::platformDecodesFlac(), "FLAC is not decodable");
        media::AudioSession* session = media::AudioSession::shared();
        session->setOutputDevice("some-sink");
        check(failures, session->outputDevice() == "some-sink", "a chosen output is still kept");
    });
}

TEST(MediaModuleTest, TheBuiltModuleIsFoundAndAnswers)
{
    media::MediaBackend* backend = media::mediaBackend();
    ASSERT_NE(backend, nullptr) << "libvantroc_qtmedia.so was not found";
    std::unique_ptr<media::PlaybackEngine> engine = backend->createEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->mediaStatus(), media::PlaybackEngine::MediaStatus::noMedia);
    // An id the desktop does not know plays on the default output.
    engine->setAudioOutputDevice("no-such-sink");
    EXPECT_EQ(engine->audioOutputDevice(), backend->defaultAudioOutput());
}

} // namespace
