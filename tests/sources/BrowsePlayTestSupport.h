#pragma once

// Shared pieces of the tests that open a source's list and play a row in the
// engine player: a one-column stack, a list shown in it until it has loaded,
// row look-up, waiting for playback, and the play-pause-replay steps that
// show a played place kept and resumed.

#include "player/video/VideoPlayerTestSupport.h"

#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAlertController.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNUtils.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCSettingsController.h"
#include "player/video/KNVLCVideoPlayerChapter.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

#include <QPointer>
#include <QTest>

#include <functional>

namespace browseplaytest {

// A column stack that lets its one column run commands and counts the
// columns it is asked to push.
class OneColumnStack : public KDCollectionViewTemplateDelegate {
public:
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol*) override { return true; }
    void collectionPushNextController(KDColumnProvider, const QString&, std::optional<ui::IndexPath>) override
    {
        ++pushes;
    }
    int pushes = 0;
};

// Index of the row shown as `name` in the holder's list; -1 when there is none.
inline int rowNamed(const KDPlainCollectionViewHolder* holder, const QString& name)
{
    const auto& rows = holder->displayArray();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->value() && rows[i]->value()->name() == name)
            return i;
    return -1;
}

// Shows the list `holder` in `parent` as the one column of `stack` and waits
// until it has loaded; the holder once its rows are in, nullptr when it is
// none, its loading failed or did not end within `waitMs`.
inline KDPlainCollectionViewHolder* showLoaded(KDPlainCollectionViewHolder* holder, OneColumnStack& stack,
                                               QWidget* parent, int waitMs)
{
    if (!holder)
        return nullptr;
    holder->setHierarchyDelegate(&stack);
    holder->setParent(parent);
    holder->show();
    if (!QTest::qWaitFor([holder] { return holder->loader()->result() != KDLoaderResultLoading; }, waitMs))
        return nullptr;
    return holder->loader()->result() == KDLoaderResultDone ? holder : nullptr;
}

inline bool waitPlaying(KDVLCVideoPlayer* player, int waitMs)
{
    return QTest::qWaitFor(
        [player] { return player->vlcPlayer() && player->playbackStarted() && player->vlcPlayer()->isPlaying(); },
        waitMs);
}

// The text of the alert on top, empty when none shows.
inline QString alertMessage()
{
    auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
    return alert ? alert->message() : QString();
}

// What the engine player shows for a file that holds no video: the failure's
// words and that the file is not a video. Neither what the engine logs while
// it tries its readers on every play, nor an error number or the file's path.
constexpr const char* kNotAVideoAlert = "Initialization failed: The file is not a video";

// Taps a row whose file holds no video (`tapRow`): no player stays, the alert
// says the file is not a video, and its picture goes to the screenshot `shot`
// of `window`.
inline void expectNotAVideoAlert(const std::function<void()>& tapRow, QWidget* window, const QString& shot,
                                 int waitMs)
{
    tapRow();
    ASSERT_TRUE(QTest::qWaitFor([] { return !alertMessage().isEmpty(); }, waitMs));
    EXPECT_EQ(alertMessage().toStdString(), kNotAVideoAlert);
    EXPECT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() == nullptr; }, waitMs));
    EXPECT_FALSE(testsupport::saveScreenshot(window, shot).isEmpty());
}

// From a first play that started at the beginning: plays to 8 s (at rate 4),
// pauses, checks that the place of `videoID` is kept, stops, plays again
// through `tapRow`, and checks that the engine starts two seconds before the
// kept place. With `untilResumed`, also waits until playback reaches it.
// `presented` tells whether a player is still shown.
inline void pauseStopAndResume(KDVLCVideoPlayer* player, const std::shared_ptr<KNVideoID>& videoID,
                               const std::function<void()>& tapRow,
                               const std::function<bool(KDVLCVideoPlayer*)>& presented, int waitMs,
                               bool untilResumed)
{
    EXPECT_TRUE(videoplayertest::startTimeOptions(player->vlcPlayer()).isEmpty());
    videoplayertest::playFaster(player);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 8000; }, waitMs));
    player->pausePlayback();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return player->vlcPlayer()->state() == vlc::MediaPlayerState::Paused; }, waitMs));
    const KNVideoTimeInfoPtr saved = KNPlayedTimeSettings::shared().videoInfoForVideoID(videoID);
    ASSERT_TRUE(saved);
    ASSERT_GE(saved->time(), 8);
    QPointer<KDVLCVideoPlayer> first(player);
    KDVLCVideoPlayer::stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first || !presented(first); }, waitMs));

    // Second play: resumes two seconds before the saved time.
    tapRow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return KDVLCVideoPlayer::currentPlayer() && presented(KDVLCVideoPlayer::currentPlayer()); }, waitMs));
    player = KDVLCVideoPlayer::currentPlayer();
    ASSERT_TRUE(waitPlaying(player, waitMs));
    EXPECT_EQ(videoplayertest::startTimeOptions(player->vlcPlayer()),
              QStringList{QStringLiteral("start-time=%1").arg(saved->time() - 2)});
    if (untilResumed) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return player->vlcPlayer()->time().intValue() >= (saved->time() - 2) * 1000; }, waitMs));
    }
}

// The length of the clip a subtitle test plays twice. Each play goes on
// while the subtitle file is copied from the server and the engine opens it,
// which takes seconds on a busy machine, and the second play resumes near
// where the first stopped: a short clip could end before its subtitle track
// arrives, and the player close with it.
constexpr int kSubtitleClipSeconds = 60;

// Picks the subtitle track whose name contains `trackName` in the in-player
// panel, as the user does, closes the player, plays the video again through
// `tapRow`, and checks that the new session shows that track once the engine
// lists it (with subtitles switched on by nothing else).
inline void chooseSubtitlesAndReopen(KDVLCVideoPlayer* player, const std::shared_ptr<KNVideoID>& videoID,
                                     const QString& trackName, const std::function<void()>& tapRow,
                                     const std::function<bool(KDVLCVideoPlayer*)>& presented, int waitMs)
{
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->vlcPlayer()->videoSubTitlesNames().join(u'|').contains(trackName); }, waitMs));
    const auto [audio, currentAudio] = player->audioTracks();
    const auto [subtitles, currentSubtitles] = player->subtitlesTracks();
    const auto [chapters, currentChapter] = player->chapters();
    KNVLCVideoPlayerTrackPtr chosen;
    for (const KNVLCVideoPlayerTrackPtr& track : subtitles)
        if (track->name().contains(trackName))
            chosen = track;
    ASSERT_TRUE(chosen);
    ASSERT_NE(player->vlcPlayer()->currentVideoSubTitleIndex(), chosen->index()) << "subtitles start off";
    auto* panel = new KDVLCSettingsController(audio, currentAudio, subtitles, currentSubtitles, chapters,
                                              currentChapter, 0, player);
    panel->audioSettingsController()->setCurrentSubtitlesTrack(chosen);
    player->settingsControllerDidFinish(panel, false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->currentVideoSubTitleIndex() == chosen->index(); },
                                waitMs));
    const KNVideoTimeInfoPtr saved = KNPlayedTimeSettings::shared().videoInfoForVideoID(videoID);
    ASSERT_TRUE(saved && saved->subtitlesTrackId());
    EXPECT_EQ(*saved->subtitlesTrackId(), chosen->index());

    QPointer<KDVLCVideoPlayer> first(player);
    KDVLCVideoPlayer::stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first || !presented(first); }, waitMs));
    tapRow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return KDVLCVideoPlayer::currentPlayer() && presented(KDVLCVideoPlayer::currentPlayer()); }, waitMs));
    QPointer<KDVLCVideoPlayer> again(KDVLCVideoPlayer::currentPlayer());
    ASSERT_TRUE(waitPlaying(again, waitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return again && again->vlcPlayer() && again->vlcPlayer()->currentVideoSubTitleIndex() == chosen->index(); },
        waitMs))
        << "reopened with " << (again && again->vlcPlayer() ? again->vlcPlayer()->currentVideoSubTitleIndex() : -2)
        << " for " << chosen->index() << " in "
        << (again && again->vlcPlayer() ? again->vlcPlayer()->videoSubTitlesNames().join(u',').toStdString() : "");
}

} // namespace browseplaytest
