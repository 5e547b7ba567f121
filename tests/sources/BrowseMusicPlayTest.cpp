// From a list screen to the device music queue on the engine streamer: a
// music row of Documents, and one of a private share of a real Samba server
// reached with a remembered log-on, tapped in its list, goes through the
// command, the router and the queue to a streamer that plays the file, with
// the music screen open over the list and the record first in history.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBSettings.h"
#include "browser/KDCollectionView.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerStreamer.h"
#include "player/music/KDMusicPlayerUI.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "servers/SambaServer.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDBrowseLocalCommandSettings.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "support/FakeKeychainStore.h"
#include "support/OtherWindows.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QThreadPool>
#include <QFile>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

constexpr int kWait = 30000;

class BrowseMusicPlayTest : public VideoPlayerFixture {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        resetStores();
        testsupport::FakeKeychainStore::install();
        KDMusicPlayerSettings::shared().setNativePlayer(false);
    }
    void TearDown() override
    {
        if (holder)
            holder->setHierarchyDelegate(nullptr);
        KDMusicPlayerUtils::shared().stopAllMusicPlayers();
        view.reset();
        // A tag reading of the played record may still run on the pool (a
        // running reading outlives its manager); the stores it uses go next.
        EXPECT_TRUE(foundation::Dispatch::pool()->waitForDone(kWait));
        resetStores();
        security::Keychain::resetShared();
        VideoPlayerFixture::TearDown();
    }
    static void resetStores()
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::shared().waitForSaves();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayerSettings::resetShared();
        KDMusicPlayerUtils::shared().reset();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDBrowseLocalCommandSettings::resetShared();
        KDCustomServersList::resetShared();
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
    }

    // Opens the command's list in the root screen and waits for it to load.
    KDPlainCollectionViewHolder* open(const KDCommandPtr& command)
    {
        if (!command)
            return nullptr;
        view.reset(command->controllerWithFrame(QRectF(0, 0, 400, 600)));
        holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
        if (!holder)
            return nullptr;
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        if (!QTest::qWaitFor([this] { return holder->loader()->result() != KDLoaderResultLoading; }, kWait))
            return nullptr;
        return holder->loader()->result() == KDLoaderResultDone ? holder.data() : nullptr;
    }

    // Taps the row named `name` and checks the whole road to a playing streamer.
    void tapAndExpectPlaying(const QString& name, qint32 location)
    {
        const int index = rowNamed(holder, name);
        ASSERT_GE(index, 0) << name.toStdString();
        const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->location(), location);

        holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});

        EXPECT_EQ(KDMusicPlayerUtils::shared().currentType(), KDMusicPlayerTypeDevice);
        ui::ViewController* top = KNUtils::topViewController();
        EXPECT_TRUE(qobject_cast<KDMusicPlayerUI*>(top)) << (top ? top->metaObject()->className() : "none");
        ASSERT_FALSE(KDHistory::shared().allHistory().isEmpty());
        EXPECT_EQ(KDHistory::shared().allHistory().first()->filename(), record->filename());
        ASSERT_TRUE(KDMusicPlayer::exists());
        EXPECT_TRUE(KDMusicPlayer::shared().originalItems().contains(record));
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                KDMusicPlayerStreamer* streamer = KDMusicPlayer::shared().streamer();
                return streamer && streamer->state() == KDMusicPlayerStreamer::Playing;
            },
            kWait));
        ASSERT_TRUE(KDMusicPlayer::shared().streamer());
        EXPECT_EQ(KDMusicPlayer::shared().streamer()->currentItem(), record) << "the tapped row plays first";
        EXPECT_EQ(stack.pushes, 0);
    }

    OneColumnStack stack;
    std::unique_ptr<QWidget> view;
    QPointer<KDPlainCollectionViewHolder> holder;
};

TEST_F(BrowseMusicPlayTest, ADocumentsMusicRowPlaysOnTheDeviceQueueWithItsScreenAndHistory)
{
    for (const char* name : {"one.mp3", "two.mp3"})
        ASSERT_TRUE(QFile::copy(fixtures::mp3(10), home->documents() + QLatin1Char('/') + QLatin1String(name)));
    ASSERT_TRUE(open(KDBrowseLocalCommand::musicCommandWithFolder(QString())));
    tapAndExpectPlaying(QStringLiteral("two.mp3"), KDMediaLocationDocuments);
}

TEST_F(BrowseMusicPlayTest, AnSMBMusicRowPlaysFromThePrivateShare)
{
    SambaServer server(SambaServer::Generation::SMB2);
    QDir().mkpath(server.privatePath() + QStringLiteral("/Albums"));
    ASSERT_TRUE(QFile::copy(fixtures::mp3(10), server.privatePath() + QStringLiteral("/Albums/song.mp3")));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                    QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                    QStringLiteral("NAS"), server.user(), server.password());
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();
    ASSERT_TRUE(open(KDBrowseSMBCommand::commandWithServerUuid(uuid, QStringLiteral("Albums"))));
    tapAndExpectPlaying(QStringLiteral("song.mp3"), KDMediaLocationSMBManual);
}

// A music row whose file holds no sound, on a private share of a real Samba
// server and in Documents: the queue stops on it with an alert that gives
// the reason, not only that it could not be played. A screenshot of the SMB
// case goes to smb-not-music-alert.png.
TEST_F(BrowseMusicPlayTest, AMusicRowThatIsNotMusicSaysWhyItCouldNotBePlayed)
{
    SambaServer server(SambaServer::Generation::SMB2);
    QDir().mkpath(server.privatePath() + QStringLiteral("/Albums"));
    ASSERT_TRUE(QFile::copy(fixtures::brokenFile(), server.privatePath() + QStringLiteral("/Albums/noise.mp3")));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                    QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                    QStringLiteral("NAS"), server.user(), server.password());
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();
    ASSERT_TRUE(QFile::copy(fixtures::brokenFile(), home->documents() + QStringLiteral("/noise.mp3")));
    struct Case {
        const char* name;
        KDCommandPtr command;
        const char* shot; // nullptr: none
    };
    const Case cases[] = {
        {"smb", KDBrowseSMBCommand::commandWithServerUuid(uuid, QStringLiteral("Albums")), "smb-not-music-alert.png"},
        {"documents", KDBrowseLocalCommand::musicCommandWithFolder(QString()), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(c.command));
        const int index = rowNamed(holder, QStringLiteral("noise.mp3"));
        ASSERT_GE(index, 0);
        holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
        ASSERT_TRUE(QTest::qWaitFor([] { return !alertMessage().isEmpty(); }, kWait));
        EXPECT_EQ(alertMessage().toStdString(), "\"noise\" could not be played: The file is not an audio file");
        if (c.shot)
            EXPECT_FALSE(testsupport::saveScreenshot(window.widget(), QString::fromLatin1(c.shot)).isEmpty());
        KDMusicPlayerUtils::shared().stopAllMusicPlayers();
        testsupport::closeWindowsBesides(window);
        while (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
    }
}

} // namespace
