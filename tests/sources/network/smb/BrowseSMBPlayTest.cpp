// From the list of an SMB folder to the engine player, against a real Samba
// server on loopback reached through a manual server "127.0.0.1:PORT/share":
// tapping a video's row plays the file through our own SMB access (the
// engine gets neither the user nor the password, in the address or in an
// option), and the second play resumes where the first stopped, which makes
// the engine seek inside the remote file. The same with the SMB2 switch off
// against a server that speaks SMB1 only.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "browser/KDCollectionView.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "servers/SambaServer.h"
#include "sources/network/KDCustomServersList.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "sources/network/smb/KNSMB.h"
#include "sources/network/smb/KNSMBCredentials.h"
#include "sources/network/smb/KNSMBSettings.h"
#include "support/FakeKeychainStore.h"

#include <QDir>
#include <QFile>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

constexpr int kWait = 30000;

class BrowseSMBPlayTest : public VideoPlayerFixture, public ::testing::WithParamInterface<SambaServer::Generation> {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
        testsupport::FakeKeychainStore::install();
        KDVideoPlayerSettings::shared().setNativePlayer(false);
    }
    void TearDown() override
    {
        VideoPlayerFixture::TearDown();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        KNSMBCredentials::resetNoted();
        KNSMB::resetShared();
        KNSMBSettings::resetShared();
        security::Keychain::resetShared();
    }

    KDPlainCollectionViewHolder* openFolder(const QString& uuid, const QString& folder)
    {
        auto command = KDBrowseSMBCommand::commandWithServerUuid(uuid, folder);
        if (!command)
            return nullptr;
        view.reset(command->controllerWithFrame(QRectF(0, 0, 400, 600)));
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
        if (!holder)
            return nullptr;
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        if (!QTest::qWaitFor([holder] { return holder->loader()->result() != KDLoaderResultLoading; }, kWait))
            return nullptr;
        return holder->loader()->result() == KDLoaderResultDone ? holder : nullptr;
    }
    static bool waitPlaying(KDVLCVideoPlayer* player) { return browseplaytest::waitPlaying(player, kWait); }

    OneColumnStack stack;
    std::unique_ptr<QWidget> view;
};

TEST_P(BrowseSMBPlayTest, AVideoRowPlaysFromTheShareAndResumesOnTheSecondPlay)
{
    const bool smb1 = GetParam() == SambaServer::Generation::SMB1;
    KNSMBSettings::shared().setSmb2(!smb1);
    SambaServer server(GetParam());
    const QString clip = fixtures::mp4(20);
    ASSERT_FALSE(clip.isEmpty());
    QDir().mkpath(server.privatePath() + QStringLiteral("/Films"));
    ASSERT_TRUE(QFile::copy(clip, server.privatePath() + QStringLiteral("/Films/clip.mp4")));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                    QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                    QStringLiteral("NAS"), server.user(), server.password());
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();

    KDPlainCollectionViewHolder* holder = openFolder(uuid, QStringLiteral("Films"));
    ASSERT_TRUE(holder);
    const int index = rowNamed(holder, QStringLiteral("clip.mp4"));
    ASSERT_GE(index, 0);
    const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
    ASSERT_TRUE(record && record->videoID());

    holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
    ASSERT_TRUE(waitPlaying(player));
    EXPECT_TRUE(player->vlcPlayer()->media()->usesReader());
    EXPECT_FALSE(player->vlcPlayer()->media()->url().toString().contains(server.user()));
    for (const QString& option : player->vlcPlayer()->media()->options()) {
        EXPECT_FALSE(option.contains(server.password())) << option.toStdString();
        EXPECT_FALSE(option.startsWith(QLatin1String("smb-user"))) << option.toStdString();
    }
    EXPECT_EQ(KNSMB::shared().serversCache().value(QStringLiteral("127.0.0.1"), !smb1), !smb1);
    pauseStopAndResume(
        player, record->videoID(),
        [&] { holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index}); },
        [this](KDVLCVideoPlayer* p) { return presented(p); }, kWait, true);
    if (HasFatalFailure())
        return;

    KDVLCVideoPlayer::stop();
    holder->setHierarchyDelegate(nullptr);
}

TEST_F(BrowseSMBPlayTest, ASubtitleBesideTheVideoOnAPrivateShareBecomesATrack)
{
    SambaServer server(SambaServer::Generation::SMB2);
    QDir().mkpath(server.privatePath() + QStringLiteral("/Talks"));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(10), server.privatePath() + QStringLiteral("/Talks/lecture.mp4")));
    fixtures::writeSrt(server.privatePath() + QStringLiteral("/Talks"), QStringLiteral("lecture.srt"),
                       QStringLiteral("Hello"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                    QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                    QStringLiteral("NAS"), server.user(), server.password());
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
    // A private copy, gone with the player; the log-on is in no path.
    const QStringList copies = player->subtitleCopyPaths();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_FALSE(QFile::permissions(copies.first())
                 & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_FALSE(copies.first().contains(server.password()));
    KDVLCVideoPlayer::stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player; }, kWait));
    EXPECT_FALSE(QFile::exists(copies.first()));
    holder->setHierarchyDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Generations, BrowseSMBPlayTest,
                         ::testing::Values(SambaServer::Generation::SMB2, SambaServer::Generation::SMB1),
                         [](const auto& info) {
                             return info.param == SambaServer::Generation::SMB1 ? std::string("SMB1")
                                                                                : std::string("SMB2");
                         });

} // namespace
