#pragma once

// Shared pieces of the engine video player tests: playable-URL objects whose
// answers the test scripts, and an application window that presents the
// player as the video command does (full screen over the top-most screen).

#include "access/cloud/onedrive/KNOneDriveURL.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNURL.h"
#include "model/KNVideoID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/video/KDVideoPlayerSettings.h"
#include "player/video/KDVLCVideoPlayer.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KNVideoPlayerSettings.h"

#include "support/MediaFixtures.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QDir>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace videoplayertest {

// How a scripted URL answers generateURLWithCompletion.
struct Answer {
    QUrl url;      // empty: no address
    QString token; // null: none
};

// Shared by the scripted URL classes: answers at once with the next scripted
// answer (the last one repeats), or, when deferred, keeps the completion for
// the test to call through answerPending().
struct Script {
    QList<Answer> answers;
    bool deferred = false;
    int requests = 0;
    QList<KNURL::URLCompletion> pending;

    void generate(KNURL::URLCompletion completion)
    {
        const Answer answer = answers.isEmpty() ? Answer{} : answers.value(std::min<int>(requests, answers.size() - 1));
        ++requests;
        if (deferred) {
            pending.append(std::move(completion));
            return;
        }
        completion(answer.url, answer.token);
    }
    // Calls the oldest kept completion with `answer`; false when none is kept.
    bool answerPending(const Answer& answer)
    {
        if (pending.isEmpty())
            return false;
        KNURL::URLCompletion completion = pending.takeFirst();
        completion(answer.url, answer.token);
        return true;
    }
};

// A playable-URL object of no particular source.
class ScriptedURL : public KNURL {
public:
    explicit ScriptedURL(QList<Answer> answers = {}) { script.answers = std::move(answers); }
    static std::shared_ptr<ScriptedURL> withFile(const QString& path)
    {
        return std::make_shared<ScriptedURL>(QList<Answer>{Answer{QUrl::fromLocalFile(path), QString()}});
    }
    static std::shared_ptr<ScriptedURL> withNone() { return std::make_shared<ScriptedURL>(QList<Answer>{Answer{}}); }

    QString string() const override { return QStringLiteral("scripted://video"); }
    void generateURLWithCompletion(URLCompletion completion) override { script.generate(std::move(completion)); }

    Script script;
};

// A OneDrive item (an expiring address) whose address is the test's file.
class ScriptedOneDriveURL : public KNOneDriveURL {
public:
    explicit ScriptedOneDriveURL(const QString& path)
        : KNOneDriveURL(QStringLiteral("onedrive://account/item"), *accept(QStringLiteral("onedrive://account/item")))
    {
        script.answers = {Answer{QUrl::fromLocalFile(path), QStringLiteral("token")}};
    }
    void generateURLWithCompletion(URLCompletion completion) override { script.generate(std::move(completion)); }

    Script script;
};

// A clock the test moves by hand.
struct FakeClock {
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    void install()
    {
        KDVLCVideoPlayer::setClockForTesting([this] { return now; });
    }
    static void uninstall() { KDVLCVideoPlayer::setClockForTesting({}); }
    void advance(qint64 seconds) { now = now.addSecs(seconds); }
};

// Engine at rate 4 so that playback tests end quickly.
inline void playFaster(KDVLCVideoPlayer* player)
{
    if (player && player->vlcPlayer())
        player->vlcPlayer()->setRate(4.0f);
}

// The engine's "start-time" options of the current media.
inline QStringList startTimeOptions(vlc::MediaPlayer* player)
{
    QStringList found;
    if (player && player->media())
        for (const QString& option : player->media()->options())
            if (option.startsWith(QLatin1String("start-time")))
                found << option;
    return found;
}

inline void resetVideoStores()
{
    KDVideoPlayerSettings::resetShared();
    KDVLCVideoPlayerSettings::resetCachedValues();
    KNVideoPlayerSettings::resetCachedValues();
    KNPlayedTimeSettings::resetShared();
}

// A private home, the application window (1024 x 768 unless a test resizes
// it) with a plain root screen, animations off, the engine without sound
// output. present() presents a player full screen from the root.
class VideoPlayerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("VANTROC_VLC_ARGS", "--aout=dummy"); }

    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        resetVideoStores();
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    }
    void TearDown() override
    {
        KDVLCVideoPlayer::stop();
        if (root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        // Alerts left up go with their windows.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        FakeClock::uninstall();
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
        resetVideoStores();
        home.reset();
    }

    // A player for `url` as the video command makes it; the completion
    // counts its runs in `completions`.
    KDVLCVideoPlayer* makePlayer(KNURLPtr url, const QString& name = QStringLiteral("Clip"),
                                 QList<KNURLPtr> subtitles = {}, std::shared_ptr<KNVideoID> videoID = nullptr)
    {
        return new KDVLCVideoPlayer(std::move(url), name, subtitles, std::move(videoID), [this] { ++completions; });
    }
    // Presents the player full screen and animated from the root, as the video command does.
    bool present(KDVLCVideoPlayer* player)
    {
        player->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
        return root->presentViewController(player, true);
    }
    bool presented(KDVLCVideoPlayer* player) const { return player && root->presentedViewController() == player; }

    static std::shared_ptr<KNVideoID> videoID(const QString& path = QStringLiteral("/videos/clip.mp4"))
    {
        return KNVideoID::videoIDWithPath(path);
    }
    static void speedUp(KDVLCVideoPlayer* player) { playFaster(player); }

    std::unique_ptr<testsupport::TestHome> home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    int completions = 0;
};

using testsupport::saveScreenshot;

// Counts the played-time store's writes while it lives.
class WriteCounter {
public:
    WriteCounter()
    {
        m_token = foundation::NotificationCenter::defaultCenter().addObserver(
            KNPlayedTimeSettings::updatedNotification(), nullptr, [this](const foundation::Notification&) { ++count; });
    }
    ~WriteCounter() { foundation::NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count = 0;

private:
    foundation::NotificationCenter::Token m_token = 0;
};

} // namespace videoplayertest
