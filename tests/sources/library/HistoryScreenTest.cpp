// The History screen: newest first, one section without header, each row
// playing only its own item and offering exactly "Open Folder" then
// "Delete"; the folder each location opens; entries of unknown locations left
// out; "History is empty" when there is nothing; and a deletion read again at
// once by the open screen, which otherwise reads the store only when opened.
#include "access/KDCustomServersList.h"
#include "access/smb/KDRSSecrets.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDGroupedResult.h"
#include "library/KDHistoryCommand.h"
#include "library/KDHistoryLoader.h"
#include "library/KDRemoveFromHistoryCommand.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "settings/KDGeneralSettings.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDiTunesMoviesCommand.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/smb/KDAuthenticateSMBCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include "support/AnalyticsLog.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Builds a history record without an address. `path` means what the location makes of it: a
// folder, the file's own path or a folder id.
KDMediaInfoPtr record(qint32 location, qint32 type, const QString& serverID, const QString& path,
                      const QString& filename)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setLocation(location);
    media->setType(type);
    media->setServerID(serverID);
    media->setPath(path);
    media->setFilename(filename);
    // All records share this object ID. The DLNA case expects it back as the folder's uuid and the
    // OneDrive case as the remote drive id.
    media->setObjectID(QStringLiteral("64$3"));
    return media;
}

class HistoryScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user defaults are dropped before the stores, so that a store built later in the test
        // does not read what an earlier test left in them.
        foundation::UserDefaults::resetStandardUserDefaults();
        testsupport::FakeKeychainStore::install();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        KDGeneralSettings::resetShared();
        // play() goes through addHistory(), so saving is switched on explicitly, after the
        // settings object was reset.
        KDGeneralSettings::shared().setSaveHistory(true);
    }
    void TearDown() override
    {
        // The screen goes before the stores it was built from are reset.
        column.reset();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        KDGeneralSettings::resetShared();
        security::Keychain::resetShared();
        // Runs the events this test left queued, so that they do not arrive in the middle of the
        // next one.
        QCoreApplication::processEvents();
    }

    // Played oldest first, so the history lists them the other way round.
    static void play(const QList<KDMediaInfoPtr>& records)
    {
        // Each call of addHistory makes its record the newest, so play({a, b, c}) is read back as
        // c, b, a.
        for (const auto& media : records)
            KDHistory::shared().addHistory(media);
    }
    // Every call makes a new loader and getItems() returns the finished result, so a test sees the
    // store exactly as it is at that moment, without waiting.
    static KDGroupedResultPtr read() { return KDGroupedLoader::loader<KDHistoryLoader>()->getItems(); }
    static QStringList rowNames(const KDGroupedResultPtr& result)
    {
        // Needs a result with at least one section: value(0) on an empty list would give a null
        // pointer.
        QStringList out;
        for (const auto& row : result->sections().value(0)->items())
            out << row->name();
        return out;
    }

    // Declared before `column` and so destroyed after it. It is also built before SetUp runs.
    testsupport::TestHome home;
    std::unique_ptr<QWidget> column;
};

} // namespace

TEST_F(HistoryScreenTest, AnEmptyHistorySaysSo)
{
    // An empty store does not give an empty result: the message is itself a row, alone in the
    // single section, with its own layout and cell class.
    const KDGroupedResultPtr result = read();
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDDefaultEmptyLayout"));
    ASSERT_EQ(result->sections().size(), 1);
    EXPECT_FALSE(result->sections()[0]->header());
    ASSERT_EQ(result->sections()[0]->items().size(), 1);
    const KDListViewElementPtr row = result->sections()[0]->items()[0];
    EXPECT_EQ(row->name(), QStringLiteral("History is empty"));
    EXPECT_EQ(row->icon(), QStringLiteral("%icons%/warning.png"));
    EXPECT_EQ(row->cellClass(), QStringLiteral("KDDefaultEmptyCell"));
    // With neither record nor command the message row has nothing to play and nothing to open.
    EXPECT_FALSE(row->mediaInfo());
    EXPECT_FALSE(row->command());
}

TEST_F(HistoryScreenTest, NewestFirstEachPlayingAloneWithOpenFolderThenDelete)
{
    auto song = record(KDMediaLocationDocuments, KDMediaTypeMusic, QString(), QStringLiteral("Albums"), "song.mp3");
    // Neither location 0 here nor 900 below belongs to a source. The two are played between the
    // good records, so leaving them out must not disturb the order of the rest.
    auto lost = record(0, KDMediaTypeVideo, QString(), QStringLiteral("x"), "nowhere.mp4");
    auto odd = record(900, KDMediaTypeVideo, QStringLiteral("s"), QStringLiteral("x"), "odd.mp4");
    auto film = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("Films"), "film.mp4");
    play({song, lost, odd, film});
    // The store keeps all four records; the unknown ones are dropped only when the list is read.
    // So four entries give two rows.
    ASSERT_EQ(KDHistory::shared().allHistory().size(), 4);

    const KDGroupedResultPtr result = read();
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDDefaultGroupedLayout"));
    ASSERT_EQ(result->sections().size(), 1);
    EXPECT_FALSE(result->sections()[0]->header());
    // Played as song, lost, odd, film. Reversed that is film, odd, lost, song, and without the two
    // unknown locations film, song.
    EXPECT_EQ(rowNames(result), (QStringList{"film.mp4", "song.mp3"}));
    const auto rows = result->sections()[0]->items();
    // The command follows the record's type: the video gets the video player, the song the music
    // player.
    auto video = std::dynamic_pointer_cast<KDVideoPlayerCommand>(rows[0]->command());
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->playOne());
    auto music = std::dynamic_pointer_cast<KDMusicPlayerCommand>(rows[1]->command());
    ASSERT_TRUE(music);
    EXPECT_TRUE(music->playOne());
    for (const auto& row : rows) {
        // The size is asserted before the positions are used. The deletion test below relies on
        // "Delete" being at index 1.
        ASSERT_EQ(row->extraCommands().size(), 2);
        EXPECT_EQ(row->extraCommands()[0]->name(), QStringLiteral("Open Folder"));
        EXPECT_EQ(row->extraCommands()[1]->name(), QStringLiteral("Delete"));
        EXPECT_TRUE(row->extraCommands()[1]->isDelete());
        EXPECT_TRUE(std::dynamic_pointer_cast<KDRemoveFromHistoryCommand>(row->extraCommands()[1]));
    }
}

TEST_F(HistoryScreenTest, OpenFolderOpensWhereTheItemCameFrom)
{
    // The manual SMB case needs a stored server, because the folder's address is put together from
    // the server's host field and the record's path.
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB, QStringLiteral("127.0.0.1:4455/private"),
                                                    QStringLiteral("NAS"), QStringLiteral("u"), QStringLiteral("p"));
    const QString smb = KDCustomServersList::shared().servers().constLast()->uuid();
    // A discovered SMB host has no entry in the server list. Its user and password are kept under
    // keys made from the host, which is also the record's server ID.
    KDRSSecrets::setString(QStringLiteral("carl"), KDAuthenticateSMBCommand::userKey(QStringLiteral("10.0.0.9")));
    KDRSSecrets::setString(QStringLiteral("pw"), KDAuthenticateSMBCommand::passwordKey(QStringLiteral("10.0.0.9")));
    // Played DLNA items have their address.
    auto dlnaVideo = record(KDMediaLocationDLNA, KDMediaTypeVideo, QStringLiteral("VT Media"),
                            QStringLiteral("Video/All/a.mp4"), "a.mp4");
    dlnaVideo->setUrl(KNHTTPURL::initWithString(QStringLiteral("http://169.254.0.1:8200/MediaItems/3.mp4")));
    // Pairs a record with a check of the command it should give. The checks test the cast first,
    // so a command of the wrong class fails the expectation instead of crashing.
    struct Case {
        KDMediaInfoPtr media;
        std::function<bool(const KDCommandPtr&)> opens;
    };
    // Makes the check for a Documents folder of one kind. The expected type is taken from the
    // matching factory command in the table, so the test does not repeat its number.
    const auto local = [](qint32 type) {
        return [type](const KDCommandPtr& c) {
            auto browse = std::dynamic_pointer_cast<KDBrowseLocalCommand>(c);
            return browse && browse->browseType() == type && browse->folder() == QStringLiteral("Films");
        };
    };
    const QList<Case> cases = {
        {record(KDMediaLocationDocuments, KDMediaTypeVideo, {}, QStringLiteral("Films"), "a.mp4"),
         local(KDBrowseLocalCommand::videoCommandWithFolder(QStringLiteral("x"))->browseType())},
        {record(KDMediaLocationDocuments, KDMediaTypeImage, {}, QStringLiteral("Films"), "a.png"),
         local(KDBrowseLocalCommand::imageCommandWithFolder(QStringLiteral("x"))->browseType())},
        {record(KDMediaLocationDocuments, KDMediaTypeMusic, {}, QStringLiteral("Films"), "a.mp3"),
         local(KDBrowseLocalCommand::musicCommandWithFolder(QStringLiteral("x"))->browseType())},
        {record(KDMediaLocationLibrary, KDMediaTypeVideo, {}, QStringLiteral("Movies"), "Film"),
         [](const KDCommandPtr& c) { return bool(std::dynamic_pointer_cast<KDiTunesMoviesCommand>(c)); }},
        {dlnaVideo,
         [](const KDCommandPtr& c) {
             // The record knows the server by name only, so the uuid stays null. The folder's uuid
             // comes from the object ID, and "Video/All/a.mp4" is cut to "Video/All".
             auto dlna = std::dynamic_pointer_cast<KDBrowseDLNACommand>(c);
             return dlna && dlna->serverName() == QStringLiteral("VT Media") && dlna->serverUuid().isNull()
                 && dlna->folderUuid() == QStringLiteral("64$3") && dlna->fullPath() == QStringLiteral("Video/All");
         }},
        {record(KDMediaLocationSMBHost, KDMediaTypeVideo, QStringLiteral("10.0.0.9"), QStringLiteral("/films/a.mp4"),
                "a.mp4"),
         [](const KDCommandPtr& c) {
             // User and password must come from the secrets stored for this host at the start of
             // the test, since the record holds neither.
             auto browse = std::dynamic_pointer_cast<KDBrowseSMBCommand>(c);
             return browse && browse->url().toString() == QStringLiteral("smb://10.0.0.9/films")
                 && browse->user() == QStringLiteral("carl") && browse->password() == QStringLiteral("pw")
                 && browse->location() == KDMediaLocationSMBHost;
         }},
        {record(KDMediaLocationSMBManual, KDMediaTypeVideo, smb, QStringLiteral("Films/a.mp4"), "a.mp4"),
         [smb](const KDCommandPtr& c) {
             auto browse = std::dynamic_pointer_cast<KDBrowseSMBCommand>(c);
             return browse && browse->url().toString() == QStringLiteral("smb://127.0.0.1:4455/private/Films")
                 && browse->serverId() == smb;
         }},
        {record(KDMediaLocationFTP, KDMediaTypeVideo, QStringLiteral("ftp-1"), QStringLiteral("Films"), "a.mp4"),
         [](const KDCommandPtr& c) {
             // No server with this id was added: the command just carries the id, so it can be
             // made without looking the server up.
             auto browse = std::dynamic_pointer_cast<KDBrowseFTPCommand>(c);
             return browse && browse->serverUuid() == QStringLiteral("ftp-1")
                 && browse->folder() == QStringLiteral("Films");
         }},
        {record(KDMediaLocationDropbox, KDMediaTypeVideo, QStringLiteral("dbid:1"), QStringLiteral("/films"), "a.mp4"),
         [](const KDCommandPtr& c) {
             auto browse = std::dynamic_pointer_cast<KDBrowseDropboxCommand>(c);
             return browse && browse->tokenUid() == QStringLiteral("dbid:1")
                 && browse->folder() == QStringLiteral("/films");
         }},
        {record(KDMediaLocationGoogleDrive, KDMediaTypeVideo, QStringLiteral("G-1"), QStringLiteral("fid"), "a.mp4"),
         [](const KDCommandPtr& c) {
             auto browse = std::dynamic_pointer_cast<KDBrowseGoogleDriveCommand>(c);
             return browse && browse->serverId() == QStringLiteral("G-1") && browse->folderId() == QStringLiteral("fid");
         }},
        {record(KDMediaLocationOneDrive, KDMediaTypeVideo, QStringLiteral("od-1"), QStringLiteral("fid"), "a.mp4"),
         [](const KDCommandPtr& c) {
             // The shared object ID "64$3" serves as the remote drive here, next to the folder id
             // from the path.
             auto browse = std::dynamic_pointer_cast<KDBrowseOneDriveCommand>(c);
             return browse && browse->serverId() == QStringLiteral("od-1")
                 && browse->remoteDriveId() == QStringLiteral("64$3") && browse->folderId() == QStringLiteral("fid");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.media->location() << " " << c.media->type());
        // Cleared in each round, so that the record under test is the only row and can be taken at
        // index 0.
        KDHistory::shared().clearHistory();
        play({c.media});
        const KDGroupedResultPtr result = read();
        ASSERT_EQ(result->sections()[0]->items().size(), 1);
        const KDListViewElementPtr row = result->sections()[0]->items()[0];
        // Compares pointers: the row hands on the very record that was added, not a copy of it.
        EXPECT_EQ(row->mediaInfo(), c.media);
        ASSERT_EQ(row->extraCommands().size(), 2);
        EXPECT_TRUE(c.opens(row->extraCommands()[0]));
        EXPECT_EQ(row->extraCommands()[0]->name(), QStringLiteral("Open Folder"));
    }
}

TEST_F(HistoryScreenTest, DeletingAnEntryIsReadAgainAtOnceOtherChangesWaitForTheNextOpening)
{
    auto a = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("F"), "a.mp4");
    auto b = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("F"), "b.mp4");
    auto c = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("F"), "c.mp4");
    play({a, b, c});
    KNAnalytics::configure();
    // The event log only grows. Remembering its length lets mid() below pick out the events that
    // opening the screen adds.
    const QStringList before = loggedEventNames();
    // The command is a temporary that is gone after this statement, so the screen has to work
    // without it.
    column.reset(KDHistoryCommand().controllerWithFrame(QRectF(0, 0, 800, 600)));
    auto* holder = qobject_cast<KDGroupedCollectionViewHolder*>(column.get());
    ASSERT_TRUE(holder);
    EXPECT_EQ(loggedEventNames().mid(before.size()), QStringList{QStringLiteral("kd_menu_action_history")});
    KDGroupedCollectionView* list = holder->collectionView();
    // Reads the rows the open screen holds at the moment of the call; it never makes the screen
    // load anything.
    const auto names = [list] {
        QStringList out;
        for (const auto& row : list->sections().value(0)->items())
            out << row->name();
        return out;
    };
    ASSERT_EQ(names(), (QStringList{"c.mp4", "b.mp4", "a.mp4"}));

    // A player's new entry shows the next time the screen is read.
    play({record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("F"), "d.mp4")});
    // The store now holds d, c, b, a while the screen still shows c, b, a. The deletion below
    // starts from this difference.
    EXPECT_EQ(names(), (QStringList{"c.mp4", "b.mp4", "a.mp4"}));

    // Index 1 is b.mp4 on the screen but c.mp4 in the store. The deletion must therefore go by the
    // row's record; going by position would remove c.mp4.
    const KDListViewElementPtr row = list->sections()[0]->items()[1];
    list->runCommand(row->extraCommands()[1], row, ui::IndexPath{0, 1});
    // The screen reads the whole store again instead of just dropping the row, which is why d.mp4
    // appears now too.
    EXPECT_EQ(names(), (QStringList{"d.mp4", "c.mp4", "a.mp4"}));
    EXPECT_EQ(KDHistory::shared().allHistory().size(), 3);
    // Saved: a fresh store reads the same.
    KDHistory::resetShared();
    // Compares file names, since records read back by a fresh store are new objects.
    QStringList stored;
    for (const auto& media : KDHistory::shared().allHistory())
        stored << media->filename();
    EXPECT_EQ(stored, (QStringList{"d.mp4", "c.mp4", "a.mp4"}));
}
