// From the list of an FTP folder to the engine player: tapping a video's row
// plays the file from the server (read through our own reader, logged in as
// the manual server's user), and the second play resumes where the first
// stopped, which makes the engine seek inside the remote file. A subtitle
// beside the video on a server without anonymous access becomes a track, and
// once chosen it comes back when the video is played again.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/ftp/KNFTPURL.h"
#include "access/KDCustomServersList.h"
#include "browser/KDCollectionView.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "servers/FtpServer.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "support/FakeKeychainStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace videoplayertest;
using namespace browseplaytest;
using testservers::FtpServer;

namespace {

constexpr int kWait = 30000;

class BrowseFTPPlayTest : public VideoPlayerFixture {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        testsupport::FakeKeychainStore::install();
        KDVideoPlayerSettings::shared().setNativePlayer(false);
    }
    void TearDown() override
    {
        VideoPlayerFixture::TearDown();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        security::Keychain::resetShared();
    }

    // Opens the list of `folder` on the manual server `uuid` and waits for its rows.
    KDPlainCollectionViewHolder* openFolder(const QString& uuid, const QString& folder)
    {
        view.reset(KDBrowseFTPCommand::commandWithServerUuid(uuid, folder)->controllerWithFrame(QRectF(0, 0, 400, 600)));
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
        if (!holder)
            return nullptr;
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        if (!QTest::qWaitFor([holder] { return holder->loader()->result() == KDLoaderResultDone; }, kWait))
            return nullptr;
        return holder;
    }

    OneColumnStack stack;
    std::unique_ptr<QWidget> view;

    static bool waitPlaying(KDVLCVideoPlayer* player) { return browseplaytest::waitPlaying(player, kWait); }
};

TEST_F(BrowseFTPPlayTest, AVideoRowPlaysFromTheServerAndResumesOnTheSecondPlay)
{
    FtpServer server;
    const QString clip = fixtures::mp4(20);
    ASSERT_FALSE(clip.isEmpty());
    QFile source(clip);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(server.writeFile(QStringLiteral("Films/clip.mp4"), source.readAll()));
    ASSERT_TRUE(server.start());
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, server.hostField(), QStringLiteral("Films"),
                                                    FtpServer::user(), FtpServer::password());
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();

    KDPlainCollectionViewHolder* holder = openFolder(uuid, QStringLiteral("Films"));
    ASSERT_TRUE(holder);
    const int index = rowNamed(holder, QStringLiteral("clip.mp4"));
    ASSERT_GE(index, 0);
    const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
    ASSERT_TRUE(record && record->videoID());

    // First play: from the start, through the project's reader.
    holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
    EXPECT_EQ(player->url(), record->url());
    ASSERT_TRUE(waitPlaying(player));
    EXPECT_TRUE(player->vlcPlayer()->media()->usesReader());
    EXPECT_FALSE(player->vlcPlayer()->media()->url().toString().contains(FtpServer::user()));
    for (const QString& option : player->vlcPlayer()->media()->options())
        EXPECT_FALSE(option.contains(FtpServer::password())) << option.toStdString();
    pauseStopAndResume(
        player, record->videoID(),
        [&] { holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index}); },
        [this](KDVLCVideoPlayer* p) { return presented(p); }, kWait, true);
    if (HasFatalFailure())
        return;

    KDVLCVideoPlayer::stop();
    holder->setHierarchyDelegate(nullptr);
}

TEST_F(BrowseFTPPlayTest, ASubtitleBesideTheVideoOnAServerWithoutAnonymousAccessBecomesATrack)
{
    FtpServer server;
    server.setAnonymousAllowed(false); // what the engine could open by address alone
    QFile source(fixtures::mp4(kSubtitleClipSeconds));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(server.writeFile(QStringLiteral("Talks/lecture.mp4"), source.readAll()));
    QTemporaryDir dir;
    QFile subtitle(fixtures::writeSrt(dir.path(), QStringLiteral("lecture.srt"), QStringLiteral("Hello")));
    ASSERT_TRUE(subtitle.open(QIODevice::ReadOnly));
    ASSERT_TRUE(server.writeFile(QStringLiteral("Talks/lecture.srt"), subtitle.readAll()));
    ASSERT_TRUE(server.start());
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, server.hostField(), QStringLiteral("Talks"),
                                                    FtpServer::user(), FtpServer::password());
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();

    KDPlainCollectionViewHolder* holder = openFolder(uuid, QStringLiteral("Talks"));
    ASSERT_TRUE(holder);
    const int index = rowNamed(holder, QStringLiteral("lecture.mp4"));
    ASSERT_GE(index, 0);
    holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    QPointer<KDVLCVideoPlayer> player(KDVLCVideoPlayer::currentPlayer());
    ASSERT_EQ(player->subtitlesURLs().size(), 1);
    ASSERT_TRUE(waitPlaying(player));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->videoSubTitlesIndexes().size() >= 2; }, kWait));
    EXPECT_TRUE(player->vlcPlayer()->videoSubTitlesNames().join(u'|').contains(QStringLiteral("lecture.srt")))
        << player->vlcPlayer()->videoSubTitlesNames().join(QLatin1String(", ")).toStdString();

    // Handed over as a copy only this user can read, in a folder only this
    // user can enter, gone with the player.
    const QStringList copies = player->subtitleCopyPaths();
    ASSERT_EQ(copies.size(), 1);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(copies.first()) & others);
    EXPECT_FALSE(QFile::permissions(QFileInfo(copies.first()).path()) & others);
    EXPECT_FALSE(copies.first().contains(FtpServer::password()));
    const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
    ASSERT_TRUE(record && record->videoID());
    chooseSubtitlesAndReopen(
        player, record->videoID(), QStringLiteral("lecture.srt"),
        [&] { holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index}); },
        [this](KDVLCVideoPlayer* p) { return presented(p); }, kWait);
    if (HasFatalFailure())
        return;
    KDVLCVideoPlayer::stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player; }, kWait));
    EXPECT_FALSE(QFile::exists(copies.first()));
    holder->setHierarchyDelegate(nullptr);
}

} // namespace
