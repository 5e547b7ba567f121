// From a source's list to the Favorites and History screens and back, with
// real servers: a video of a manual SMB server with a password (Samba on
// loopback), of a manual FTP server with a password (pyftpdlib), and of
// Documents is added from its row with "Add to Favorites"; the stores are read
// back from what they saved; the Favorites row plays the video in the engine
// player (no password in the engine's address or options, nor in the stored
// lists); the History row that play left behind plays it again, and its
// "Open Folder" opens the folder the video lives in.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBSettings.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "library/KDAddToFavoritesCommand.h"
#include "library/KDFavoritesCommand.h"
#include "library/KDHistoryCommand.h"
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
#include "settings/KDGeneralSettings.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "support/FakeKeychainStore.h"

#include <QDir>
#include <QFile>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

// Milliseconds. QTest::qWaitFor returns as soon as its condition holds, so the large bound costs
// time only when something fails.
constexpr int kWait = 30000;

// The test parameter: it picks the branch of the switch in the test body that sets up the files
// and builds the command browsing them.
enum class Source { SMB, FTP, Documents };

class FavoritesEndToEndTest : public VideoPlayerFixture, public ::testing::WithParamInterface<Source> {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        // The fake keychain has to be in place before a server is added with a password, which the
        // SMB and FTP cases do at the start of the test body.
        testsupport::FakeKeychainStore::install();
        resetStores();
        // tapAndPlay waits for KDVLCVideoPlayer::currentPlayer(), so the native player is switched
        // off. This comes after resetStores(), like the history switch below, because the reset
        // drops the settings object.
        KDVideoPlayerSettings::shared().setNativePlayer(false);
        // The second half of the test lives on the history entry the first play leaves, so
        // recording is switched on here rather than left to a default.
        KDGeneralSettings::shared().setSaveHistory(true);
    }
    void TearDown() override
    {
        // The columns are also Qt children of the root view. They go first, while their parent
        // still exists: a parent destroyed earlier would delete them, and the unique_ptrs would
        // then delete them a second time.
        columns.clear();
        VideoPlayerFixture::TearDown();
        resetStores();
        security::Keychain::resetShared();
    }
    // Drops the shared objects so that the next call of shared() starts anew. It runs on both
    // sides of a test, so neither leftovers from an earlier test nor from this one are seen.
    static void resetStores()
    {
        KDRenderersList::resetShared();
        KDFavorites::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        KDGeneralSettings::resetShared();
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
    }

    // Opens a plain list column from `command` and waits for all its rows.
    KDPlainCollectionViewHolder* openList(const KDCommandPtr& command)
    {
        // Every failure in this helper ends in a null pointer, so callers need a single
        // ASSERT_TRUE on the result.
        if (!command)
            return nullptr;
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(command->controllerWithFrame(QRectF(0, 0, 400, 600)));
        if (!holder)
            return nullptr;
        // Ownership goes to `columns` before the widget gets a parent. Destroying a child widget
        // removes it from its parent, so the two owners do not clash as long as the column goes
        // first.
        columns.emplace_back(holder);
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        // The wait runs the event loop while the loader works; the listing may come from a real
        // server.
        if (!QTest::qWaitFor([holder] { return holder->loader()->result() != KDLoaderResultLoading; }, kWait))
            return nullptr;
        // Loading can also end in a result other than done, for example when the server refuses.
        // That counts as a failure here, not as an empty list.
        return holder->loader()->result() == KDLoaderResultDone ? holder : nullptr;
    }
    // Opens a grouped screen (Favorites or History) from the home menu's command.
    KDGroupedCollectionView* openScreen(KDCommand& command)
    {
        // Unlike openList this does not wait: the caller searches the sections right after the
        // return, so the screen must have read its store by then.
        auto* holder = qobject_cast<KDGroupedCollectionViewHolder*>(command.controllerWithFrame(QRectF(0, 0, 400, 600)));
        if (!holder)
            return nullptr;
        columns.emplace_back(holder);
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        return holder->collectionView();
    }
    // Gives the first match, section by section, and nullopt when no row has the name. With two
    // rows of the same name the later one is never found.
    static std::optional<ui::IndexPath> find(KDGroupedCollectionView* list, const QString& name)
    {
        for (int s = 0; s < list->sections().size(); ++s)
            for (int i = 0; i < list->sections()[s]->items().size(); ++i)
                if (list->sections()[s]->items()[i]->name() == name)
                    return ui::IndexPath{s, i};
        return std::nullopt;
    }
    // Taps the row and waits until the engine plays; the player is checked
    // for the password and stopped.
    void tapAndPlay(KDGroupedCollectionView* list, const ui::IndexPath& at, const QString& password)
    {
        // Calls the list's own selection handler, the list being both sender and receiver, so the
        // row runs as it would after a tap.
        list->didSelectItemAtIndexPath(list, at);
        // An ASSERT in a helper returns from the helper alone. The test body therefore checks
        // HasFatalFailure() after each call.
        ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
        // A QPointer becomes null when the player is destroyed, which lets the last wait below
        // accept a deleted player as well as one that is merely no longer presented.
        QPointer<KDVLCVideoPlayer> player(KDVLCVideoPlayer::currentPlayer());
        ASSERT_TRUE(waitPlaying(player, kWait));
        EXPECT_EQ(player->name(), QStringLiteral("clip.mp4"));
        // Documents has no password. The check has to be skipped then, because QString::contains()
        // is true for an empty string and would fail every time.
        if (!password.isEmpty()) {
            EXPECT_FALSE(player->vlcPlayer()->media()->url().toString().contains(password));
            for (const QString& option : player->vlcPlayer()->media()->options())
                EXPECT_FALSE(option.contains(password)) << option.toStdString();
        }
        KDVLCVideoPlayer::stop();
        // Stopping may finish later. Without this wait the next call could find the old player in
        // currentPlayer() and check that one instead of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !player || !presented(player); }, kWait));
    }

    // Declared before `columns`, so it is destroyed after them: the columns hold a pointer to it
    // as their hierarchy delegate.
    OneColumnStack stack;
    std::vector<std::unique_ptr<QWidget>> columns;
};

} // namespace

TEST_P(FavoritesEndToEndTest, AFavoritePlaysAndItsHistoryRowOpensItsFolder)
{
    const QString clip = fixtures::mp4(6);
    ASSERT_FALSE(clip.isEmpty());
    // The servers are declared outside the switch so that they keep running to the end of the
    // test; the favorite, the history row and "Open Folder" all reach the files through them.
    std::unique_ptr<SambaServer> samba;
    std::unique_ptr<testservers::FtpServer> ftp;
    QString password;
    KDCommandPtr browse;
    switch (GetParam()) {
    case Source::SMB: {
        samba = std::make_unique<SambaServer>(SambaServer::Generation::SMB2);
        // QFile::copy does not create folders, so "Films" has to exist before the two copies.
        QDir().mkpath(samba->privatePath() + QStringLiteral("/Films"));
        ASSERT_TRUE(QFile::copy(clip, samba->privatePath() + QStringLiteral("/Films/clip.mp4")));
        // The second file is never played. It is there to show at the end that "Open Folder" lists
        // the whole folder and not just the played item.
        ASSERT_TRUE(QFile::copy(clip, samba->privatePath() + QStringLiteral("/Films/other.mp4")));
        ASSERT_TRUE(samba->start()) << samba->error().toStdString();
        password = samba->password();
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                        QStringLiteral("127.0.0.1:%1/private").arg(samba->port()),
                                                        QStringLiteral("NAS"), samba->user(), password);
        // The server just added is the last in the list; its uuid ties the browse command to the
        // stored entry, so no password is passed along here.
        browse = KDBrowseSMBCommand::commandWithServerUuid(KDCustomServersList::shared().servers().constLast()->uuid(),
                                                           QStringLiteral("Films"));
        break;
    }
    case Source::FTP: {
        ftp = std::make_unique<testservers::FtpServer>();
        QFile source(clip);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        ASSERT_TRUE(ftp->writeFile(QStringLiteral("Films/clip.mp4"), bytes));
        ASSERT_TRUE(ftp->writeFile(QStringLiteral("Films/other.mp4"), bytes));
        // With anonymous access off, listing and playing have to log in with the stored user and
        // password, which makes the later password checks meaningful.
        ftp->setAnonymousAllowed(false);
        ASSERT_TRUE(ftp->start());
        password = testservers::FtpServer::password();
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, ftp->hostField(), QStringLiteral("Home"),
                                                        testservers::FtpServer::user(), password);
        browse = KDBrowseFTPCommand::commandWithServerUuid(KDCustomServersList::shared().servers().constLast()->uuid(),
                                                           QStringLiteral("Films"));
        break;
    }
    case Source::Documents:
        ASSERT_TRUE(QDir().mkpath(home->documents() + QStringLiteral("/Films")));
        ASSERT_TRUE(QFile::copy(clip, home->documents() + QStringLiteral("/Films/clip.mp4")));
        ASSERT_TRUE(QFile::copy(clip, home->documents() + QStringLiteral("/Films/other.mp4")));
        // The folder is given relative to Documents. No server is added and `password` stays
        // empty, so the password checks are skipped for this source.
        browse = KDBrowseLocalCommand::videoCommandWithFolder(QStringLiteral("Films"));
        break;
    }

    // "Add to Favorites" from the video's row in its folder.
    KDPlainCollectionViewHolder* folder = openList(browse);
    ASSERT_TRUE(folder);
    // A negative index means the row is missing; the assertion has to come before the index is
    // used on displayArray().
    const int index = rowNamed(folder, QStringLiteral("clip.mp4"));
    ASSERT_GE(index, 0);
    const KDListViewElementPtr source = folder->displayArray()[index]->value();
    KDCommandPtr add;
    // The command is looked up by its type, so the test does not depend on where a source places
    // it among the row's extra commands.
    for (const KDCommandPtr& command : source->extraCommands())
        if (std::dynamic_pointer_cast<KDAddToFavoritesCommand>(command))
            add = command;
    ASSERT_TRUE(add);
    add->executeWithMedia(source->mediaInfo());
    // If adding left an alert on top, its first action is run so that the alert does not stay over
    // the screens opened next. Without an alert the cast gives null and nothing happens.
    if (auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController()))
        alert->performAction(0);
    ASSERT_EQ(KDFavorites::shared().favorites().size(), 1);

    // The Favorites screen works on what the store saved.
    KDFavorites::resetShared();
    KDFavoritesCommand favorites;
    KDGroupedCollectionView* favoritesList = openScreen(favorites);
    ASSERT_TRUE(favoritesList);
    const std::optional<ui::IndexPath> favorite = find(favoritesList, QStringLiteral("clip.mp4"));
    ASSERT_TRUE(favorite);
    tapAndPlay(favoritesList, *favorite, password);
    // Goes with the ASSERTs inside tapAndPlay: after a failed play there may be no history entry,
    // and the steps below would only add confusing failures.
    if (HasFatalFailure())
        return;

    // The play was recorded; the History screen, too, reads what was saved.
    ASSERT_EQ(KDHistory::shared().allHistory().size(), 1);
    KDHistory::resetShared();
    KDHistoryCommand history;
    KDGroupedCollectionView* historyList = openScreen(history);
    ASSERT_TRUE(historyList);
    const std::optional<ui::IndexPath> played = find(historyList, QStringLiteral("clip.mp4"));
    ASSERT_TRUE(played);
    tapAndPlay(historyList, *played, password);
    if (HasFatalFailure())
        return;

    // The position found before the second play is still good, because an open History screen does
    // not read the store again when something is played.
    const KDListViewElementPtr row = historyList->elementForIndexPath(*played);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->extraCommands().size(), 2);
    EXPECT_EQ(row->extraCommands()[0]->name(), QStringLiteral("Open Folder"));
    // Runs through the same helper as the first listing, so the folder is really fetched again
    // from the server or from disk.
    KDPlainCollectionViewHolder* opened = openList(row->extraCommands()[0]);
    ASSERT_TRUE(opened);
    EXPECT_GE(rowNamed(opened, QStringLiteral("clip.mp4")), 0);
    EXPECT_GE(rowNamed(opened, QStringLiteral("other.mp4")), 0);

    // Nothing secret was stored on the way.
    if (!password.isEmpty()) {
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
        for (const QString& key : {KDFavorites::userDefaultsKey(), KDHistory::userDefaultsKey()}) {
            const QByteArray stored = defaults.dataForKey(key);
            // An absent store would contain no password either, so the stored bytes must be shown
            // to exist before their content proves anything.
            ASSERT_FALSE(stored.isEmpty()) << key.toStdString();
            EXPECT_FALSE(stored.contains(password.toUtf8())) << key.toStdString();
        }
    }
    // The plain columns let go of the stack before TearDown destroys them. Grouped columns fail
    // the cast and are left as they are.
    for (auto& column : columns)
        if (auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(column.get()))
            holder->setHierarchyDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sources, FavoritesEndToEndTest,
                         ::testing::Values(Source::SMB, Source::FTP, Source::Documents), [](const auto& info) {
                             // Turns the parameter into the last part of the test's name, as in
                             // ".../SMB". GoogleTest accepts only letters, digits and underscores
                             // there, and each name must be unique.
                             switch (info.param) {
                             case Source::SMB:
                                 return std::string("SMB");
                             case Source::FTP:
                                 return std::string("FTP");
                             default:
                                 return std::string("Documents");
                             }
                         });
