// The system music player on Qt Multimedia with one-second mp3s: what follows
// the end of a song under each repeat mode, files that cannot be played are
// passed over (and a queue of nothing but those stops), shuffling keeps the
// now-playing song first, and change notifications come only while asked for.
#include "platform/library/MediaFixtures.h"
#include "platform/library/SystemMusicPlayer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using library::MediaItem;
using library::MediaItemPtr;
using library::SystemMusicPlayer;

namespace {

// Milliseconds. The waits return as soon as their condition holds, so this long limit costs time
// only when a test fails.
constexpr int kTimeout = 20000;

// Builds a playable item without a library or an index. Adding 1 turns a path hash of 0 into the
// id 1, since 0 stands for no item.
MediaItemPtr item(const QString& path, const QString& title)
{
    auto song = std::make_shared<MediaItem>();
    song->persistentID = qHash(path) + 1;
    song->mediaType = library::MediaTypeMusic;
    song->title = title;
    song->playbackDuration = 1;
    song->filePath = path;
    return song;
}

// Gives each test three one-second songs titled "a", "b" and "c" and a player that already sends
// notifications. Members are destroyed in reverse order, so the player goes before the folder that
// holds its files.
class SystemMusicPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"a", "b", "c"}) {
            const QString path = dir.filePath(QStringLiteral("%1.mp3").arg(QLatin1String(name)));
            ASSERT_TRUE(fixtures::makeSong(path, {QString::fromLatin1(name)}));
            songs << item(path, QString::fromLatin1(name));
        }
        player.beginGeneratingPlaybackNotifications();
    }

    // An empty string means that nothing is playing, so comparisons with a title need no null
    // check.
    QString nowPlaying() const { return player.nowPlayingItem() ? player.nowPlayingItem()->title : QString(); }

    QTemporaryDir dir;
    QList<MediaItemPtr> songs;
    SystemMusicPlayer player;
};

} // namespace

TEST_F(SystemMusicPlayerTest, WhatFollowsTheEndOfASongUnderEachRepeatMode)
{
    struct Case {
        const char* name;
        SystemMusicPlayer::RepeatMode mode;
        const char* following; // after "c" ends
        SystemMusicPlayer::PlaybackState state;
    };
    // Each case starts on "c", the last song. Without repeat the player goes back to "a" but stops
    // there; repeating all goes on playing from "a"; repeating one starts "c" again.
    const Case cases[] = {
        {"none", SystemMusicPlayer::RepeatNone, "a", SystemMusicPlayer::Stopped},
        {"all", SystemMusicPlayer::RepeatAll, "a", SystemMusicPlayer::Playing},
        {"one", SystemMusicPlayer::RepeatOne, "c", SystemMusicPlayer::Playing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.setQueue(songs);
        player.setRepeatMode(c.mode);
        player.setNowPlayingItem(songs[2]);
        // Created after the song is chosen, so the spy counts only changes that come from
        // playback.
        QSignalSpy changes(&player, &SystemMusicPlayer::nowPlayingItemDidChange);
        player.play();
        // Playback must first be well past 0.1 seconds. Otherwise the next wait, which takes a
        // time below 0.1 as the sign of a new start, would be met before the song had even begun.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentPlaybackTime() > 0.2; }, kTimeout));
        // The song ends after a second; the item that follows starts from 0.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentPlaybackTime() < 0.1 || !changes.isEmpty(); },
                                    kTimeout));
        // Lets the state settle after the change; 100 ms is far less than a song's second, so the
        // next song cannot end meanwhile.
        QTest::qWait(100);
        EXPECT_EQ(nowPlaying(), c.following);
        EXPECT_EQ(player.playbackState(), c.state);
        player.stop();
    }
}

TEST_F(SystemMusicPlayerTest, FilesThatCannotBePlayedArePassedOver)
{
    // This file is never created, so opening it is bound to fail.
    const MediaItemPtr missing = item(dir.filePath("gone.mp3"), "gone");
    player.setQueue({missing, songs[1]});
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nowPlaying() == "b" && player.currentPlaybackTime() > 0.1; }, kTimeout));

    // Nothing but failures, even while repeating all: the player stops.
    player.setQueue({missing, item(dir.filePath("gone2.mp3"), "gone2")});
    player.setRepeatMode(SystemMusicPlayer::RepeatAll);
    // Repeating all would lead from the second failure back to the first without end, so the
    // player has to notice that nothing in the queue plays.
    player.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.playbackState() == SystemMusicPlayer::Stopped; }, kTimeout));
}

TEST_F(SystemMusicPlayerTest, ShufflingKeepsTheNowPlayingSongFirstAndPlaysEveryOneOnce)
{
    player.setQueue(songs);
    player.setNowPlayingItem(songs[1]);
    player.setShuffleMode(SystemMusicPlayer::ShuffleSongs);
    QStringList order{nowPlaying()};
    // Two skips reach the two songs after "b". Their order is random, so the titles are sorted
    // before the comparison: any repeated or missing song would still show.
    for (int i = 0; i < 2; ++i) {
        player.skipToNextItem();
        order << nowPlaying();
    }
    EXPECT_EQ(order.first(), "b");
    order.sort();
    EXPECT_EQ(order, (QStringList{"a", "b", "c"}));
    player.skipToNextItem();
    EXPECT_EQ(player.playbackState(), SystemMusicPlayer::Stopped) << "past the last one without repeat";
}

TEST_F(SystemMusicPlayerTest, NotificationsComeOnlyWhileAskedForAndTheRateOnlyWhilePlaying)
{
    QSignalSpy states(&player, &SystemMusicPlayer::playbackStateDidChange);
    QSignalSpy items(&player, &SystemMusicPlayer::nowPlayingItemDidChange);
    player.setQueue(songs);
    player.play();
    EXPECT_EQ(states.size(), 1);
    EXPECT_EQ(items.size(), 1);
    EXPECT_EQ(player.currentPlaybackRate(), 1.0f);
    player.pause();
    EXPECT_EQ(player.currentPlaybackRate(), 0.0f);

    player.endGeneratingPlaybackNotifications();
    player.play();
    player.skipToNextItem();
    // The two are from play and pause; the second play, after notifications were ended, adds none.
    EXPECT_EQ(states.size(), 2);
    EXPECT_EQ(items.size(), 1);
    // The skip itself still took effect; only its notification was held back.
    EXPECT_EQ(nowPlaying(), "b");
    player.stop();
}
