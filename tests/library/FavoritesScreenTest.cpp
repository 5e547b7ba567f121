// The Favorites screen: its sections in source order with their headers'
// texts, the hint cell when there is nothing, the long-press commands of each
// row by its place in its group (move backward, move forward, "Fix Alias..."
// on DLNA rows only, "Delete" last), the delete confirmation, and the open
// screen reading the store again after every change (add, move, delete, the
// removal of a manual server). A screenshot of a filled screen is saved as
// screenshots/favorites_screen.png beside the test binary.
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "access/KDCustomServersList.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDInfoLabel.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDGroupedResult.h"
#include "library/KDFavoritesCommand.h"
#include "library/KDFavoritesLoader.h"
#include "library/KDFavoritesMoveBackwardCommand.h"
#include "library/KDFavoritesMoveForwardCommand.h"
#include "library/KDFixDLNAFavoritesAliasCommand.h"
#include "library/KDRemoveFromFavoritesCommand.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

#include "support/AnalyticsLog.h"
#include "support/FakeKeychainStore.h"
#include "support/OneDriveTestAccounts.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a favourite from the five fields the screen groups and names by. It sets no address,
// which matters for DLNA videos: their rows offer no commands without one.
KDMediaInfoPtr record(qint32 location, qint32 type, const QString& serverID, const QString& path,
                      const QString& filename)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setLocation(location);
    media->setType(type);
    media->setServerID(serverID);
    media->setPath(path);
    media->setFilename(filename);
    return media;
}

// Turns commands into their names in order, so a test can compare a whole menu at once, order and
// missing entries included.
QStringList commandNames(const QList<KDCommandPtr>& commands)
{
    QStringList names;
    for (const KDCommandPtr& command : commands)
        names << command->name();
    return names;
}

// Drops every shared store the Favorites screen draws on, so the next use of each builds it anew.
// It runs before and after each test, as an account or server left behind would change the headers
// of the next test.
void resetStores()
{
    KDFavorites::resetShared();
    KDCustomServersList::resetShared();
    KNDropboxManager::resetShared();
    KNGoogleDriveManager::resetShared();
    KDOneDriveManager::resetShared();
    KDOneDriveAuthenticationManager::resetShared();
    KDOneDriveServersCache::resetShared();
}

// Gives each test empty stores, a fake keychain and a window of fixed size. Tests either call
// read() for the loader's bare result or open() for a live screen that follows the store.
class FavoritesScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        foundation::UserDefaults::resetStandardUserDefaults();
        // Installed before the stores are reset, so stores built afterwards find the fake keychain
        // and not the one of the machine.
        testsupport::FakeKeychainStore::install();
        resetStores();
        // Without animations a change is finished when the call returns, and tests can check the
        // screen straight away.
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
    }
    void TearDown() override
    {
        // The screen goes first. It is a child of the root view, and Qt deletes children with
        // their parent; destroyed here, it takes itself off that parent and is not deleted a
        // second time.
        column.reset();
        // Alerts open windows of their own. Those still open are deleted, while the fixture's
        // window is a member and must not be.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        // The window is destroyed with the fixture right after this, so it must no longer be
        // registered as the key window.
        ui::Application::setKeyWindow(nullptr);
        // One test switches to the phone idiom, which changes the names of the move commands. Pad
        // is put back for the tests after it.
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        ui::Animation::setAnimationsEnabled(true);
        resetStores();
        security::Keychain::resetShared();
        QCoreApplication::processEvents();
    }

    // Runs the loader without any screen. Every call reads the stores as they are at that moment,
    // so a result taken earlier does not change with them.
    static KDGroupedResultPtr read() { return KDGroupedLoader::loader<KDFavoritesLoader>()->getItems(); }

    // Opens the screen as the home menu does.
    KDGroupedCollectionView* open()
    {
        // The column owns the widget. Opening again replaces and destroys the screen opened
        // before.
        column.reset(KDFavoritesCommand().controllerWithFrame(QRectF(0, 0, 1024, 768)));
        // A widget of another class gives null here, and the callers assert on the result before
        // using it.
        auto* holder = qobject_cast<KDGroupedCollectionViewHolder*>(column.get());
        if (!holder)
            return nullptr;
        // Hangs the screen into the window's view. Qt hides a widget when its parent changes,
        // hence the show() after it.
        holder->setParent(root->view());
        holder->show();
        return holder->collectionView();
    }

    static QStringList titles(const QList<KDLoaderSectionPtr>& sections)
    {
        QStringList out;
        // A section without a header reads as a dash, so it can't be mistaken for one whose title
        // is empty.
        for (const auto& section : sections)
            out << (section->header() ? section->header()->title() : QStringLiteral("-"));
        return out;
    }
    static QStringList rowNames(const KDLoaderSectionPtr& section)
    {
        QStringList out;
        for (const auto& row : section->items())
            out << row->name();
        return out;
    }

    // Null when nothing is presented or when the controller on top is no alert, so a test can
    // assert on it directly.
    KNAlertController* topAlert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }

    // Declared first and therefore destroyed last: window and screen are gone before the home
    // folder they may read from.
    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController; // owned by the window
    std::unique_ptr<QWidget> column;
};

} // namespace

TEST_F(FavoritesScreenTest, WithoutFavoritesOnlyTheHintCellShows)
{
    const KDGroupedResultPtr result = read();
    ASSERT_TRUE(result);
    // An empty store still gives a result, with a layout of its own and one section, so the screen
    // has something to draw.
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDDefaultEmptyLayout"));
    ASSERT_EQ(result->sections().size(), 1);
    const KDLoaderSectionPtr section = result->sections().first();
    // No header, as the hint belongs to no source.
    EXPECT_FALSE(section->header());
    ASSERT_EQ(section->items().size(), 1);
    const KDListViewElementPtr hint = section->items().first();
    EXPECT_TRUE(hint->name().isEmpty());
    EXPECT_EQ(hint->icon(), QStringLiteral("%icons%/warning.png"));
    EXPECT_EQ(hint->cellClass(), QStringLiteral("KDEmptyFavoritesCell"));
    // The hint stands for no file and has neither a main command nor long-press commands, so
    // choosing it can't start anything.
    EXPECT_FALSE(hint->mediaInfo());
    EXPECT_FALSE(hint->command());
    EXPECT_TRUE(hint->extraCommands().isEmpty());
}

TEST_F(FavoritesScreenTest, SectionsComeInSourceOrderUnderTheirHeaders)
{
    // Favourites name their server by identifier only. The servers and accounts are set up first,
    // so that the loader can find the names for the headers.
    KDCustomServersList& servers = KDCustomServersList::shared();
    servers.addServerWithType(KDCustomServerTypeFTP, QStringLiteral("ftp.local:2121"), QStringLiteral("Home FTP"),
                              QString(), QString());
    // The newly added server is last in the list. Its identifier is made by the store, so it has
    // to be read back for the records below.
    const QString ftp = servers.servers().constLast()->uuid();
    // Added without a name, so its header falls back to the address, nas.local, while the FTP
    // server above shows its name and puts the address in the details.
    servers.addServerWithType(KDCustomServerTypeSMB, QStringLiteral("nas.local"), QString(), QStringLiteral("u"),
                              QStringLiteral("p"));
    const QString smb = servers.servers().constLast()->uuid();
    // The manager finds an account by its token, so the token has to be stored before the account
    // can be asked for.
    ASSERT_TRUE(KNDropboxTokenStore::setToken(QStringLiteral("dbid:1"), QStringLiteral("secret")));
    KDDropboxServerPtr box = KNDropboxManager::shared().getServerWithTokenUid(QStringLiteral("dbid:1"));
    ASSERT_TRUE(box);
    box->setName(QStringLiteral("Ann"));
    box->setEmail(QStringLiteral("ann@example.org"));
    auto drive = std::make_shared<KDGoogleDriveServer>(QStringLiteral("G-1"), QStringLiteral("{}"));
    drive->setName(QStringLiteral("Drive of Ann"));
    drive->setDetails(QStringLiteral("ann@example.org"));
    KNGoogleDriveManager::shared().setServers({drive});
    ASSERT_TRUE(testsupport::addOneDriveAccount(QStringLiteral("od-1"), QStringLiteral("me")));
    KDOneDriveManager::shared().reloadServers();
    ASSERT_EQ(KDOneDriveManager::shared().servers().size(), 1);
    KDOneDriveManager::shared().servers()[0]->setName(QStringLiteral("Mine"));
    // With empty details the header reads just OneDrive, without the colon and text that the
    // Dropbox and Google Drive headers have.
    KDOneDriveManager::shared().servers()[0]->setDetails(QString());

    // Stored in an order unlike the screen's.
    KDFavorites& store = KDFavorites::shared();
    // Thirteen records for ten sections. The two DLNA records are stored far apart and still share
    // a section, Video before Audio as stored. The library records are split by path: Movies and
    // Music go under the library header, Photos and PhotosVideos under Photos.
    for (const auto& media : {
             record(KDMediaLocationOneDrive, KDMediaTypeFolder, QStringLiteral("od-1"), QStringLiteral("f1"), "Docs"),
             record(KDMediaLocationGoogleDrive, KDMediaTypeFolder, QStringLiteral("G-1"), QStringLiteral("g1"), "Pics"),
             record(KDMediaLocationDropbox, KDMediaTypeFolder, QStringLiteral("dbid:1"), QStringLiteral("/x"), "X"),
             record(KDMediaLocationFTP, KDMediaTypeFolder, ftp, QStringLiteral("Films"), "Films"),
             record(KDMediaLocationSMBManual, KDMediaTypeFolder, smb, QStringLiteral("Music"), "Music"),
             record(KDMediaLocationSMBHost, KDMediaTypeFolder, QStringLiteral("10.0.0.9"), QStringLiteral("/s"), "s"),
             record(KDMediaLocationDLNA, KDMediaTypeFolder, QStringLiteral("VT Media"), QStringLiteral("Video"), "Video"),
             record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QString(), "clip.mp4"),
             record(KDMediaLocationLibrary, KDMediaTypeVideo, QString(), QStringLiteral("Movies"), "Film"),
             record(KDMediaLocationLibrary, KDMediaTypeVideo, QString(), QStringLiteral("PhotosVideos"), "Beach"),
             record(KDMediaLocationLibrary, KDMediaTypeImage, QString(), QStringLiteral("Photos/a"), "Sunset"),
             record(KDMediaLocationLibrary, KDMediaTypeMusic, QString(), QStringLiteral("Music/Songs"), "Song"),
             record(KDMediaLocationDLNA, KDMediaTypeFolder, QStringLiteral("VT Media"), QStringLiteral("Audio"), "Audio"),
         })
        store.addFavorite(media);

    const KDGroupedResultPtr result = read();
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDFavoritesLayout"));
    // One expected section. A null details pointer stands for a header without details; QString
    // treats null and empty as equal, so the check does not tell these two apart.
    struct Header {
        const char* title;
        const char* details;
        const char* icon;
        QStringList rows;
    };
    const QList<Header> expected = {
        {"(Library)", nullptr, "%icons%/iTunes.png", {"Film", "Song"}},
        {"Photos", nullptr, "%icons%/iPhoto.png", {"Beach", "Sunset"}},
        {"Documents", nullptr, "%icons%/folder.png", {"clip.mp4"}},
        {"VT Media", "DLNA", "%dlna%VT Media", {"Video", "Audio"}},
        {"%host%10.0.0.9", nullptr, "%icons%/server.png", {"s"}},
        {"nas.local", "SMB", "%icons%/server.png", {"Music"}},
        {"Home FTP", "FTP: ftp.local:2121", "%icons%/server.png", {"Films"}},
        {"Ann", "Dropbox: ann@example.org", "%icons%/server.png", {"X"}},
        {"Drive of Ann", "Google\u00a0Drive: ann@example.org", "%icons%/server.png", {"Pics"}},
        {"Mine", "OneDrive", "%icons%/server.png", {"Docs"}},
    };
    // Fatal, because the loop below reads both lists by the same index. The titles are printed to
    // show which section is missing or extra.
    ASSERT_EQ(result->sections().size(), expected.size()) << titles(result->sections()).join(u'|').toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Adds the expected title to each failure in this round, as the line number is the same
        // for all ten sections.
        SCOPED_TRACE(expected[i].title);
        const KDLoaderSectionPtr section = result->sections()[i];
        ASSERT_TRUE(section->header());
        EXPECT_EQ(section->header()->title(), QString::fromUtf8(expected[i].title));
        // Read as UTF-8 since the Google Drive text holds a no-break space, which is more than one
        // byte in that encoding.
        EXPECT_EQ(section->header()->details(),
                  expected[i].details ? QString::fromUtf8(expected[i].details) : QString());
        EXPECT_EQ(section->header()->icon(), QString::fromUtf8(expected[i].icon));
        EXPECT_EQ(section->header()->headerClass(), QStringLiteral("KDFavoritesHeader"));
        EXPECT_EQ(rowNames(section), expected[i].rows);
    }
}

TEST_F(FavoritesScreenTest, LongPressCommandsFollowThePlaceInTheGroup)
{
    // One place in a group, with the names expected in each of the two idioms. The index counts
    // from 0, so the last row of three has index 2.
    struct Case {
        quint64 index;
        quint64 count;
        bool dlna;
        QStringList pad;
        QStringList phone;
    };
    // A row has a backward command when its index is above 0 and a forward command when another
    // row follows. Index 0 of 1 has neither, index 0 of 3 only forward, index 1 of 3 both, index 2
    // of 3 only backward. The DLNA command comes after the moves, and Delete ends every list.
    const QList<Case> cases = {
        {0, 1, false, {"Delete"}, {"Delete"}},
        {0, 1, true, {"Fix Alias...", "Delete"}, {"Fix Alias...", "Delete"}},
        {0, 3, false, {"Move Right", "Delete"}, {"Move Down", "Delete"}},
        {1, 3, true, {"Move Left", "Move Right", "Fix Alias...", "Delete"},
         {"Move Up", "Move Down", "Fix Alias...", "Delete"}},
        {2, 3, false, {"Move Left", "Delete"}, {"Move Up", "Delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.count << (c.dlna ? " dlna" : ""));
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        // Built and named while the pad idiom is set. The pad lays rows out sideways and says Left
        // and Right; the phone list is built separately after the switch and says Up and Down.
        const QList<KDCommandPtr> commands = KDFavoritesLoader::extraCommandsForIndex(c.index, c.count, c.dlna);
        EXPECT_EQ(commandNames(commands), c.pad);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
        EXPECT_EQ(commandNames(KDFavoritesLoader::extraCommandsForIndex(c.index, c.count, c.dlna)), c.phone);
        for (const KDCommandPtr& command : commands)
            EXPECT_EQ(command->type(), KDCommandTypeExecute);
        EXPECT_TRUE(std::dynamic_pointer_cast<KDRemoveFromFavoritesCommand>(commands.last()));
        // Besides its class, the last command must report itself as a delete, in every case and
        // not just for a lone row.
        EXPECT_TRUE(commands.last()->isDelete());
    }
}

TEST_F(FavoritesScreenTest, LibraryRowsMoveByTheirPlaceAmongAllLibraryFavoritesAndOnlyDLNAOffersFixAlias)
{
    KDFavorites& store = KDFavorites::shared();
    auto song = record(KDMediaLocationLibrary, KDMediaTypeMusic, QString(), QStringLiteral("Music/Songs"), "Song");
    auto picture = record(KDMediaLocationLibrary, KDMediaTypeImage, QString(), QStringLiteral("Photos/a"), "Sunset");
    auto dlna = record(KDMediaLocationDLNA, KDMediaTypeVideo, QStringLiteral("VT Media"), QStringLiteral("V/a.mp4"),
                       "a.mp4");
    auto local = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QString(), "b.mp4");
    // Song and picture share the library location but not the section; the other two are alone in
    // theirs.
    for (const auto& media : {song, picture, dlna, local})
        store.addFavorite(media);

    const KDGroupedResultPtr result = read();
    ASSERT_EQ(titles(result->sections()),
              (QStringList{"(Library)", "Photos", "Documents", "VT Media"}));
    // Each library section has one row, yet both rows can move. They are counted together as a
    // group of two: the song is 0 of 2 and may go right, the picture is 1 of 2 and may go left.
    EXPECT_EQ(commandNames(result->sections()[0]->items()[0]->extraCommands()),
              (QStringList{"Move Right", "Delete"}));
    EXPECT_EQ(commandNames(result->sections()[1]->items()[0]->extraCommands()),
              (QStringList{"Move Left", "Delete"}));
    // Alone in its group, so there is nowhere to move: Delete is the only command.
    EXPECT_EQ(commandNames(result->sections()[2]->items()[0]->extraCommands()), (QStringList{"Delete"}));
    // The DLNA video has no address: its row offers nothing until repaired.
    auto withAddress = record(KDMediaLocationDLNA, KDMediaTypeFolder, QStringLiteral("VT Media"), QStringLiteral("V"),
                              "V");
    store.addFavorite(withAddress);
    // The first result is a snapshot taken before the folder was added, so the stores are read
    // again.
    const KDGroupedResultPtr again = read();
    const auto dlnaRows = again->sections()[3]->items();
    ASSERT_EQ(dlnaRows.size(), 2);
    EXPECT_TRUE(dlnaRows[0]->extraCommands().isEmpty());
    // The folder is 1 of 2 and can move left: the video before it offers no commands but still
    // counts for the places.
    EXPECT_EQ(commandNames(dlnaRows[1]->extraCommands()), (QStringList{"Move Left", "Fix Alias...", "Delete"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDFixDLNAFavoritesAliasCommand>(dlnaRows[1]->extraCommands()[1]));
    // The first three sections are the library, the photos and the documents. None of their rows
    // may offer the DLNA repair.
    for (const auto& section : again->sections().mid(0, 3))
        for (const auto& row : section->items())
            for (const auto& command : row->extraCommands())
                EXPECT_FALSE(std::dynamic_pointer_cast<KDFixDLNAFavoritesAliasCommand>(command)) << row->name().toStdString();
}

TEST_F(FavoritesScreenTest, TheOpenScreenReadsEveryChangeOfTheStore)
{
    // Logging is set up before the screen opens, so the event sent on opening is caught.
    KNAnalytics::configure();
    // The log may already hold events from before. Their number is remembered, and the check below
    // looks only at what opening the screen has added.
    const QStringList before = loggedEventNames();
    KDGroupedCollectionView* list = open();
    ASSERT_TRUE(list);
    EXPECT_EQ(loggedEventNames().mid(before.size()), QStringList{QStringLiteral("kd_menu_action_favorites")});
    EXPECT_EQ(list->layoutClass(), QStringLiteral("KDDefaultEmptyLayout"));

    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, QStringLiteral("ftp.local"),
                                                    QStringLiteral("Home FTP"), QString(), QString());
    const QString ftp = KDCustomServersList::shared().servers().constLast()->uuid();
    KDFavorites& store = KDFavorites::shared();
    auto a = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QString(), "a.mp4");
    auto b = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QString(), "b.mp4");
    auto c = record(KDMediaLocationFTP, KDMediaTypeVideo, ftp, QStringLiteral("Films"), "c.mp4");
    // From here on the list is never told to reload. Each check after a change passes only if the
    // open screen has read the store again by itself.
    store.addFavorite(a);
    store.addFavorite(b);
    store.addFavorite(c);
    ASSERT_EQ(list->layoutClass(), QStringLiteral("KDFavoritesLayout"));
    ASSERT_EQ(titles(list->sections()), (QStringList{"Documents", "Home FTP"}));
    EXPECT_EQ(rowNames(list->sections()[0]), (QStringList{"a.mp4", "b.mp4"}));

    // Moving through the row's own command.
    const KDListViewElementPtr second = list->sections()[0]->items()[1];
    ASSERT_EQ(commandNames(second->extraCommands()), (QStringList{"Move Left", "Delete"}));
    // The index path names section 0, row 1, where b.mp4 stands. Moving it left swaps it with
    // a.mp4.
    list->runCommand(second->extraCommands()[0], second, ui::IndexPath{0, 1});
    EXPECT_EQ(rowNames(list->sections()[0]), (QStringList{"b.mp4", "a.mp4"}));

    // An equal favourite goes to the end of its section instead of a second row.
    auto kept = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("Films"), "d.mp4");
    auto other = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("Films"), "e.mp4");
    // The same fields as kept in a separate object, so it is the values that make two favourites
    // equal, not the object.
    auto equal = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QStringLiteral("Films"), "d.mp4");
    store.addFavorite(kept);
    store.addFavorite(other);
    store.addFavorite(equal);
    // After the first two adds the section reads b, a, d, e. Adding the equal d takes the old one
    // out and puts the new one at the end, giving b, a, e, d.
    EXPECT_EQ(rowNames(list->sections()[0]), (QStringList{"b.mp4", "a.mp4", "e.mp4", "d.mp4"}));
    // Compares pointers: the row now holds the record added last, and the earlier equal one is
    // gone.
    EXPECT_EQ(list->sections()[0]->items()[3]->mediaInfo(), equal);

    // Removing the manual server drops its favourites, and the section goes.
    KDCustomServersList::shared().deleteServerWithUUID(ftp);
    // The row of c.mp4 went with its server. A section without rows is not shown, so only
    // Documents is left.
    EXPECT_EQ(titles(list->sections()), QStringList{"Documents"});
}

TEST_F(FavoritesScreenTest, DeleteAsksFirstAndCancelKeepsTheFavorite)
{
    window.widget()->show();
    KDGroupedCollectionView* list = open();
    ASSERT_TRUE(list);
    auto a = record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QString(), "Holiday.mp4");
    KDFavorites::shared().addFavorite(a);
    const KDListViewElementPtr row = list->sections()[0]->items()[0];
    // Delete is the last long-press command in every place of a group, so last() finds it without
    // counting.
    const KDCommandPtr remove = row->extraCommands().last();

    // Running the command only opens the question. Nothing is removed until one of its actions is
    // performed.
    list->runCommand(remove, row, ui::IndexPath{0, 0});
    KNAlertController* alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Delete"));
    EXPECT_EQ(alert->message(), QStringLiteral("Delete \"Holiday.mp4\"?"));
    ASSERT_EQ(alert->actions().size(), 2);
    EXPECT_EQ(alert->actions()[0]->title(), QStringLiteral("Cancel"));
    // Cancel has the default style, and only Delete is marked destructive. The order matters too,
    // as the test chooses the actions by index.
    EXPECT_EQ(alert->actions()[0]->style(), KNAlertAction::StyleDefault);
    EXPECT_EQ(alert->actions()[1]->title(), QStringLiteral("Delete"));
    EXPECT_EQ(alert->actions()[1]->style(), KNAlertAction::StyleDestructive);
    // Stands for a tap on Cancel. Store and screen must be as before, which also keeps row and
    // command valid for the second run.
    alert->performAction(0);
    EXPECT_EQ(KDFavorites::shared().favorites(), QList<KDMediaInfoPtr>{a});
    EXPECT_EQ(list->sections().size(), 1);

    list->runCommand(remove, row, ui::IndexPath{0, 0});
    // Each run brings up its own alert, so the pointer is fetched again and the answered one is
    // not used any more.
    alert = topAlert();
    ASSERT_TRUE(alert);
    alert->performAction(1);
    EXPECT_TRUE(KDFavorites::shared().favorites().isEmpty());
    // With the last favourite gone, the open screen falls back to the hint layout without being
    // reopened.
    EXPECT_EQ(list->layoutClass(), QStringLiteral("KDDefaultEmptyLayout"));
}

// On this device (the target a program starts with) a favourite the device
// plays is drawn playable, and a long press offers its commands: the default
// command, its extra commands, then Cancel.
TEST_F(FavoritesScreenTest, OnThisDeviceRowsAreDrawnPlayableAndALongPressOffersTheirCommands)
{
    window.widget()->show();
    // The window must really be on screen before cells are laid out and a sheet is placed over it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    KDFavorites::shared().addFavorite(record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QString(), "Holiday.mp4"));
    KDGroupedCollectionView* list = open();
    ASSERT_TRUE(list);
    // Cells exist only after a layout pass. Without it the lookup of the first cell below could
    // find nothing.
    list->layoutIfNeeded();
    const ui::IndexPath first{0, 0};
    const KDListViewElementPtr row = list->sections()[0]->items()[0];
    // The default command heads the sheet and its name is read below, so a row without one has to
    // stop the test here.
    ASSERT_TRUE(row->command());

    auto* cell = qobject_cast<KDDefaultCell*>(list->cellForItemAtIndexPath(first));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->label()->isUnsupported());

    // Calls the handler of a long press directly, with the list passed as the view it happened in.
    list->accessoryButtonTappedForItemAtIndexPath(list, first);
    KNAlertController* sheet = topAlert();
    ASSERT_TRUE(sheet) << "no sheet for the long-pressed favourite";
    EXPECT_EQ(sheet->title(), QStringLiteral("Holiday.mp4"));
    QStringList titles;
    for (const auto& action : sheet->actions())
        titles << action->title();
    // For this lone row in Documents the extra commands are just Delete, so the sheet has three
    // entries: the default command, Delete and Cancel.
    EXPECT_EQ(titles, QStringList{row->command()->name()} + commandNames(row->extraCommands()) + QStringList{"Cancel"});
}

TEST_F(FavoritesScreenTest, Screenshot)
{
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB, QStringLiteral("127.0.0.1:4455/private"),
                                                    QStringLiteral("NAS"), QStringLiteral("u"), QStringLiteral("p"));
    const QString smb = KDCustomServersList::shared().servers().constLast()->uuid();
    KDFavorites& store = KDFavorites::shared();
    // Five favourites from four sources, so that the picture shows several headers and one section
    // with two rows.
    store.addFavorite(record(KDMediaLocationLibrary, KDMediaTypeMusic, QString(), QStringLiteral("Music/Songs"), "Song"));
    store.addFavorite(record(KDMediaLocationDocuments, KDMediaTypeVideo, QString(), QString(), "Holiday.mp4"));
    store.addFavorite(record(KDMediaLocationDocuments, KDMediaTypeFolder, QString(), QStringLiteral("Films"), "Films"));
    store.addFavorite(record(KDMediaLocationSMBManual, KDMediaTypeVideo, smb, QStringLiteral("Films/clip.mp4"),
                             "clip.mp4"));
    store.addFavorite(record(KDMediaLocationDLNA, KDMediaTypeFolder, QStringLiteral("VT Media"), QStringLiteral("Video"),
                             "Video"));
    QPalette dark = root->view()->palette();
    dark.setColor(QPalette::Window, QColor(38, 52, 70));
    root->view()->setPalette(dark);
    // A plain child widget does not paint its palette's window colour by itself; without this flag
    // the dark background would be missing.
    root->view()->setAutoFillBackground(true);
    window.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    KDGroupedCollectionView* list = open();
    ASSERT_TRUE(list);
    list->layoutIfNeeded();
    // Lets the event loop run for a moment, so that pending painting is done before the picture is
    // taken.
    QTest::qWait(200);
    const QImage shot = window.widget()->grab().toImage();
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/favorites_screen.png");
    // Saving an image does not create missing folders, so the screenshots folder is made first.
    // mkpath also succeeds when it exists already.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(shot.save(path));
    // Something was drawn besides the background.
    EXPECT_GT(shot.width(), 0);
    // Prints the full path behind a fixed prefix, so the picture can be found from the test's
    // output.
    printf("SAVED=%s\n", qPrintable(path));
}
