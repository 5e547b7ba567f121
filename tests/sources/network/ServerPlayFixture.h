#pragma once

// The fixture of the tests that list a folder of a real file server and play
// a row of it in the engine player: a private home and window (the video
// player fixture's), a server the test fills and starts, a manual server
// record that reaches it, the folder's list in a one-column stack, and the
// player that a tapped row presents.
//
// A derived fixture gives the protocol's part: which server, how a file gets
// onto it, the record that reaches it (address and log-on), the command that
// lists one of its folders, and the protocol's own shared state to reset
// before and let go after each test. The server goes at the start of the
// tear-down, where a test's own server would have gone with the test.

#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/KDCustomServersList.h"
#include "browser/KDCollectionView.h"
#include "browser/KDCommand.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "support/FakeKeychainStore.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace browseplaytest {

// A row of a listed folder: the list that shows it and its place there.
struct ListedRow {
    KDPlainCollectionViewHolder* holder = nullptr;
    int index = -1;

    explicit operator bool() const { return holder && index >= 0; }
    KDMediaInfoPtr record() const { return holder->displayArray()[index]->value()->mediaInfo(); }
    // Selects the row as a tap on it does.
    void tap() const { holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index}); }
};

class ServerPlayFixture : public videoplayertest::VideoPlayerFixture {
protected:
    static constexpr int kWait = 30000;

    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        resetSharedLists();
        resetAccess();
        testsupport::FakeKeychainStore::install();
        KDVideoPlayerSettings::shared().setNativePlayer(false);
    }
    void TearDown() override
    {
        stopServer();
        VideoPlayerFixture::TearDown();
        resetSharedLists();
        releaseAccess();
        security::Keychain::resetShared();
    }

    // The protocol's part.
    // Copies the file `localFile` to `path` on the server, making its folders.
    virtual bool putFile(const QString& path, const QString& localFile) = 0;
    // Starts the server and waits until it answers; a failure says why.
    virtual ::testing::AssertionResult startServer() = 0;
    // Stops the server and lets go of it.
    virtual void stopServer() = 0;
    // Adds the manual server record that reaches the running server, made to
    // list `folder`; its uuid.
    virtual QString addServer(const QString& folder) = 0;
    // The command that lists `folder` on the manual server `uuid`.
    virtual KDCommandPtr browseCommand(const QString& uuid, const QString& folder) = 0;
    // The log-on of the record, which the engine is never handed.
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    // The protocol's shared state: fresh before each test, and let go after
    // it once the players have gone.
    virtual void resetAccess() {}
    virtual void releaseAccess() {}

    // A SubRip file showing `text`, put at `path` on the server.
    bool putSubtitle(const QString& path, const QString& text)
    {
        QTemporaryDir dir;
        const QString written = fixtures::writeSrt(dir.path(), QFileInfo(path).fileName(), text);
        return !written.isEmpty() && putFile(path, written);
    }

    // A manual server for the running server and the list of its `folder`
    // once loaded; nullptr when it could not be listed.
    KDPlainCollectionViewHolder* openFolder(const QString& folder)
    {
        KDCommandPtr command = browseCommand(addServer(folder), folder);
        if (!command)
            return nullptr;
        view.reset(command->controllerWithFrame(QRectF(0, 0, 400, 600)));
        return showLoaded(qobject_cast<KDPlainCollectionViewHolder*>(view.get()), stack, root->view(), kWait);
    }
    // The row `name` of the listed `folder`; false when either is missing.
    ListedRow openRow(const QString& folder, const QString& name)
    {
        KDPlainCollectionViewHolder* holder = openFolder(folder);
        return holder ? ListedRow{holder, rowNamed(holder, name)} : ListedRow{};
    }
    // Taps `row`; the player it brings, or nullptr when none came.
    static KDVLCVideoPlayer* tapRow(const ListedRow& row)
    {
        row.tap();
        if (!QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait))
            return nullptr;
        return KDVLCVideoPlayer::currentPlayer();
    }
    static bool waitPlaying(KDVLCVideoPlayer* player) { return browseplaytest::waitPlaying(player, kWait); }
    // The player of the row `name` of `folder` once it plays; nullptr when
    // any step on the way failed.
    KDVLCVideoPlayer* playRow(const QString& folder, const QString& name)
    {
        const ListedRow row = openRow(folder, name);
        if (!row)
            return nullptr;
        KDVLCVideoPlayer* player = tapRow(row);
        return player && waitPlaying(player) ? player : nullptr;
    }

    // Plays the row `name` of `folder` twice. The first play starts at the
    // beginning and the engine reads through our own reader, handed neither
    // the user nor the password (`checkFirstPlay` looks further once it
    // plays); the second resumes where the first was stopped, which makes
    // the engine seek inside the remote file.
    void playTwiceResuming(const QString& folder, const QString& name,
                           const std::function<void(KDVLCVideoPlayer*, const KDMediaInfoPtr&)>& checkFirstPlay)
    {
        const ListedRow row = openRow(folder, name);
        ASSERT_TRUE(row);
        const KDMediaInfoPtr record = row.record();
        ASSERT_TRUE(record && record->videoID());
        KDVLCVideoPlayer* player = tapRow(row);
        ASSERT_TRUE(player);
        ASSERT_TRUE(waitPlaying(player));
        EXPECT_TRUE(player->vlcPlayer()->media()->usesReader());
        EXPECT_FALSE(player->vlcPlayer()->media()->url().toString().contains(user()));
        for (const QString& option : player->vlcPlayer()->media()->options())
            EXPECT_FALSE(option.contains(password())) << option.toStdString();
        checkFirstPlay(player, record);
        pauseStopAndResume(
            player, record->videoID(), [&] { row.tap(); }, [this](KDVLCVideoPlayer* p) { return presented(p); },
            kWait, true);
        if (HasFatalFailure())
            return;
        KDVLCVideoPlayer::stop();
        row.holder->setHierarchyDelegate(nullptr);
    }

    // Plays `video` of `folder`, beside which the server holds the subtitle
    // file `subtitle`: the subtitle becomes one of the engine's tracks
    // through a private copy whose path holds no log-on (`checkCopy` looks
    // further at it); chosen in the panel, the track comes back when the
    // video is played again; the copy goes with the player.
    void playWithSubtitleTwice(const QString& folder, const QString& video, const QString& subtitle,
                               const std::function<void(const QString& copy)>& checkCopy)
    {
        const ListedRow row = openRow(folder, video);
        ASSERT_TRUE(row);
        QPointer<KDVLCVideoPlayer> player(tapRow(row));
        ASSERT_TRUE(player);
        ASSERT_EQ(player->subtitlesURLs().size(), 1);
        ASSERT_TRUE(waitPlaying(player));
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->videoSubTitlesIndexes().size() >= 2; }, kWait));
        EXPECT_TRUE(player->vlcPlayer()->videoSubTitlesNames().join(u'|').contains(subtitle))
            << player->vlcPlayer()->videoSubTitlesNames().join(QLatin1String(", ")).toStdString();
        const QStringList copies = player->subtitleCopyPaths();
        ASSERT_EQ(copies.size(), 1);
        checkCopy(copies.first());
        EXPECT_FALSE(copies.first().contains(password()));
        const KDMediaInfoPtr record = row.record();
        ASSERT_TRUE(record && record->videoID());
        chooseSubtitlesAndReopen(
            player, record->videoID(), subtitle, [&] { row.tap(); },
            [this](KDVLCVideoPlayer* p) { return presented(p); }, kWait);
        if (HasFatalFailure())
            return;
        KDVLCVideoPlayer::stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !player; }, kWait));
        EXPECT_FALSE(QFile::exists(copies.first()));
        row.holder->setHierarchyDelegate(nullptr);
    }

    OneColumnStack stack;
    std::unique_ptr<QWidget> view;

private:
    static void resetSharedLists()
    {
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
    }
};

} // namespace browseplaytest
