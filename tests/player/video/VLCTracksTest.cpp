// Tracks and chapters of the engine player: the list builders' edge cases, the
// language match, and the settings panel's report applied to a real engine
// playing a Matroska file with two audio tracks, two subtitle tracks and
// three chapters.
#include "VideoPlayerTestSupport.h"

#include "model/KNVideoTimeInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCNetworkSettingsViewController.h"
#include "player/video/KDVLCSettingsController.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KNVLCVideoPlayerChapter.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>

using namespace videoplayertest;

namespace {

// Milliseconds. The engine works asynchronously, so the tests poll its state with qWaitFor up to
// this limit; the poll ends as soon as the condition holds, so a long limit costs time only when
// something fails.
constexpr int kWait = 20000;

// Makes one chapter description as the list builder takes it. An invalid QVariant leaves its key
// out of the map, so a test can tell a missing entry from one that is present with the wrong type,
// such as the text "x" given as an offset.
QVariantMap description(const QVariant& name, const QVariant& offset)
{
    QVariantMap map;
    if (name.isValid())
        map.insert(QStringLiteral("name"), name);
    if (offset.isValid())
        map.insert(QStringLiteral("timeOffset"), offset);
    return map;
}

} // namespace

// The ids decide how long the list is, and names are paired with them by position: three ids and
// two names give three tracks, two ids and three names give two.
TEST(VLCTrackListTest, NamesRunningOutAreFilledInAndExtraNamesIgnored)
{
    // Three ids, two names: the third track is "Track".
    auto [tracks, current] = KNVLCVideoPlayerTrack::buildTrackList({QStringLiteral("Disable"), QStringLiteral("English")},
                                                                   {-1, 3, 4}, 4);
    // An ASSERT, because the element checks below would read past the end of a shorter list.
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[0]->name(), QStringLiteral("Disable"));
    EXPECT_EQ(tracks[0]->index(), -1);
    EXPECT_EQ(tracks[2]->name(), QStringLiteral("Track"));
    EXPECT_EQ(tracks[2]->index(), 4);
    // Current is the list's own third entry, found by its id 4 and not by a position.
    EXPECT_EQ(current, tracks[2]);

    // More names than ids: the extra names are dropped; an unknown current id gives none.
    auto [two, none] = KNVLCVideoPlayerTrack::buildTrackList(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {7, 8}, 99);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1]->name(), QStringLiteral("b"));
    EXPECT_EQ(none, nullptr);

    // Equal ids: the first one is current.
    auto [same, first] = KNVLCVideoPlayerTrack::buildTrackList({QStringLiteral("x"), QStringLiteral("y")}, {5, 5}, 5);
    EXPECT_EQ(first, same[0]);

    // A name without an id makes no track, so the list is empty.
    EXPECT_TRUE(KNVLCVideoPlayerTrack::buildTrackList({QStringLiteral("x")}, {}, 0).first.isEmpty());
}

// The chapter count passed in decides the length of this list; descriptions only fill in what they
// have. The last argument is the zero-based index of the current chapter.
TEST(VLCTrackListTest, ChaptersAreTrimmedNumberedAndTimed)
{
    // Offsets are in milliseconds. 61500 becomes 61 whole seconds, shown as 01:01; 3725000 becomes
    // 3725 s = 3600 + 2 * 60 + 5, shown as 1:02:05.
    const QList<QVariantMap> descriptions{
        description(QStringLiteral(" Intro"), qint64(0)),           // the engine's leading space
        description(QStringLiteral("\t Middle  "), qint64(61500)),  // 61.5 s
        description(QStringLiteral("Line\n"), QStringLiteral("x")), // a line break stays; no integer offset
        description(QVariant(), qint64(3725000)),                   // no name
    };
    // Five chapters, four descriptions: the fifth has neither name nor offset.
    auto [chapters, current] = KNVLCVideoPlayerChapter::buildChapterList(5, descriptions, 1);
    ASSERT_EQ(chapters.size(), 5);
    EXPECT_EQ(chapters[0]->name(), QStringLiteral("Intro"));
    EXPECT_EQ(chapters[0]->timeOffset(), 0);
    EXPECT_EQ(chapters[0]->timeOffsetString(), QStringLiteral("00:00"));
    EXPECT_EQ(chapters[1]->name(), QStringLiteral("Middle"));
    // The half second is dropped, not rounded up to 62.
    EXPECT_EQ(chapters[1]->timeOffset(), 61);
    EXPECT_EQ(chapters[1]->timeOffsetString(), QStringLiteral("01:01"));
    EXPECT_EQ(chapters[2]->name(), QStringLiteral("Line\n"));
    // Text in place of a number gives no offset instead of 0, which would look like a chapter at
    // the very start. Without an offset there is no time string either.
    EXPECT_EQ(chapters[2]->timeOffset(), std::nullopt);
    EXPECT_EQ(chapters[2]->timeOffsetString(), std::nullopt);
    // The substitute name counts from one, so the chapter at index 3 is "Chapter 4".
    EXPECT_EQ(chapters[3]->name(), QStringLiteral("Chapter 4"));
    // From one hour on the string gains an hours part, written without a leading zero.
    EXPECT_EQ(chapters[3]->timeOffsetString(), QStringLiteral("1:02:05"));
    EXPECT_EQ(chapters[4]->name(), QStringLiteral("Chapter 5"));
    EXPECT_EQ(chapters[4]->timeOffset(), std::nullopt);
    for (int i = 0; i < chapters.size(); ++i)
        EXPECT_EQ(chapters[i]->index(), i);
    EXPECT_EQ(current, chapters[1]);

    // Index 7 lies outside the two chapters: there is then no current chapter, and the index is
    // not clamped to the last one.
    EXPECT_EQ(KNVLCVideoPlayerChapter::buildChapterList(2, {}, 7).second, nullptr);
    // With a count of 0 the four descriptions are ignored.
    EXPECT_TRUE(KNVLCVideoPlayerChapter::buildChapterList(0, descriptions, 0).first.isEmpty());
}

// The match takes lists of ids and names paired by position, and the words to look for. The words
// are lower case and the names are not, so the expected results also depend on case being ignored.
TEST(VLCTrackListTest, LanguageMatchPrefersWholeWordsThenTheEarlierTrack)
{
    const QStringList english{QStringLiteral("english")};
    struct Case {
        const char* what;
        QList<int> ids;
        QStringList names;
        QStringList components;
        // A track id, not a position: in the first case "English 5.1" stands at position 1 and the
        // expected value is its id, 2.
        std::optional<int> expected;
    };
    // In the third case the stem at id 1 scores 1 and the whole word at id 2 scores 2, so order
    // matters only between equal scores. In the case with the single id 1, "English" has no id
    // beside it and "German" does not match, so nothing is found.
    const QList<Case> cases{
        {"both English names score 2; the earlier wins", {1, 2, 3},
         {QStringLiteral("German"), QStringLiteral("English 5.1"), QStringLiteral("English")}, english, 2},
        {"a word stem (Englisch) scores 1 and is taken when nothing scores 2", {1, 2},
         {QStringLiteral("Deutsch"), QStringLiteral("Englisch")}, english, 2},
        {"a later whole word beats an earlier stem", {1, 2},
         {QStringLiteral("Englisch"), QStringLiteral("English")}, english, 2},
        {"nothing matches", {1, 2}, {QStringLiteral("Deutsch"), QStringLiteral("Francais")}, english, std::nullopt},
        {"Off has no words and never matches", {1, 2}, {QStringLiteral("English"), QStringLiteral("Off")}, {},
         std::nullopt},
        {"only positions with both an id and a name take part", {1},
         {QStringLiteral("German"), QStringLiteral("English")}, english, std::nullopt},
        {"no ids", {}, {QStringLiteral("English")}, english, std::nullopt},
    };
    // The text printed after a failure names the case, since all of them share this one line;
    // EXPECT lets the remaining cases run.
    for (const Case& c : cases)
        EXPECT_EQ(KNVLCVideoPlayerTrack::bestLanguageMatch(c.ids, c.names, c.components), c.expected) << c.what;
}

namespace {

// The engine plays the Matroska fixture; the test waits until its tracks,
// chapters and length are known, then pauses it as opening the panel does.
class VLCTracksEngineTest : public VideoPlayerFixture {
protected:
    // Returns void because the ASSERT macros leave the function with a plain return. Tests call it
    // first: it sets `player`, which the other helpers and the checks depend on.
    void startMkv()
    {
        const QString file = fixtures::mkvWithTracks();
        ASSERT_FALSE(file.isEmpty());
        // The video id is also the key under which the tests later look up the saved played time
        // and track ids.
        player = makePlayer(ScriptedURL::withFile(file), QStringLiteral("Tracks"), {}, videoID());
        ASSERT_TRUE(present(player));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Read again at each poll, since there is no engine until the address has arrived.
                // Three audio entries are "Disable" and two tracks. The slider's duration is
                // checked as well, so that the length has reached the controls and not just the
                // engine.
                vlc::MediaPlayer* p = player->vlcPlayer();
                return p && p->isPlaying() && p->audioTrackIndexes().size() >= 3 && p->videoSubTitlesIndexes().size() >= 3
                    && p->numberOfChaptersForTitle(p->currentTitleIndex()) == 3 && player->positionSlider()
                    && player->positionSlider()->duration() > 0;
            },
            kWait));
        // Pausing is a request to the engine; without the wait below a test could still read a
        // moving time.
        player->pausePlayback();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !player->vlcPlayer()->isPlaying(); }, kWait));
    }

    // The panel as the player would open it now.
    KDVLCSettingsController* panel()
    {
        // Each list is read together with its current entry at the moment of the call, so a test
        // that changes the engine's tracks must do so before asking for the panel.
        const auto [audio, currentAudio] = player->audioTracks();
        const auto [subtitles, currentSubtitles] = player->subtitlesTracks();
        const auto [chapters, currentChapter] = player->chapters();
        auto* controller = new KDVLCSettingsController(audio, currentAudio, subtitles, currentSubtitles, chapters,
                                                       currentChapter, 0, root);
        return controller;
    }

    // The first track of the list other than `current` and the "off" entry.
    static KNVLCVideoPlayerTrackPtr another(const QList<KNVLCVideoPlayerTrackPtr>& tracks, int current)
    {
        // With ids -1, 1 and 2 and current 1 this gives the track with id 2; with current -1 it
        // gives the one with id 1. Null when no other real track exists, which the callers check.
        for (const auto& track : tracks)
            if (track->index() != current && track->index() != -1)
                return track;
        return nullptr;
    }

    // Null until startMkv has run. It stays the same object when the engine is replaced, so tests
    // that reopen the media must ask it for vlcPlayer() again.
    KDVLCVideoPlayer* player = nullptr;
};

} // namespace

TEST_F(VLCTracksEngineTest, ListsComeFromTheEngine)
{
    startMkv();
    const auto [audio, currentAudio] = player->audioTracks();
    const auto [subtitles, currentSubtitles] = player->subtitlesTracks();
    const auto [chapters, currentChapter] = player->chapters();
    // "Disable" first, then the file's two tracks of each kind (the engine
    // may add subtitle files it finds beside the video).
    ASSERT_EQ(audio.size(), 3);
    ASSERT_GE(subtitles.size(), 3);
    EXPECT_EQ(subtitles.first()->index(), -1);
    ASSERT_NE(currentAudio, nullptr);
    // A track's index is the engine's id for it, which need not be its place in the list.
    EXPECT_EQ(currentAudio->index(), player->vlcPlayer()->currentAudioTrackIndex());
    // Either order of the two tracks is accepted; entry 0 is the "Disable" entry.
    EXPECT_TRUE(audio[1]->name().contains(QStringLiteral("English")) || audio[2]->name().contains(QStringLiteral("English")));

    ASSERT_EQ(chapters.size(), 3);
    EXPECT_EQ(chapters[0]->name(), QStringLiteral("Intro"));
    EXPECT_EQ(chapters[1]->name(), QStringLiteral("Middle"));
    EXPECT_EQ(chapters[2]->name(), QStringLiteral("End"));
    EXPECT_EQ(chapters[1]->timeOffset(), 2);
    EXPECT_EQ(chapters[2]->timeOffsetString(), QStringLiteral("00:04"));
    ASSERT_NE(currentChapter, nullptr);

    // The preferred language picks the English audio track by name.
    KNVideoPlayerSettings::setPreferredAudioLanguage(KNVideoPlayerSettings::preferredLanguage(QStringLiteral("German")));
    // The result is a track id, so the loop below finds the entry by index(). The language is set
    // to German here, and the track it must find is named "Deutsch".
    const std::optional<int> german = player->matchPreferredAudioTrack();
    ASSERT_TRUE(german.has_value());
    for (const auto& track : audio) {
        if (track->index() == *german) {
            EXPECT_TRUE(track->name().contains(QStringLiteral("Deutsch"))) << track->name().toStdString();
        }
    }
    KNVideoPlayerSettings::setPreferredSubtitlesLanguage(KNVideoPlayerSettings::preferredLanguage(QString()));
    // No match is an empty optional, distinct from the id -1 that stands for subtitles turned off.
    EXPECT_EQ(player->matchPreferredSubtitlesTrack(), std::nullopt);
}

// The choices are made on the panel's controllers, and nothing is expected of the engine until the
// report is handed to the player. The player then has to switch both tracks, jump to the chapter
// and store the chosen ids.
TEST_F(VLCTracksEngineTest, ReportSwitchesTracksAndChapterAndSavesTheIds)
{
    startMkv();
    vlc::MediaPlayer* engine = player->vlcPlayer();
    KDVLCSettingsController* controller = panel();
    auto* audioPanel = controller->audioSettingsController();
    // Tracks other than the current ones are picked, so that the waits further down cannot succeed
    // without a real switch.
    const auto audio = another(audioPanel->audioTracks(), engine->currentAudioTrackIndex());
    const auto subtitles = another(audioPanel->subtitlesTracks(), engine->currentVideoSubTitleIndex());
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(subtitles, nullptr);
    audioPanel->setCurrentAudioTrack(audio);
    audioPanel->setCurrentSubtitlesTrack(subtitles);
    ASSERT_NE(controller->chaptersSettingsController(), nullptr);
    const auto end = controller->chaptersSettingsController()->chapters().at(2);
    controller->chaptersSettingsController()->setCurrentChapter(end);

    // Whole seconds. The cached position is a fraction of this length: a chapter at 4 s in a 6 s
    // file would give 4 / 6, about 0.667. The length must exceed 4 s for the fraction to stay
    // below 1.
    const int duration = player->positionSlider()->duration();
    ASSERT_GT(duration, 4);
    // The second argument says whether a restart is needed, and the third is the tab that was
    // open.
    player->settingsControllerDidFinish(controller, false, 3);

    EXPECT_EQ(player->lastSelectedSettingsScreenIndex(), 3);
    // The engine takes up the new tracks and the chapter in its own time, so each of them is
    // polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->currentAudioTrackIndex() == audio->index(); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->currentVideoSubTitleIndex() == subtitles->index(); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->currentChapterIndex() == 2; }, kWait));
    // The chapter starts at 4 s: the controls show it while paused.
    ASSERT_TRUE(player->cachedPosition().has_value());
    EXPECT_FLOAT_EQ(*player->cachedPosition(), 4.0f / float(duration));
    EXPECT_FALSE(player->needsRestart());

    // The record holds the engine's ids, which are compared with index() and not with list
    // positions.
    const auto record = KNPlayedTimeSettings::shared().videoInfoForVideoID(videoID());
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->audioTrackId().has_value());
    EXPECT_EQ(*record->audioTrackId(), audio->index());
    ASSERT_TRUE(record->subtitlesTrackId().has_value());
    EXPECT_EQ(*record->subtitlesTrackId(), subtitles->index());
}

// The place, the chapter and the old engine's pointer are noted first, then the panel is opened
// and closed through its real buttons. What follows is checked on whatever engine the player holds
// afterwards.
TEST_F(VLCTracksEngineTest, ANewColourFromThePanelReopensAtOnceAtTheSamePlaceAndWritesNoTrackIds)
{
    startMkv();
    vlc::MediaPlayer* engine = player->vlcPlayer();
    // 2600 ms lies inside the chapter that runs from 2 s to 4 s, well away from both borders, so a
    // small seeking error cannot change the expected chapter.
    engine->setTime(2600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::llabs(engine->time().intValue() - 2600) < 100; }, kWait));
    // The panel then lists the chapter the engine is in as current (Middle, from 2 s).
    // The place is read together with it: a busy engine may briefly report no time.
    qint64 place = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        place = engine->time().intValue();
        return engine->currentChapterIndex() == 1 && std::llabs(place - 2600) < 100;
    }, kWait)) << place;
    const int chapterBefore = engine->currentChapterIndex();

    // Opened from its button, a new colour chosen, closed with Done.
    QTest::mouseClick(player->audioSettingsButton(), Qt::LeftButton);
    // The cast gives null both when nothing is presented and when some other controller is.
    auto* controller = qobject_cast<KDVLCSettingsController*>(player->presentedViewController());
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->chaptersSettingsController(), nullptr);
    KNVideoPlayerSettings::setCurrentSubtitlesColorIndex(4); // Yellow
    QAbstractButton* done = controller->audioSettingsController()->chrome()->leftButton();
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(player->presentedViewController(), nullptr);

    // The engine takes the new colour only when a media opens: a new one at
    // once, at the same place (not two seconds earlier), paused as before.
    ASSERT_NE(player->vlcPlayer(), nullptr);
    // From here on the old pointer is compared but not dereferenced, because the object behind it
    // may be gone.
    EXPECT_NE(player->vlcPlayer(), engine);
    EXPECT_EQ(player->vlcPlayer()->textRendererColor(), KNVideoPlayerSettings::currentSubtitlesColor());
    // The reopening has already happened, so neither a pending restart nor a stored place for one
    // may be left over.
    EXPECT_FALSE(player->needsRestart());
    EXPECT_FALSE(player->cachedPosition().has_value());
    // The new engine has to open the media before it can rest at the place, so its state is
    // awaited before its time is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->state() == vlc::MediaPlayerState::Paused; }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::llabs(player->vlcPlayer()->time().intValue() - place) < 100; }, kWait))
        << player->vlcPlayer()->time().intValue() << " instead of " << place;
    EXPECT_EQ(player->vlcPlayer()->currentChapterIndex(), chapterBefore);

    // Only a played time: no track ids.
    const auto record = KNPlayedTimeSettings::shared().videoInfoForVideoID(videoID());
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->audioTrackId().has_value());
    EXPECT_FALSE(record->subtitlesTrackId().has_value());
    // The record keeps whole seconds. The place is within 100 ms of 2600, so the integer division
    // gives 2.
    EXPECT_EQ(record->time(), place / 1000);

    QTest::qWait(200); // the frame of the new media
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(window.widget()->grab().toImage().save(folder + QStringLiteral("/video-player-new-subtitle-colour.png")));
}

// The settings are stored first and the report makes the player pass them on. They are kept in
// milliseconds and the engine counts in microseconds: 1500 becomes 1500000 and -300 becomes
// -300000.
TEST_F(VLCTracksEngineTest, RestartFlagAndDelaysFromTheReport)
{
    startMkv();
    KDVLCVideoPlayerSettings::setAudioDelay(1500);
    KDVLCVideoPlayerSettings::setSubtitlesDelay(-300);
    KDVLCVideoPlayerSettings::setPlaybackSpeed(KDVLCVideoPlayerSettings::PlaybackSpeed::x1_50);
    KDVLCSettingsController* controller = panel();
    player->settingsControllerDidFinish(controller, true, 1);
    vlc::MediaPlayer* engine = player->vlcPlayer();
    // The flag is only noted at this point, while the delays and the speed already apply to the
    // running engine.
    EXPECT_TRUE(player->needsRestart());
    EXPECT_EQ(engine->currentAudioPlaybackDelay(), 1500000);
    EXPECT_EQ(engine->currentVideoSubTitleDelay(), -300000);
    EXPECT_FLOAT_EQ(engine->rate(), 1.5f);
}

TEST_F(VLCTracksEngineTest, SettingsButtonOpensThePanelAndDoneReportsToThePlayer)
{
    startMkv();
    // startMkv leaves the engine paused. It has to play again here, or the pause expected below
    // would prove nothing about opening the panel.
    player->vlcPlayer()->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->isPlaying(); }, kWait));

    player->showAudioAndSubtitleSettings();
    auto* controller = qobject_cast<KDVLCSettingsController*>(player->presentedViewController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->viewControllers().size(), 5); // with chapters
    EXPECT_EQ(controller->selectedIndex(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->vlcPlayer()->isPlaying(); }, kWait));

    // Done on the network tab closes the panel; the player keeps the tab for next time.
    controller->setSelectedIndex(4);
    // The tab's screen is wrapped in a navigation controller, so the network screen is its top
    // controller.
    auto* nav = qobject_cast<ui::NavigationController*>(controller->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto* network = qobject_cast<KDVLCNetworkSettingsViewController*>(nav->topViewController());
    ASSERT_NE(network, nullptr);
    network->onDone();
    EXPECT_EQ(player->presentedViewController(), nullptr);
    EXPECT_EQ(player->lastSelectedSettingsScreenIndex(), 4);

    player->showAudioAndSubtitleSettings();
    // Fetched again because the first panel has been dismissed. The first opening started on tab
    // 0, so 4 can only come from the tab the player kept.
    controller = qobject_cast<KDVLCSettingsController*>(player->presentedViewController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->selectedIndex(), 4);
}
