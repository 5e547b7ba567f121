// From a Google Drive or OneDrive folder's list to the engine player: the
// account is signed in through its settings entry against the fake service,
// the folder opens as a list, and tapping the video's row plays it. Drive's
// file goes through the project's bearer-token reader (the fake refuses the
// contents without the account's token), and its subtitle becomes a track;
// OneDrive's plays from the download address the Graph service hands out,
// which needs no token.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/HttpMediaReader.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "servers/FakeGoogle.h"
#include "servers/FakeMicrosoft.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/gdrive/KDGoogleDriveServerSettingsCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/cloud/onedrive/KDMicrosoftOneDriveServerSettingsCommand.h"
#include "support/ScriptedBrowser.h"

#include <QFile>
#include <QTemporaryDir>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

// Plays a video out of a listed cloud folder from end to end, with a local fake in place of each
// service. A test fills the fake's root folder and writes its addresses into the user defaults
// before the settings command signs in, so that the requests go to the fake. The manager's first
// account then gives the browse command, open() loads its list, and play() taps a row and returns
// the engine player. Sign-in, loading and playback need the event loop, so they are waited for, up
// to this many milliseconds.
constexpr int kWait = 30000;

class CloudPlayTest : public VideoPlayerFixture {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        // play() waits for a KDVLCVideoPlayer, so the native player must not be chosen.
        KDVideoPlayerSettings::shared().setNativePlayer(false);
        // The reader has to accept the certificate of the fake service. The setting is static and
        // would outlast the test, so TearDown replaces it.
        vlc::HttpMediaReader::setCaFileForTesting(FakeHttpsService::certificateFile());
    }
    void TearDown() override
    {
        // The player's fixture is taken down first, before the accounts and the keychain behind
        // its media are dropped.
        VideoPlayerFixture::TearDown();
        vlc::HttpMediaReader::setCaFileForTesting(QString());
        KNGoogleDriveManager::resetShared();
        KDOneDriveManager::resetShared();
        KDOneDriveServersCache::resetShared();
        KDOneDriveAuthenticationManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
    }

    // Shows the command's list and waits for its loader. Null when the command gives another kind
    // of view or the loader is not Done in time; a loader that ends in an error also uses up the
    // whole wait. The fixture's view owns the holder, so the returned pointer is borrowed and the
    // next open() destroys what it points to.
    KDPlainCollectionViewHolder* open(const KDCommandPtr& command)
    {
        view.reset(command->controllerWithFrame(QRectF(0, 0, 400, 600)));
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
        if (!holder)
            return nullptr;
        // The holder works with the fixture's own stack; the tests take it away again before they
        // end.
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        if (!QTest::qWaitFor([holder] { return holder->loader()->result() == KDLoaderResultDone; }, kWait))
            return nullptr;
        return holder;
    }

    // Taps `name` and waits until the engine plays it.
    KDVLCVideoPlayer* play(KDPlainCollectionViewHolder* holder, const QString& name)
    {
        // A negative index means that no row has this name, and there is nothing to tap.
        const int index = rowNamed(holder, name);
        if (index < 0)
            return nullptr;
        holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
        // The tap may return before there is a player, so there are two waits: one for the player
        // to exist, one for it to play.
        if (!QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait))
            return nullptr;
        KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
        return waitPlaying(player, kWait) ? player : nullptr;
    }

    // Declared before view: members are destroyed in reverse order, so the holder goes while its
    // stack still exists.
    OneColumnStack stack;
    std::unique_ptr<QWidget> view;
};

TEST_F(CloudPlayTest, ADriveVideoPlaysThroughTheBearerReader)
{
    FakeGoogle google;
    ASSERT_TRUE(google.start());
    const QString clip = fixtures::mp4(6);
    // Without a clip the fake has nothing to serve, and the failure would show only much later as
    // a playback that never starts.
    ASSERT_FALSE(clip.isEmpty());
    google.addFile("root", {"vid-1", "clip.mp4", "video/mp4", clip});
    // The folder is deleted together with this object, so it lives to the end of the test, as long
    // as the fake may have to read the subtitle.
    QTemporaryDir dir;
    google.addFile("root", {"srt-1", "clip.srt", "application/x-subrip",
                            fixtures::writeSrt(dir.path(), QStringLiteral("clip.srt"), QStringLiteral("Hello"))});
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("client.apps.example"), KNGoogleDriveManager::clientIdSetting());
    defaults.setObject(QStringLiteral("GOCSPX-secret-24-chars-x"), KNGoogleDriveManager::clientSecretSetting());
    const QString base = google.baseUrl().toString();
    defaults.setObject(base + "/o/oauth2/v2/auth", KNGoogleDriveManager::authURLSetting());
    defaults.setObject(base + "/token", KNGoogleDriveManager::tokenURLSetting());
    defaults.setObject(base, KNGoogleDriveManager::apiURLSetting());
    defaults.setObject(base, KNGoogleDriveManager::issuerSetting());
    KDGoogleDriveServerSettingsCommand().execute(nullptr);
    // execute() does not wait for the sign-in; an account in the manager is the sign that it went
    // through.
    ASSERT_TRUE(QTest::qWaitFor([] { return !KNGoogleDriveManager::shared().servers().isEmpty(); }, kWait));

    KDPlainCollectionViewHolder* holder =
        open(KDBrowseGoogleDriveCommand::commandWithServerId(KNGoogleDriveManager::shared().servers()[0]->serverId()));
    ASSERT_TRUE(holder);
    KDVLCVideoPlayer* player = play(holder, "clip.mp4");
    ASSERT_TRUE(player);
    // That the video plays does not show how it was read; this tells the project's reader from a
    // plain address given to the engine.
    EXPECT_TRUE(player->vlcPlayer()->media()->usesReader());
    const QList<QByteArray> authorizations = google.mediaAuthorizations();
    // An empty list would let the loop below pass without checking a single header.
    ASSERT_FALSE(authorizations.isEmpty());
    for (const QByteArray& header : authorizations)
        EXPECT_TRUE(header.startsWith("Bearer ya29-")) << header.constData();
    // 206 is HTTP's Partial Content: at least one request asked for a range and got just that part
    // of the file.
    EXPECT_TRUE(google.mediaStatuses().contains(206));
    // Its subtitle, read with the token into a private copy, becomes a track.
    ASSERT_EQ(player->subtitlesURLs().size(), 1);
    // The engine takes up the subtitle some time after playback began, so its track is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->videoSubTitlesIndexes().size() >= 2; }, kWait));
    ASSERT_EQ(player->subtitleCopyPaths().size(), 1);
    // The copy must be readable by its owner alone: with mode 0600 this mask leaves nothing, with
    // 0644 it would leave both bits.
    const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    EXPECT_FALSE(QFile::permissions(player->subtitleCopyPaths().first()) & others);
    // The fake is a local of this test and is gone before TearDown, so the player is stopped while
    // its source still answers.
    KDVLCVideoPlayer::stop();
    holder->setHierarchyDelegate(nullptr);
}

TEST_F(CloudPlayTest, AOneDriveVideoPlaysFromItsDownloadAddress)
{
    FakeMicrosoft microsoft;
    ASSERT_TRUE(microsoft.start());
    const QString clip = fixtures::mp4(6);
    ASSERT_FALSE(clip.isEmpty());
    microsoft.addItem("root", {"v1", "clip.mp4", false, clip, QFileInfo(clip).size(), "video/mp4", std::nullopt, {}, {}, {}});
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("00000000-0000-0000-0000-00000000c1d0"),
                       KDOneDriveAuthenticationManager::clientIdSetting());
    defaults.setObject(microsoft.authorityUrl().toString(), KDOneDriveAuthenticationManager::authoritySetting());
    defaults.setObject(microsoft.baseUrl().toString(), KNOneDriveGraphManager::graphURLSetting());
    // The result is dropped: the call makes sure that the manager exists before the sign-in
    // starts.
    KDOneDriveManager::shared();
    KDMicrosoftOneDriveServerSettingsCommand().execute(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return !KDOneDriveManager::shared().servers().isEmpty(); }, kWait));

    KDPlainCollectionViewHolder* holder =
        open(KDBrowseOneDriveCommand::initWithServerId(KDOneDriveManager::shared().servers()[0]->identifier()));
    ASSERT_TRUE(holder);
    KDVLCVideoPlayer* player = play(holder, "clip.mp4");
    ASSERT_TRUE(player);
    // The item itself was asked for once: one request gave the download address, and starting
    // playback did not repeat it.
    EXPECT_EQ(microsoft.requestCount("/v1.0/me/drive/items/v1"), 1);
    KDVLCVideoPlayer::stop();
    holder->setHierarchyDelegate(nullptr);
}

} // namespace
